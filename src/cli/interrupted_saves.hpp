// Ctrl+C or a termination request during a save: the temporary file of the
// save is removed (the older workbook was never touched), then the program
// ends as the request would have ended it. One file per platform:
// interrupted_saves_posix.cpp (signals), interrupted_saves_windows.cpp (the
// console control handler).
#pragma once

namespace caselift::cli {

// Installs the handler for the rest of the process. On POSIX systems a
// signal the caller chose to ignore (nohup, batch jobs) stays ignored.
void remove_unfinished_saves_on_interrupt();

}  // namespace caselift::cli

// The interrupted save on Windows: the console's Ctrl+C, Ctrl+Break and
// close events.
#include "cli/interrupted_saves.hpp"

#include "base/win32.hpp"
#include "workbook/workbook.hpp"

namespace caselift::cli {

namespace {

BOOL WINAPI on_console_close(DWORD) {
    caselift::workbook::remove_unfinished_saves();
    return FALSE;  // the default handler ends the process
}

}  // namespace

void remove_unfinished_saves_on_interrupt() { SetConsoleCtrlHandler(on_console_close, TRUE); }

}  // namespace caselift::cli

// Standard error as a terminal: whether it is one, and how wide
// (terminal_posix.cpp, terminal_windows.cpp).
#pragma once

#include <cstddef>

namespace caselift::cli {

// Whether standard error is a terminal (on Windows a console, not merely a
// character device: NUL is one too).
bool error_stream_is_terminal();

// The terminal's width in columns; a terminal that does not tell its width
// is taken as the classic 80.
std::size_t terminal_width();

}  // namespace caselift::cli

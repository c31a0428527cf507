/*
 * Asks the console behind standard error; where that query fails, the width is 80.
 */
#include "terminal.hpp"

#include "base/win32.hpp"

namespace caselift::cli {

bool error_stream_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::size_t terminal_width() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        // The window's edges are inclusive: Left 0 and Right 119 make 120 columns.
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0) return static_cast<std::size_t>(width);
    }
    return 80;
}

}  // namespace caselift::cli

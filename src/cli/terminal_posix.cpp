/*
 * Asks standard error's own descriptor, so redirecting standard output changes neither answer; a
 * reported width of 0 becomes 80.
 */
#include "terminal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

namespace caselift::cli {

bool error_stream_is_terminal() { return isatty(STDERR_FILENO) == 1; }

std::size_t terminal_width() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace caselift::cli

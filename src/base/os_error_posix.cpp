#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <system_error>

#include "base/os_error.hpp"
#include "base/os_error_platform.hpp"

namespace caselift {

std::string os_error_text(std::error_code code) { return errno_text(code.value()); }

void ignore_file_size_signal() noexcept { std::signal(SIGXFSZ, SIG_IGN); }

namespace detail {

bool folder_closed(const std::filesystem::path& folder) {
    // A folder may be entered with the search permission, as the effective
    // user has it.
    return ::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES;
}

std::size_t path_limit() noexcept { return PATH_MAX; }

}  // namespace detail

}  // namespace caselift

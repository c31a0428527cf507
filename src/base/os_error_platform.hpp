// What unreachable_reason asks of the system, each platform its own way
// (os_error_posix.cpp, os_error_windows.cpp).
#pragma once

#include <filesystem>
#include <cstddef>

namespace caselift::detail {

// Whether the folder `folder` cannot be entered by this process (POSIX: no
// search permission for the effective user; Windows tells no such thing).
bool folder_closed(const std::filesystem::path& folder);

// The most characters a whole path may have, the terminating zero among
// them (PATH_MAX, MAX_PATH on Windows).
std::size_t path_limit() noexcept;

}  // namespace caselift::detail

/*
 * Turns Windows failure codes into Russian texts and answers for this platform what
 * unreachable_reason asks about folders and path length.
 */
#include <system_error>

#include "base/os_error.hpp"
#include "base/os_error_platform.hpp"
#include "base/win32.hpp"

namespace caselift {

std::string windows_error_text(unsigned long error) {
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "Недостаточно места на диске";
    case ERROR_ACCESS_DENIED: return "Нет доступа";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return "Файл открыт другой программой";
    case ERROR_WRITE_PROTECT: return "Диск защищен от записи";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "Файл или папка не найдены";
    case ERROR_FILENAME_EXCED_RANGE: return "Слишком длинное имя файла";
    case ERROR_INVALID_NAME: return "Недопустимое имя файла";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "Недостаточно памяти";
    case ERROR_NOT_SAME_DEVICE: return "Файлы находятся на разных дисках";
    default: return "Системная ошибка " + std::to_string(error);
    }
}

std::string os_error_text(std::error_code code) {
    // The category decides how the number is read, since the two numberings overlap: 5 is
    // ERROR_ACCESS_DENIED in the system category but EIO as an errno value.
    if (code.category() == std::system_category()) return windows_error_text(static_cast<unsigned long>(code.value()));
    return errno_text(code.value());
}

// Windows has no signal for a file grown past a limit.
void ignore_file_size_signal() noexcept {}

namespace detail {

// With no folder ever reported closed, unreachable_reason answers a denied path with its general
// text and names no folder.
bool folder_closed(const std::filesystem::path&) { return false; }

// MAX_PATH is 260, so unreachable_reason calls a path of 260 units too long and gives the limit as
// 259.
std::size_t path_limit() noexcept { return MAX_PATH; }

}  // namespace detail

}  // namespace caselift

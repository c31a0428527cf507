// Russian texts for the operating system's failure codes. The system's own
// texts are English (or in the system's language on Windows), and a user
// never sees them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/export.h"

namespace caselift {

// The reason behind a failed file operation: "Недостаточно места на диске",
// "Нет доступа", ... An unknown code gives a text with its number.
CASELIFT_API std::string os_error_text(std::error_code code);

// The same for a POSIX errno value (also the C runtime's on Windows).
CASELIFT_API std::string errno_text(int error);

#ifdef _WIN32
// The same for a Windows error code (GetLastError).
CASELIFT_API std::string windows_error_text(unsigned long error);
#endif

// Why the system could not reach `path`, `code` being the failure of a call
// on it (a status, an open), in words a user can act on: the folder on the
// way that they may not enter, a loop of symbolic links, a path longer than
// the system takes (the length it has once made absolute counts), a part of
// the path that is a file. Absent when nothing is there, which the caller
// says in its own words ("файл не найден", "Папка не найдена").
CASELIFT_API std::optional<std::string> unreachable_reason(const std::filesystem::path& path, std::error_code code);

// For the main function of a program that saves: a write past the file size
// limit (ulimit -f) then fails with EFBIG and is reported as any failed write
// is, instead of ending the process by SIGXFSZ, which by default ends it
// without a word and before it can remove its temporary file. Nothing on
// Windows, which has no such signal.
CASELIFT_API void ignore_file_size_signal() noexcept;

}  // namespace caselift

// Russian texts for the operating system's failure codes. The system's own
// texts are English (or in the system's language on Windows), and a user
// never sees them.
#pragma once

#include <string>
#include <system_error>

namespace caselift {

// The reason behind a failed file operation: "Недостаточно места на диске",
// "Нет доступа", ... An unknown code gives a text with its number.
std::string os_error_text(std::error_code code);

// The same for a POSIX errno value (also the C runtime's on Windows).
std::string errno_text(int error);

#ifdef _WIN32
// The same for a Windows error code (GetLastError).
std::string windows_error_text(unsigned long error);
#endif

// For the main function of a program that saves: a write past the file size
// limit (ulimit -f) then fails with EFBIG and is reported as any failed write
// is, instead of ending the process by SIGXFSZ, which by default ends it
// without a word and before it can remove its temporary file. Nothing on
// Windows, which has no such signal.
void ignore_file_size_signal() noexcept;

}  // namespace caselift

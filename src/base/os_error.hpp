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

}  // namespace caselift

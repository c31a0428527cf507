// The system's failure codes reach the user as Russian texts, never as the
// system's own (English) ones.
#include "base/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#ifdef _WIN32
#include "base/win32.hpp"
#endif

namespace caselift {
namespace {

TEST(OsErrorText, CommonFileFailuresHaveRussianTexts) {
    struct Case {
        int code;
        const char* text;
    };
    // EACCES and EPERM share one text: the user is told the same thing for both.
    for (const Case& c : {Case{ENOSPC, "Недостаточно места на диске"}, Case{EFBIG, "Превышен допустимый размер файла"},
                          Case{EACCES, "Нет доступа"}, Case{EPERM, "Нет доступа"},
                          Case{EROFS, "Файловая система доступна только для чтения"},
                          Case{ENOENT, "Файл или папка не найдены"}, Case{EISDIR, "По этому пути находится папка"}}) {
        // The same errno value goes in twice, bare and wrapped in the generic category, and both
        // routes must give the same words.
        EXPECT_EQ(errno_text(c.code), c.text) << c.code;
        EXPECT_EQ(os_error_text(std::error_code(c.code, std::generic_category())), c.text) << c.code;
    }
    // A code without a text of its own still gets a Russian message, with the number kept in it.
    EXPECT_EQ(errno_text(987654), "Системная ошибка 987654");
#ifdef _WIN32
    // On Windows the system category holds Win32 codes rather than errno values, so these need a
    // mapping of their own.
    EXPECT_EQ(os_error_text(std::error_code(ERROR_DISK_FULL, std::system_category())), "Недостаточно места на диске");
    EXPECT_EQ(os_error_text(std::error_code(ERROR_SHARING_VIOLATION, std::system_category())),
              "Файл открыт другой программой");
#else
    // On POSIX systems the system category uses errno values too.
    EXPECT_EQ(os_error_text(std::error_code(ENOSPC, std::system_category())), "Недостаточно места на диске");
#endif
}

}  // namespace
}  // namespace caselift

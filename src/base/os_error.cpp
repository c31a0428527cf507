#include "base/os_error.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <vector>

#include "base/text.hpp"

#ifdef _WIN32
#include "base/win32.hpp"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace caselift {

std::string errno_text(int error) {
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return "Недостаточно места на диске";
    case EFBIG: return "Превышен допустимый размер файла";
    case EACCES:
    case EPERM: return "Нет доступа";
    case EROFS: return "Файловая система доступна только для чтения";
    case ENOENT: return "Файл или папка не найдены";
    case ENOTDIR: return "Часть пути не является папкой";
    case EISDIR: return "По этому пути находится папка";
    case EEXIST: return "Файл уже существует";
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return "Файл занят другой программой";
    case ENAMETOOLONG: return "Слишком длинное имя файла";
    case EMFILE:
    case ENFILE: return "Открыто слишком много файлов";
    case ENOMEM: return "Недостаточно памяти";
    case EIO: return "Ошибка ввода-вывода";
    case EXDEV: return "Файлы находятся на разных дисках";
#ifdef ELOOP
    case ELOOP: return "Слишком много символических ссылок в пути";
#endif
    case EINVAL: return "Недопустимое имя или операция";
    default: return "Системная ошибка " + std::to_string(error);
    }
}

#ifdef _WIN32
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
#endif

void ignore_file_size_signal() noexcept {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

std::optional<std::string> unreachable_reason(const std::filesystem::path& path, std::error_code code) {
    namespace fs = std::filesystem;
    // The folders on the way, outermost first, then the path itself: the
    // first of them that fails the same way is the one to name.
    std::vector<fs::path> steps;
    fs::path at;
    for (const fs::path& part : path) steps.push_back(at /= part);
    const auto first_step = [&](auto&& fails) -> std::optional<fs::path> {
        for (const fs::path& step : steps)
            if (fails(step)) return step;
        return std::nullopt;
    };
    const auto status_fails = [](std::errc what) {
        return [what](const fs::path& step) {
            std::error_code ec;
            (void)fs::status(step, ec);
            return ec == what;
        };
    };
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) {
#ifndef _WIN32
        // A folder may be entered with the search permission, as the
        // effective user has it.
        const auto closed = first_step([&](const fs::path& step) {
            return step != path && ::faccessat(AT_FDCWD, step.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES;
        });
        if (closed) return "Нет доступа к папке " + in_quotes(utf8_of(*closed));
#endif
        return "Нет доступа";
    }
    if (code == std::errc::too_many_symbolic_link_levels) {
        const auto loop = first_step(status_fails(std::errc::too_many_symbolic_link_levels));
        return "Символические ссылки ведут по кругу: " + in_quotes(utf8_of(loop ? *loop : path));
    }
    // Windows says a path below a file is not found; POSIX systems that it
    // is not a folder.
    if (code == std::errc::not_a_directory || code == std::errc::no_such_file_or_directory) {
        const auto file = first_step([&](const fs::path& step) {
            std::error_code ec;
            const auto found = fs::status(step, ec);
            return step != path && fs::exists(found) && !fs::is_directory(found);
        });
        if (file) return "Часть пути — не папка, а файл: " + in_quotes(utf8_of(*file));
        if (code == std::errc::no_such_file_or_directory) return std::nullopt;
        return "Часть пути не является папкой";
    }
    if (code == std::errc::filename_too_long) {
#ifdef PATH_MAX
        // The system counts the path it is given, which may be the absolute
        // form of a short relative one; the terminating zero is in the limit.
        std::error_code ec;
        const std::size_t length = fs::absolute(path, ec).native().size();
        if (!ec && length >= PATH_MAX)
            return "Путь длиннее, чем допускает система: " + std::to_string(length) + " байт при пределе " +
                   std::to_string(PATH_MAX - 1);
#endif
        return "Слишком длинное имя файла или путь";
    }
    return os_error_text(code);
}

std::string os_error_text(std::error_code code) {
#ifdef _WIN32
    if (code.category() == std::system_category()) return windows_error_text(static_cast<unsigned long>(code.value()));
#endif
    return errno_text(code.value());
}

}  // namespace caselift

#include "base/os_error.hpp"

#include <cerrno>
#include <vector>

#include "base/text.hpp"

#include "base/os_error_platform.hpp"

namespace caselift {

namespace {

struct ErrnoText {
    int error;
    const char* text;
};

// Some systems lack some of the codes (MinGW's C runtime has no EDQUOT).
constexpr ErrnoText kErrnoTexts[] = {
    {ENOSPC, "Недостаточно места на диске"},
#ifdef EDQUOT
    {EDQUOT, "Недостаточно места на диске"},
#endif
    {EFBIG, "Превышен допустимый размер файла"},
    {EACCES, "Нет доступа"},
    {EPERM, "Нет доступа"},
    {EROFS, "Файловая система доступна только для чтения"},
    {ENOENT, "Файл или папка не найдены"},
    {ENOTDIR, "Часть пути не является папкой"},
    {EISDIR, "По этому пути находится папка"},
    {EEXIST, "Файл уже существует"},
    {EBUSY, "Файл занят другой программой"},
#ifdef ETXTBSY
    {ETXTBSY, "Файл занят другой программой"},
#endif
    {ENAMETOOLONG, "Слишком длинное имя файла"},
    {EMFILE, "Открыто слишком много файлов"},
    {ENFILE, "Открыто слишком много файлов"},
    {ENOMEM, "Недостаточно памяти"},
    {EIO, "Ошибка ввода-вывода"},
    {EXDEV, "Файлы находятся на разных дисках"},
#ifdef ELOOP
    {ELOOP, "Слишком много символических ссылок в пути"},
#endif
    {EINVAL, "Недопустимое имя или операция"},
};

}  // namespace

std::string errno_text(int error) {
    for (const ErrnoText& known : kErrnoTexts)
        if (known.error == error) return known.text;
    return "Системная ошибка " + std::to_string(error);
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
        const auto closed =
            first_step([&](const fs::path& step) { return step != path && detail::folder_closed(step); });
        if (closed) return "Нет доступа к папке " + in_quotes(utf8_of(*closed));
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
        // The system counts the path it is given, which may be the absolute
        // form of a short relative one; the terminating zero is in the limit.
        std::error_code ec;
        const std::size_t length = fs::absolute(path, ec).native().size();
        if (!ec && length >= detail::path_limit())
            return "Путь длиннее, чем допускает система: " + std::to_string(length) + " байт при пределе " +
                   std::to_string(detail::path_limit() - 1);
        return "Слишком длинное имя файла или путь";
    }
    return os_error_text(code);
}

}  // namespace caselift

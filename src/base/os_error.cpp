#include "base/os_error.hpp"

#include <cerrno>
#include <csignal>

#ifdef _WIN32
#include "base/win32.hpp"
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

std::string os_error_text(std::error_code code) {
#ifdef _WIN32
    if (code.category() == std::system_category()) return windows_error_text(static_cast<unsigned long>(code.value()));
#endif
    return errno_text(code.value());
}

}  // namespace caselift

/*
 * Opens the path without waiting, judges the open descriptor rather than the path, and then serves
 * sequential reads from it until the object closes it.
 */
#include "standin/case_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace caselift::standin {

CaseFile::CaseFile(const std::filesystem::path& file) {
    // Not blocking: a FIFO put in the file's place would otherwise wait for
    // a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw Problem{"файл не удалось открыть для чтения"};
    handle_ = fd;
    struct stat info {};
    const char* problem = nullptr;
    if (::fstat(fd, &info) != 0) problem = "файл не удалось прочитать";
    else if (S_ISDIR(info.st_mode))
        problem = "это каталог, а не файл";
    else if (!S_ISREG(info.st_mode))
        problem = "это не обычный файл (канал, устройство или сокет)";
    // No destructor runs for an object whose constructor throws, so the descriptor has to be
    // closed here.
    if (problem != nullptr) {
        ::close(fd);
        throw Problem{problem};
    }
    size_ = static_cast<std::uintmax_t>(info.st_size);
}

CaseFile::~CaseFile() { ::close(static_cast<int>(handle_)); }

std::size_t CaseFile::read_some(char* into, std::size_t want) {
    // Only a read interrupted by a signal before any byte arrived is repeated; a short count is
    // returned as it is, so callers loop until 0.
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), into, want);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw Problem{"файл не удалось прочитать"};
    }
}

}  // namespace caselift::standin

/*
 * Opens the path while letting other programs keep using it, accepts only disk files, and reads in
 * order through the one handle the object owns.
 */
#include "standin/case_file.hpp"

#include <algorithm>

#include "base/win32.hpp"

namespace caselift::standin {

namespace {

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

CaseFile::CaseFile(const std::filesystem::path& file) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory fails to open here, so it gets the general
    // open failure text.
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw Problem{"файл не удалось открыть для чтения"};
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    const char* problem = nullptr;
    LARGE_INTEGER file_size{};
    if (GetFileType(handle) != FILE_TYPE_DISK) problem = "это не обычный файл (канал, устройство или сокет)";
    else if (!GetFileSizeEx(handle, &file_size))
        problem = "файл не удалось прочитать";
    if (problem != nullptr) {
        CloseHandle(handle);
        throw Problem{problem};
    }
    size_ = static_cast<std::uintmax_t>(file_size.QuadPart);
}

CaseFile::~CaseFile() { CloseHandle(native(handle_)); }

std::size_t CaseFile::read_some(char* into, std::size_t want) {
    DWORD n = 0;
    // The 1 MiB cap keeps the count within a DWORD: a request of 4 GiB would otherwise be cut to 0
    // and look like the end of the file.
    if (!ReadFile(native(handle_), into, static_cast<DWORD>(std::min<std::size_t>(want, 1u << 20)), &n, nullptr))
        throw Problem{"файл не удалось прочитать"};
    return n;
}

}  // namespace caselift::standin

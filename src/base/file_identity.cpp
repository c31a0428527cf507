#include "base/file_identity.hpp"

#ifdef _WIN32
#include "base/win32.hpp"
#else
#include <sys/stat.h>
#endif

namespace caselift {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) noexcept {
#ifdef _WIN32
    // No access is asked for, so a file open elsewhere or a folder (backup
    // semantics) can still be examined; the path goes in as UTF-16.
    const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
#endif
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    const auto first = file_identity(a);
    return first && first == file_identity(b);
}

}  // namespace caselift

#include "base/file_identity.hpp"

#include <system_error>

#include "base/text.hpp"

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

std::optional<FilePlace> file_place(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path at = absolute_path(path);
    // As many links as the system follows in one path before it gives up;
    // a loop ends there too, and the save refuses it.
    constexpr int kMaxLinks = 40;
    for (int i = 0; i < kMaxLinks && fs::is_symlink(fs::symlink_status(at, ec)); ++i) {
        const fs::path target = fs::read_symlink(at, ec);
        if (ec) break;
        // Joined, not folded: the link's folder is reached as the system reaches it.
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    const auto folder = file_identity(at.parent_path());
    if (!folder) return std::nullopt;
    return FilePlace{*folder, at.filename()};
}

bool same_place(const FilePlace& a, const FilePlace& b) {
    if (a.folder != b.folder) return false;
#ifdef _WIN32
    const std::wstring& x = a.name.native();
    const std::wstring& y = b.name.native();
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()), TRUE) ==
           CSTR_EQUAL;
#else
    return a.name == b.name;
#endif
}

}  // namespace caselift

#include "base/file_identity.hpp"
#include "base/win32.hpp"

namespace caselift {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) noexcept {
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
}

bool same_place(const FilePlace& a, const FilePlace& b) {
    if (a.folder != b.folder) return false;
    // Names in one folder are told apart as the file system does: without
    // regard to case.
    const std::wstring& x = a.name.native();
    const std::wstring& y = b.name.native();
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace caselift

/*
 * Identifies a file by the device and inode numbers that stat reports after following symbolic
 * links, so different paths to one file give equal pairs.
 */
#include <sys/stat.h>

#include "base/file_identity.hpp"

namespace caselift {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool same_place(const FilePlace& a, const FilePlace& b) { return a.folder == b.folder && a.name == b.name; }

}  // namespace caselift

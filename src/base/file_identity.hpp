// Whether two paths lead to the same file, told by the file system's own
// identity of a file rather than by the text of the paths: links, "..",
// letter case on Windows and hard links all lead to one identity.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace caselift {

// Device and file number (POSIX st_dev, st_ino); on Windows the volume serial
// number and the file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file `path` leads to (links followed), or nothing when
// there is no file there or it cannot be examined.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path) noexcept;

// True when both paths lead to one existing file.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

}  // namespace caselift

// Whether two paths lead to the same file, told by the file system's own
// identity of a file rather than by the text of the paths: links, "..",
// letter case on Windows and hard links all lead to one identity.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/export.h"

namespace caselift {

// Device and file number (POSIX st_dev, st_ino); on Windows the volume serial
// number and the file index.
struct CASELIFT_API FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file `path` leads to (links followed), or nothing when
// there is no file there or it cannot be examined.
CASELIFT_API std::optional<FileIdentity> file_identity(const std::filesystem::path& path) noexcept;

// True when both paths lead to one existing file.
CASELIFT_API bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

// Where a file is, or would be once written: the identity of the folder it
// is in and its name there. A symbolic link is followed to the file it
// names, whether or not that exists, since a save through the link writes
// there. So two paths that lead to one file compare as one place even before
// the file exists, however they are spelt ("..", links to it or to a folder
// on the way, letter case on Windows).
struct CASELIFT_API FilePlace {
    FileIdentity folder;
    std::filesystem::path name;
};

// Nothing when the folder does not exist or cannot be examined.
CASELIFT_API std::optional<FilePlace> file_place(const std::filesystem::path& path);

// The same folder and a name the file system takes for the same (letter case
// ignored on Windows, as its file systems do).
CASELIFT_API bool same_place(const FilePlace& a, const FilePlace& b);

}  // namespace caselift

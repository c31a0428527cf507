// Replacing a file in one step: the new contents go into a temporary file
// beside the target, which is flushed to the disk and renamed over the target
// only when it is complete. Until then the older file stays as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace caselift::workbook::detail {

class ReplacementFile {
public:
    // Checks the target (it names a file in an existing folder; when it
    // exists it is a regular file, a symbolic link being followed to it),
    // removes stale temporary files an interrupted save of the same target
    // left behind, and creates the temporary file. Fails with caselift::Error.
    explicit ReplacementFile(const std::filesystem::path& target);
    // Removes the temporary file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // The temporary file's name.
    const std::filesystem::path& path() const noexcept { return temporary_; }
    // The folder of the target.
    const std::filesystem::path& folder() const noexcept { return folder_; }

    // A stream on the temporary file as it was created, open for reading
    // and writing at its start: the new contents are written only through
    // it, never by opening the name again (which another program could have
    // replaced meanwhile). Closed by commit() or the destructor.
    std::FILE* stream();

    // Closes the stream, flushes the temporary file to the disk, gives it
    // the older file's permissions (and owner, where the process may set it)
    // and renames it over the target. Fails with caselift::Error; the older
    // file then stays.
    void commit();

private:
    void close_stream();

    std::filesystem::path target_;
    std::filesystem::path folder_;
    std::filesystem::path temporary_;
    std::intptr_t native_ = -1;  // the temporary file as created: a descriptor or a handle
    int slot_ = -1;              // in the table of files in flight
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
    // The older file's permission bits and owner, when there is one.
    bool had_older_ = false;
    unsigned older_mode_ = 0;
    long long older_uid_ = -1, older_gid_ = -1;
};

// The name pattern of temporary files: ".~NAME.<16 hex digits>.tmp", NAME
// being the target's file name cut to 64 bytes.
bool is_temporary_name_for(const std::filesystem::path& candidate, const std::filesystem::path& target);

}  // namespace caselift::workbook::detail

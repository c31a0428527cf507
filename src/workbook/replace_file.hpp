// Replacing a file in one step: the new contents go into a temporary file
// beside the target, which is flushed to the disk and renamed over the target
// only when it is complete. Until then the older file stays as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "base/export.h"

namespace caselift::workbook::detail {

// Whether the temporary file has a name while it is written. Without one
// (Linux's O_TMPFILE, where the file system offers it) no other program can
// open it, rename a file of its own over it or find it to watch: it gets a
// name only in commit(), just before it is renamed over the target, and a
// process that ends before leaves nothing behind. Elsewhere it is named from
// the start, as it always is on Windows.
enum class TemporaryName { FromTheStart, OnlyToCommit };

class CASELIFT_API ReplacementFile {
public:
    // Checks the target (it names a file in an existing folder; when it
    // exists it is a regular file, a symbolic link being followed to it, but
    // not one that another user left in a folder shared by all, as the
    // kernel's protection of such folders would refuse it), removes stale
    // temporary files an interrupted save of the same target left behind, and
    // creates the temporary file, which gives nobody more access than the
    // older file does. Fails with caselift::Error.
    explicit ReplacementFile(const std::filesystem::path& target, TemporaryName naming = TemporaryName::FromTheStart);
    // Removes the temporary file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // The temporary file's name; empty while it has none.
    const std::filesystem::path& path() const noexcept { return temporary_; }
    // The folder of the target.
    const std::filesystem::path& folder() const noexcept { return folder_; }

    // A stream on the temporary file as it was created, open for reading
    // and writing at its start: the new contents are written only through
    // it, never by opening the name again (which another program could have
    // replaced meanwhile). Closed by commit() or the destructor.
    std::FILE* stream();

    // Closes the stream, gives the temporary file the older file's
    // permissions, access list and extended attributes (and owner, where the
    // process may set it), flushes it to the disk and renames it over the
    // target, holding it open throughout and reaching the folder through a
    // descriptor, so that the folder's path cannot be swapped meanwhile; then
    // checks that the target is the file written. Fails with caselift::Error:
    // the older file then stays, unless another program swapped its own file
    // for the temporary one at the last moment, which the text says.
    void commit();

private:
    void close_stream();

    // Each platform's own half (replace_file_posix.cpp,
    // replace_file_windows.cpp). open_folder: holds on to the target's folder
    // and notes the older file's mode and owner, where the platform needs
    // them; close_folder lets the folder go. create_unnamed: a temporary file
    // without a name, false where there are none; create_named: the
    // temporary file `candidate`, false when that name is taken and
    // `may_retry`. open_stream: the stream of stream(). remove_temporary:
    // the temporary file of a save that was not committed. give_a_name: a
    // name for a file made without one, just before the rename (POSIX).
    void open_folder();
    void close_folder() noexcept;
    bool create_unnamed(unsigned mode);
    bool create_named(const std::filesystem::path& candidate, unsigned mode, bool may_retry);
    std::FILE* open_stream();
    void remove_temporary() noexcept;
    void give_a_name();

    std::filesystem::path target_;
    std::filesystem::path folder_;
    std::filesystem::path temporary_;
    std::intptr_t native_ = -1;  // the temporary file as created: a descriptor or a handle
    int folder_fd_ = -1;         // POSIX: the target's folder, as checked
    int slot_ = -1;              // in the table of files in flight
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
    // The older file's permission bits and owner, when there is one.
    bool had_older_ = false;
    unsigned older_mode_ = 0;
    long long older_uid_ = -1, older_gid_ = -1;
};

// The moments of a commit at which another program that may write to the
// folder could swap a file of its own for the temporary file: once it has its
// name, and once the checks before the rename are done. A test sets a hook to
// act as such a program at that very moment; the program never sets one.
enum class CommitStep { Named, Renaming };
CASELIFT_API void set_commit_hook(std::function<void(CommitStep, const std::filesystem::path& temporary)> hook);

// The name pattern of temporary files: ".~NAME.<16 hex digits>.tmp", NAME
// being the target's file name cut to 64 bytes.
CASELIFT_API bool is_temporary_name_for(const std::filesystem::path& candidate, const std::filesystem::path& target);

}  // namespace caselift::workbook::detail

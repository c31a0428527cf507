// Replacing a file in one step on Linux and other POSIX systems: the target's
// folder held by a descriptor, the temporary file without a name where the
// file system offers one, the older file's access carried over, and the
// rename checked against a program that swaps files in the folder.
#include "workbook/replace_file.hpp"

#include "base/error.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "workbook/replace_file_parts.hpp"
#include "workbook/workbook.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace caselift::workbook {

namespace fs = std::filesystem;

namespace detail {

namespace {

[[noreturn]] void fail_errno(std::string what, int error) { throw Error(what + ": " + errno_text(error)); }
int native_of(std::intptr_t value) { return static_cast<int>(value); }

// The permissions the access list `acl` (as the kernel stores it in
// system.posix_acl_access) gives the file's own group, or absent.
std::optional<unsigned> owning_group_permissions(const std::string& acl) {
    constexpr std::uint16_t kGroupObject = 0x04;
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
        const auto word = [&](std::size_t i) {
            return static_cast<std::uint16_t>(static_cast<unsigned char>(acl[i]) |
                                              static_cast<unsigned char>(acl[i + 1]) << 8);
        };
        if (word(at) == kGroupObject) return word(at + 2) & 07u;
    }
    return std::nullopt;
}

// The value of the extended attribute `name` of `file`, or absent.
std::optional<std::string> attribute(const fs::path& file, const char* name) {
    for (;;) {
        const ssize_t size = ::getxattr(file.c_str(), name, nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::getxattr(file.c_str(), name, value.data(), value.size());
        if (got == size) return value;
        if (got < 0 && errno != ERANGE) return std::nullopt;  // ERANGE: it grew; again
    }
}

constexpr const char* kAccessList = "system.posix_acl_access";

// The names of the extended attributes of `file`; none where it has none or
// they cannot be listed.
std::vector<std::string> attribute_names(const fs::path& file) {
    std::vector<std::string> out;
    for (;;) {
        const ssize_t size = ::listxattr(file.c_str(), nullptr, 0);
        if (size <= 0) return out;
        std::string names(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::listxattr(file.c_str(), names.data(), names.size());
        if (got < 0 && errno == ERANGE) continue;  // more were added: again
        if (got <= 0) return out;
        names.resize(static_cast<std::size_t>(got));
        for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) out.emplace_back(names.c_str() + at);
        return out;
    }
}

// Gives the file `fd` the access of `older` and its extended attributes, so
// that the report keeps who may read and write it, and nobody gets more. A
// new file takes its folder's default access list; where the older file has
// no list of its own, that one is removed, so that only the permission bits
// decide, as they did. Where the older file's list cannot be carried over,
// the group bits become those of its own group (not the list's mask); other
// attributes are carried over where the system allows it.
void give_older_access(const fs::path& older, int fd, unsigned older_mode) {
    const std::vector<std::string> names = attribute_names(older);
    if (std::find(names.begin(), names.end(), kAccessList) == names.end() && ::fremovexattr(fd, kAccessList) != 0 &&
        errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP)
        fail_errno("Не удалось снять с нового файла права доступа, унаследованные от папки", errno);
    // Permission bits only: set-id bits are never carried over. A file
    // system without permissions refuses; the file then keeps the mode it
    // was created with, which is never looser than the older one.
    (void)::fchmod(fd, static_cast<mode_t>(older_mode));
    // Last: an access list sets the group bits again, to its mask.
    for (const std::string& name : names) {
        const auto value = attribute(older, name.c_str());
        if (!value || ::fsetxattr(fd, name.c_str(), value->data(), value->size(), 0) == 0) continue;
        if (name == kAccessList)
            if (const auto group = owning_group_permissions(*value))
                (void)::fchmod(fd, static_cast<mode_t>((older_mode & ~070u) | *group << 3));
    }
}

// Whether `name` in the folder `folder_fd` is the file open as `fd`.
bool names_file(int folder_fd, const std::string& name, int fd) {
    struct stat ours {
    }, named{};
    return ::fstat(fd, &ours) == 0 && ::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
}

// A file without a name in the folder `folder_fd`, or kNoNative with the
// reason in errno.
#ifdef O_TMPFILE
std::intptr_t create_unnamed_in(int folder_fd, unsigned mode) {
    return ::openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
}
#else
std::intptr_t create_unnamed_in(int, unsigned) {
    errno = EOPNOTSUPP;
    return kNoNative;
}
#endif

// Whether a failed create_unnamed_in means only that the system or the file
// system offers no such files (a kernel without O_TMPFILE reads the flag as
// a folder to open).
bool no_unnamed_files(int error) {
    return error == EOPNOTSUPP || error == ENOTSUP || error == EISDIR || error == EINVAL;
}

// The target's folder as a descriptor to reach names through. A folder one
// may write to but not list will do.
#ifdef O_PATH
constexpr int kFolderAccess = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderAccess = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

bool held_by_a_save(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;  // cannot tell: left alone
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// A link that the kernel would not follow in a sticky folder everyone may
// write to (/tmp): one owned by neither the user nor the folder's owner, as
// another user may plant there to have a save replace, or create, a file of
// the user's own elsewhere. The kernel's rule (fs.protected_symlinks) covers
// only links it follows itself; these the save follows, so it applies the
// rule here, to a link that leads to a file and to one that leads nowhere.
void refuse_a_planted_link(const fs::path& link) {
    const fs::path folder = link.has_parent_path() ? link.parent_path() : fs::path(".");
    struct stat l {
    }, f{};
    // Unreadable: reading the link fails next and says why.
    if (::lstat(link.c_str(), &l) != 0 || ::stat(folder.c_str(), &f) != 0) return;
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    if ((f.st_mode & kShared) != kShared || l.st_uid == ::geteuid() || l.st_uid == f.st_uid) return;
    throw Error("Символическая ссылка " + in_quotes(utf8_of(link)) +
                " принадлежит другому пользователю и лежит в общей папке " + in_quotes(utf8_of(folder)) +
                "; по такой ссылке книга не сохраняется");
}

void ReplacementFile::open_folder() {
    // From here on the folder is the one checked, whatever happens to its
    // path: every name in it is reached through this descriptor.
    folder_fd_ = ::open(folder_.c_str(), kFolderAccess);
    if (folder_fd_ < 0) fail_errno("Не удалось открыть папку " + in_quotes(utf8_of(folder_)), errno);
    struct stat older {};
    if (::fstatat(folder_fd_, target_.filename().c_str(), &older, 0) == 0) {
        had_older_ = true;
        older_mode_ = static_cast<unsigned>(older.st_mode & 0777);
        older_uid_ = static_cast<long long>(older.st_uid);
        older_gid_ = static_cast<long long>(older.st_gid);
    }
}

void ReplacementFile::close_folder() noexcept {
    if (folder_fd_ >= 0) ::close(folder_fd_);
}

bool ReplacementFile::create_unnamed(unsigned mode) {
    native_ = create_unnamed_in(folder_fd_, mode);
    if (native_ == kNoNative && !no_unnamed_files(errno))
        fail_errno("Не удалось создать временный файл в папке " + in_quotes(utf8_of(folder_)), errno);
    if (native_ == kNoNative) return false;
    // Tells other saves' cleanup that the file is in use once it has a
    // name (see held_by_a_save).
    (void)::flock(native_of(native_), LOCK_EX | LOCK_NB);
    return true;
}

bool ReplacementFile::create_named(const fs::path& candidate, unsigned mode, bool may_retry) {
    // Exclusively, never through a link, by its name in the folder checked.
    native_ = ::openat(folder_fd_, candidate.filename().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       static_cast<mode_t>(mode));
    if (native_ == kNoNative) {
        const int error = errno;
        forget(slot_);
        slot_ = -1;
        if (error == EEXIST && may_retry) return false;
        fail_errno("Не удалось создать временный файл в папке " + in_quotes(utf8_of(folder_)), error);
    }
    opened(slot_, native_);
    // Tells other saves' cleanup that this file is in use (see
    // held_by_a_save); where the file system has no locks, its age does.
    (void)::flock(native_of(native_), LOCK_EX | LOCK_NB);
    return true;
}

void ReplacementFile::remove_temporary() noexcept {
    // Only a name that is still this file's: one that another program put
    // in its place stays theirs.
    const std::string name = temporary_.filename().native();
    if (!temporary_.empty() && (native_ == kNoNative || names_file(folder_fd_, name, native_of(native_))))
        ::unlinkat(folder_fd_, name.c_str(), 0);
    if (native_ != kNoNative) ::close(native_of(native_));
}

std::FILE* ReplacementFile::open_stream() {
    // A second descriptor on the same open file: closing the stream leaves
    // the save's own.
    const int fd = ::fcntl(native_of(native_), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) fail_errno("Не удалось открыть временный файл", errno);
    std::FILE* stream = ::fdopen(fd, "w+b");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        fail_errno("Не удалось открыть временный файл", error);
    }
    return stream;
}

void ReplacementFile::give_a_name() {
    const int fd = native_of(native_);
    const std::string kept = kept_name(target_);
    for (int attempt = 0;; ++attempt) {
        fs::path candidate = folder_ / path_from_utf8(temporary_name(kept));
        const std::string name = candidate.filename().native();
        slot_ = remember(candidate);
        // Linking a descriptor itself takes a privilege ordinary users lack;
        // its entry in /proc takes none.
        int linked = ::linkat(fd, "", folder_fd_, name.c_str(), AT_EMPTY_PATH);
        if (linked != 0 && errno != EEXIST) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            linked = ::linkat(AT_FDCWD, self.c_str(), folder_fd_, name.c_str(), AT_SYMLINK_FOLLOW);
        }
        if (linked != 0) {
            const int error = errno;
            forget(slot_);
            slot_ = -1;
            if (error == EEXIST && attempt < 100) continue;
            fail_errno("Не удалось дать имя временному файлу в папке " + in_quotes(utf8_of(folder_)), error);
        }
        opened(slot_, native_);
        temporary_ = std::move(candidate);
        return;
    }
}

void ReplacementFile::commit() {
    close_stream();
    const int fd = native_of(native_);
    if (had_older_) {
        // The owner first: changing it may clear permission bits. Where the
        // process may not give the file away, at least the group is kept;
        // the file then stays the saving user's, no looser than before.
        const auto uid = static_cast<uid_t>(older_uid_);
        const auto gid = static_cast<gid_t>(older_gid_);
        if (::fchown(fd, uid, gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), gid);
        give_older_access(target_, fd, older_mode_);
    }
    if (::fsync(fd) != 0) fail_errno("Не удалось записать файл на диск", errno);
    if (temporary_.empty()) give_a_name();
    at_step(CommitStep::Named, temporary_);
    // The file stays open until the rename is done and checked: closing it
    // would tell a program watching the folder the moment to swap a file of
    // its own for it. Both names are reached through the folder's
    // descriptor.
    const std::string temporary = temporary_.filename().native();
    const std::string name = target_.filename().native();
    if (!names_file(folder_fd_, temporary, fd))
        throw Error("Временный файл подменен другой программой; книга не заменена");
    at_step(CommitStep::Renaming, temporary_);
    if (::renameat(folder_fd_, temporary.c_str(), folder_fd_, name.c_str()) != 0)
        fail_errno("Не удалось заменить файл", errno);
    committed_ = true;
    forget(slot_);
    slot_ = -1;
    // Another program may still have swapped its file in between the check
    // and the rename: the target is then theirs, and that must be said.
    const bool ours = names_file(folder_fd_, name, fd);
    native_ = kNoNative;
    // Whatever close could report the fsync above has reported already.
    (void)::close(fd);
    if (!ours) throw Error(swapped_text(target_));
    // Makes the new name itself durable. The new file is complete whatever
    // happens here, and some file systems cannot sync a folder.
    const int dir = ::openat(folder_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

}  // namespace detail

void remove_unfinished_saves() noexcept {
    for (auto& slot : detail::g_in_flight) {
        const int state = slot.state.load(std::memory_order_acquire);
        if (state != detail::kFree) unlink(slot.name);
    }
}

}  // namespace caselift::workbook

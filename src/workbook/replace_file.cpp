// Replacing a file in one step, and the temporary files of saves in flight.
#include "workbook/replace_file.hpp"

#include "base/error.hpp"
#include "base/file_identity.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "workbook/workbook.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include "base/win32.hpp"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace caselift::workbook {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
[[noreturn]] void fail_windows(std::string what) {
    const DWORD error = GetLastError();
    throw Error(what + ": " + windows_error_text(error));
}
HANDLE native_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
#else
[[noreturn]] void fail_errno(std::string what, int error) { throw Error(what + ": " + errno_text(error)); }
int native_of(std::intptr_t value) { return static_cast<int>(value); }
#endif
// No file: INVALID_HANDLE_VALUE and the descriptor -1 alike.
constexpr std::intptr_t kNoNative = -1;

// ---------------------------------------------------------------------------
// Temporary files in flight: a fixed table a signal handler (or, on Windows,
// the console control handler, which runs on a thread of its own) can walk.
// A slot is taken with an atomic exchange, filled, and then marked open.
//
// While the save holds the file open, Windows lets nobody delete it by name
// (the save shares it with no one), so the handler marks it for deletion
// through the save's own handle and closes that handle; the system removes
// the file as the last handle on it closes, the writer's at the latest when
// the process ends. The save and the handler take turns on the handle
// through the slot's state: once the handler has it, the save never touches
// it again, and the handler waits while the save renames the file. On POSIX
// systems the handler removes the name, whatever the state.

enum State : int {
    kFree,      // no file
    kOpen,      // the save holds the file open through `native`
    kClosed,    // closed, not yet renamed: known by its name only
    kBusy,      // the save is closing or renaming it
    kRemoving,  // the handler has it (the process is ending)
};

constexpr int kSlots = 16;
#ifdef _WIN32
using NativeChar = wchar_t;
constexpr std::size_t kNameCapacity = 2048;
#else
using NativeChar = char;
constexpr std::size_t kNameCapacity = 4096;
#endif

struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<int> state{kFree};
    std::intptr_t native = kNoNative;
    NativeChar name[kNameCapacity];
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

Slot g_in_flight[kSlots];

// A slot for a file about to be created, known by its name until it is
// open, so that no moment leaves an unknown file behind. -1 when the table
// is full or the name too long: the file is then still removed by the save
// itself, only not by a signal handler.
int remember(const fs::path& file) noexcept {
    const auto& name = file.native();
    if (name.size() + 1 > kNameCapacity) return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!g_in_flight[i].taken.compare_exchange_strong(expected, true)) continue;
        name.copy(g_in_flight[i].name, name.size());
        g_in_flight[i].name[name.size()] = NativeChar{};
        g_in_flight[i].native = kNoNative;
        g_in_flight[i].state.store(kClosed, std::memory_order_release);
        return i;
    }
    return -1;
}

void opened(int slot, std::intptr_t native) noexcept {
    if (slot < 0) return;
    g_in_flight[slot].native = native;
    g_in_flight[slot].state.store(kOpen, std::memory_order_release);
}

void forget(int slot) noexcept {
    if (slot < 0) return;
    g_in_flight[slot].state.store(kFree, std::memory_order_release);
    g_in_flight[slot].taken.store(false, std::memory_order_release);
}

#ifdef _WIN32
// Moves the slot from `from` to kBusy; false when the handler took it (the
// process is ending: the save must not go on).
bool claim(int slot, State from) noexcept {
    if (slot < 0) return true;
    int expected = from;
    return g_in_flight[slot].state.compare_exchange_strong(expected, kBusy);
}

void release(int slot, State to) noexcept {
    if (slot >= 0) g_in_flight[slot].state.store(to, std::memory_order_release);
}

[[noreturn]] void interrupted() { throw Error("Сохранение прервано"); }
#endif

// ---------------------------------------------------------------------------
// Names.

constexpr std::string_view kPrefix = ".~";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kTagLength = 16;
constexpr std::size_t kKeep = 64;  // bytes of the target's name kept in the temporary name

// Long names are cut (at a character boundary) so that the temporary name
// stays within the file system's limit.
std::string kept_name(const fs::path& target) {
    std::string name = utf8_of(target.filename());
    if (name.size() > kKeep) {
        std::size_t cut = kKeep;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0u) == 0x80u) --cut;
        name.resize(cut);
    }
    return name;
}

std::string random_tag() {
    static std::mt19937_64 random{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    static const char* const kHex = "0123456789abcdef";
    std::uint64_t r = random();
    std::string tag(kTagLength, '0');
    for (auto& ch : tag) {
        ch = kHex[r & 0xFu];
        r >>= 4;
    }
    return tag;
}

// A temporary file not changed for this long is taken for the leftover of
// an interrupted save: a save writes its temporary file within seconds.
constexpr auto kStaleAge = std::chrono::hours(1);

// Whether a save, of this process or another, holds `file`: a save holds a
// lock on its temporary file while it writes (on Windows it shares the file
// with no one, so it cannot be removed anyway). Its time alone cannot tell:
// a suspended laptop or a file server's clock make a live file look old.
bool held_by_a_save([[maybe_unused]] const fs::path& file) {
#ifdef _WIN32
    return false;
#else
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;  // cannot tell: left alone
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
#endif
}

// Removes the leftovers of interrupted saves of the same target (a crash, a
// killed process). Best effort: a file that cannot be removed stays.
void remove_stale_temporaries(const fs::path& folder, const fs::path& target) {
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& candidate = it->path();
        if (!detail::is_temporary_name_for(candidate, target)) continue;
        std::error_code ignored;
        if (!fs::is_regular_file(fs::symlink_status(candidate, ignored))) continue;
        const auto changed = fs::last_write_time(candidate, ignored);
        if (ignored || now - changed < kStaleAge || held_by_a_save(candidate)) continue;
        fs::remove(candidate, ignored);
    }
}

#ifndef _WIN32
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
#endif

// Where a chain of symbolic links at `path` leads: the file at its end, or
// the name the last link gives where nothing is yet (a report not yet
// written). A loop, or a longer chain than the system follows, is refused.
fs::path link_destination(const fs::path& path) {
    constexpr int kMaxLinks = 40;
    fs::path at = path;
    for (int followed = 0;; ++followed) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
        if (followed == kMaxLinks) throw Error("Символические ссылки ведут по кругу: " + in_quotes(utf8_of(path)));
#ifndef _WIN32
        refuse_a_planted_link(at);
#endif
        const fs::path next = fs::read_symlink(at, ec);
        if (ec)
            throw Error("Не удалось прочитать символическую ссылку " + in_quotes(utf8_of(at)) + ": " +
                        os_error_text(ec));
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
}

// Another program swapped its file for the temporary one just before the
// rename: the target is now that file.
std::string swapped_text(const fs::path& target) {
    return "Другая программа подменила временный файл в момент замены: под именем " + in_quotes(utf8_of(target)) +
           " теперь ее файл, а не записанная книга";
}

std::function<void(detail::CommitStep, const fs::path&)> g_commit_hook;

void at_step(detail::CommitStep step, const fs::path& temporary) {
    if (g_commit_hook) g_commit_hook(step, temporary);
}

#ifndef _WIN32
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
std::intptr_t create_unnamed([[maybe_unused]] int folder_fd, [[maybe_unused]] unsigned mode) {
#ifdef O_TMPFILE
    return ::openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
#else
    errno = EOPNOTSUPP;
    return kNoNative;
#endif
}

// Whether a failed create_unnamed means only that the system or the file
// system offers no such files (a kernel without O_TMPFILE reads the flag as
// a folder to open).
bool no_unnamed_files(int error) {
    return error == EOPNOTSUPP || error == ENOTSUP || error == EISDIR || error == EINVAL;
}
#endif

// Creates `file` exclusively (never through a link; on POSIX systems by its
// name in the folder `folder_fd`): its handle, or kNoNative with the reason
// in errno / GetLastError.
std::intptr_t create_exclusively(const fs::path& file, [[maybe_unused]] unsigned mode, [[maybe_unused]] int folder_fd) {
#ifdef _WIN32
    // DELETE, so that the console handler can mark it for deletion.
    return reinterpret_cast<std::intptr_t>(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
#else
    return ::openat(folder_fd, file.filename().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    static_cast<mode_t>(mode));
#endif
}

// A fresh temporary name for a file of `kept` (see kept_name).
std::string temporary_name(const std::string& kept) {
    return std::string(kPrefix) + kept + "." + random_tag() + std::string(kSuffix);
}

}  // namespace

void remove_unfinished_saves() noexcept {
    for (auto& slot : g_in_flight) {
#ifdef _WIN32
        // The save may be between two steps: it is waited for a little.
        for (int wait = 0; wait < 2000; ++wait) {
            int state = slot.state.load(std::memory_order_acquire);
            if (state == kBusy) {
                Sleep(1);
                continue;
            }
            if ((state == kOpen || state == kClosed) && slot.state.compare_exchange_strong(state, kRemoving)) {
                if (state == kOpen) {
                    FILE_DISPOSITION_INFO remove{TRUE};
                    SetFileInformationByHandle(native_of(slot.native), FileDispositionInfo, &remove, sizeof remove);
                    CloseHandle(native_of(slot.native));
                } else {
                    DeleteFileW(slot.name);
                }
            }
            break;
        }
#else
        const int state = slot.state.load(std::memory_order_acquire);
        if (state != kFree) unlink(slot.name);
#endif
    }
}

namespace detail {

void set_commit_hook(std::function<void(CommitStep, const fs::path& temporary)> hook) {
    g_commit_hook = std::move(hook);
}

bool is_temporary_name_for(const fs::path& candidate, const fs::path& target) {
    const std::string name = utf8_of(candidate.filename());
    const std::string kept = kept_name(target);
    const std::size_t expected = kPrefix.size() + kept.size() + 1 + kTagLength + kSuffix.size();
    if (name.size() != expected) return false;
    if (name.compare(0, kPrefix.size(), kPrefix) != 0 || name.compare(kPrefix.size(), kept.size(), kept) != 0 ||
        name[kPrefix.size() + kept.size()] != '.' ||
        name.compare(expected - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return false;
    for (std::size_t i = kPrefix.size() + kept.size() + 1; i < expected - kSuffix.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

ReplacementFile::ReplacementFile(const fs::path& target, [[maybe_unused]] TemporaryName naming) : target_(target) {
    if (target_.empty()) throw Error("Не указан путь файла");
    if (!target_.has_filename()) throw Error("Путь не называет файл");
    // A link to a report is kept: the file it points to is replaced, or
    // created when it is not there yet.
    target_ = link_destination(target_);
    std::error_code ec;
    const auto status = fs::status(target_, ec);
    if (fs::is_directory(status)) throw Error("По этому пути находится папка");
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw Error("По этому пути находится не обычный файл, а устройство, канал или сокет; он не заменяется");
    folder_ = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    const auto folder_status = fs::status(folder_, ec);
    if (!fs::is_directory(folder_status)) {
        if (fs::exists(folder_status)) throw Error("Часть пути — не папка, а файл: " + in_quotes(utf8_of(folder_)));
        if (const auto reason = unreachable_reason(folder_, ec)) throw Error(*reason);
        throw Error("Папка не найдена: " + in_quotes(utf8_of(folder_)));
    }

#ifndef _WIN32
    // From here on the folder is the one checked, whatever happens to its
    // path: every name in it is reached through this descriptor. A folder
    // one may write to but not list will do.
#ifdef O_PATH
    folder_fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    folder_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    if (folder_fd_ < 0) fail_errno("Не удалось открыть папку " + in_quotes(utf8_of(folder_)), errno);
    struct Closer {
        int& fd;
        bool armed = true;
        ~Closer() {
            if (armed) ::close(fd);
        }
    } closer{folder_fd_};  // on a failure below, as no destructor runs then
    struct stat older {};
    if (::fstatat(folder_fd_, target_.filename().c_str(), &older, 0) == 0) {
        had_older_ = true;
        older_mode_ = static_cast<unsigned>(older.st_mode & 0777);
        older_uid_ = static_cast<long long>(older.st_uid);
        older_gid_ = static_cast<long long>(older.st_gid);
    }
#endif

    remove_stale_temporaries(folder_, target_);

    // While it is written the file is its writer's alone: a folder's default
    // access list, which a new file takes, gives nobody access through the
    // mask of a mode without group bits. Where there is no older file it is
    // created as any new file is; the exact bits are set in commit().
    const unsigned mode = had_older_ ? older_mode_ & 0700 : 0666;
#ifndef _WIN32
    if (naming == TemporaryName::OnlyToCommit) {
        native_ = create_unnamed(folder_fd_, mode);
        if (native_ == kNoNative && !no_unnamed_files(errno))
            fail_errno("Не удалось создать временный файл в папке " + in_quotes(utf8_of(folder_)), errno);
        if (native_ != kNoNative) {
            // Tells other saves' cleanup that the file is in use once it
            // has a name (see held_by_a_save).
            (void)::flock(native_of(native_), LOCK_EX | LOCK_NB);
            closer.armed = false;
            return;
        }
    }
#endif
    const std::string kept = kept_name(target_);
    for (int attempt = 0;; ++attempt) {
        fs::path candidate = folder_ / path_from_utf8(temporary_name(kept));
        slot_ = remember(candidate);
        native_ = create_exclusively(candidate, mode, folder_fd_);
        if (native_ == kNoNative) {
#ifdef _WIN32
            const DWORD error = GetLastError();
            forget(slot_);
            slot_ = -1;
            if (error == ERROR_FILE_EXISTS && attempt < 100) continue;
            SetLastError(error);
            fail_windows("Не удалось создать временный файл в папке " + in_quotes(utf8_of(folder_)));
#else
            const int error = errno;
            forget(slot_);
            slot_ = -1;
            if (error == EEXIST && attempt < 100) continue;
            fail_errno("Не удалось создать временный файл в папке " + in_quotes(utf8_of(folder_)), error);
#endif
        }
        opened(slot_, native_);
#ifndef _WIN32
        // Tells other saves' cleanup that this file is in use (see
        // held_by_a_save); where the file system has no locks, its age does.
        (void)::flock(native_of(native_), LOCK_EX | LOCK_NB);
        closer.armed = false;
#endif
        temporary_ = std::move(candidate);
        break;
    }
}

ReplacementFile::~ReplacementFile() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (!committed_) {
        // The failure being reported matters more than a leftover.
#ifdef _WIN32
        if (native_ != kNoNative && claim(slot_, kOpen)) {
            FILE_DISPOSITION_INFO remove{TRUE};
            SetFileInformationByHandle(native_of(native_), FileDispositionInfo, &remove, sizeof remove);
            CloseHandle(native_of(native_));
        } else if (native_ == kNoNative && claim(slot_, kClosed)) {
            DeleteFileW(temporary_.c_str());
        }
#else
        // Only a name that is still this file's: one that another program
        // put in its place stays theirs.
        const std::string name = temporary_.filename().native();
        if (!temporary_.empty() && (native_ == kNoNative || names_file(folder_fd_, name, native_of(native_))))
            ::unlinkat(folder_fd_, name.c_str(), 0);
        if (native_ != kNoNative) ::close(native_of(native_));
#endif
    }
#ifndef _WIN32
    if (folder_fd_ >= 0) ::close(folder_fd_);
#endif
    forget(slot_);
}

std::FILE* ReplacementFile::stream() {
    if (stream_ != nullptr) return stream_;
        // A second handle on the same open file: closing the stream leaves the
        // save's own.
#ifdef _WIN32
    HANDLE copy = nullptr;
    if (!claim(slot_, kOpen)) interrupted();
    const bool copied = DuplicateHandle(GetCurrentProcess(), native_of(native_), GetCurrentProcess(), &copy, 0, FALSE,
                                        DUPLICATE_SAME_ACCESS);
    release(slot_, kOpen);
    if (!copied) fail_windows("Не удалось открыть временный файл");
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_BINARY);
    if (fd < 0) {
        CloseHandle(copy);
        throw Error("Не удалось открыть временный файл: " + errno_text(errno));
    }
    stream_ = _fdopen(fd, "w+b");
    if (stream_ == nullptr) {
        const int error = errno;
        _close(fd);
        throw Error("Не удалось открыть временный файл: " + errno_text(error));
    }
#else
    const int fd = ::fcntl(native_of(native_), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) fail_errno("Не удалось открыть временный файл", errno);
    stream_ = ::fdopen(fd, "w+b");
    if (stream_ == nullptr) {
        const int error = errno;
        ::close(fd);
        fail_errno("Не удалось открыть временный файл", error);
    }
#endif
    return stream_;
}

#ifndef _WIN32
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
#endif

void ReplacementFile::close_stream() {
    if (stream_ == nullptr) return;
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0) throw Error("Не удалось записать файл на диск: " + errno_text(errno));
}

void ReplacementFile::commit() {
    close_stream();
#ifdef _WIN32
    at_step(CommitStep::Named, temporary_);
    // Closed before the rename, which needs the file shared with it; the
    // handler then removes it by name.
    if (!claim(slot_, kOpen)) interrupted();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!FlushFileBuffers(native_of(native_)) || !GetFileInformationByHandle(native_of(native_), &info)) {
        const DWORD error = GetLastError();
        release(slot_, kOpen);
        throw Error("Не удалось записать файл на диск: " + windows_error_text(error));
    }
    const FileIdentity written{info.dwVolumeSerialNumber,
                               (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    CloseHandle(native_of(native_));
    native_ = kNoNative;
    release(slot_, kClosed);
    if (!claim(slot_, kClosed)) interrupted();
    at_step(CommitStep::Renaming, temporary_);
    if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        release(slot_, kClosed);
        throw Error("Не удалось заменить файл: " + windows_error_text(error));
    }
    committed_ = true;
    // Once closed, the file could be swapped by name before the rename.
    if (file_identity(target_) != written) throw Error(swapped_text(target_));
#else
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
#endif
}

}  // namespace detail
}  // namespace caselift::workbook

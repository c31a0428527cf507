// Replacing a file in one step, and the temporary files of saves in flight.
#include "workbook/replace_file.hpp"

#include "base/error.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "workbook/workbook.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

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
        const fs::path next = fs::read_symlink(at, ec);
        if (ec)
            throw Error("Не удалось прочитать символическую ссылку " + in_quotes(utf8_of(at)) + ": " +
                        os_error_text(ec));
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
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

// Gives the file `fd` the extended attributes of `older`, its access list
// among them, so that the report keeps who may read and write it. Where the
// access list cannot be carried over, the group bits become those of the
// older file's own group (not the list's mask), so that nobody gets more
// access than before; other attributes are carried over where the system
// allows it.
void copy_extended_attributes(const fs::path& older, int fd, unsigned older_mode) {
    ssize_t size = ::listxattr(older.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::listxattr(older.c_str(), names.data(), names.size());
    if (size <= 0) return;
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* name = names.c_str() + at;
        const auto value = attribute(older, name);
        if (!value || ::fsetxattr(fd, name, value->data(), value->size(), 0) == 0) continue;
        if (std::string_view(name) == "system.posix_acl_access")
            if (const auto group = owning_group_permissions(*value))
                (void)::fchmod(fd, static_cast<mode_t>((older_mode & ~070u) | *group << 3));
    }
}
#endif

// Creates `file` exclusively (never through a link): its handle, or
// kNoNative with the reason in errno / GetLastError.
std::intptr_t create_exclusively(const fs::path& file, [[maybe_unused]] unsigned mode) {
#ifdef _WIN32
    // DELETE, so that the console handler can mark it for deletion.
    return reinterpret_cast<std::intptr_t>(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
#else
    return ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
#endif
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

ReplacementFile::ReplacementFile(const fs::path& target) : target_(target) {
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
    if (!fs::is_directory(folder_, ec)) {
        // The nearest part of the folder's path that exists tells why: a
        // file there is named as such, not taken for a missing folder.
        for (fs::path part = folder_; part.has_relative_path(); part = part.parent_path()) {
            std::error_code missing;
            const auto found = fs::status(part, missing);
            if (!fs::exists(found)) continue;
            if (!fs::is_directory(found)) throw Error("Часть пути — не папка, а файл: " + in_quotes(utf8_of(part)));
            break;
        }
        throw Error("Папка не найдена: " + in_quotes(utf8_of(folder_)));
    }

#ifndef _WIN32
    struct stat older {};
    if (::stat(target_.c_str(), &older) == 0) {
        had_older_ = true;
        older_mode_ = static_cast<unsigned>(older.st_mode & 0777);
        older_uid_ = static_cast<long long>(older.st_uid);
        older_gid_ = static_cast<long long>(older.st_gid);
    }
#endif

    remove_stale_temporaries(folder_, target_);

    // Never looser than the older file while being written; the exact bits
    // are set before the rename.
    const unsigned mode = had_older_ ? older_mode_ : 0666;
    const std::string kept = kept_name(target_);
    for (int attempt = 0;; ++attempt) {
        fs::path candidate =
            folder_ / path_from_utf8(std::string(kPrefix) + kept + "." + random_tag() + std::string(kSuffix));
        slot_ = remember(candidate);
        native_ = create_exclusively(candidate, mode);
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
        if (native_ != kNoNative) ::close(native_of(native_));
        ::unlink(temporary_.c_str());
#endif
    }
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

void ReplacementFile::close_stream() {
    if (stream_ == nullptr) return;
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0) throw Error("Не удалось записать файл на диск: " + errno_text(errno));
}

void ReplacementFile::commit() {
    close_stream();
#ifdef _WIN32
    // Closed before the rename, which needs the file shared with it; the
    // handler then removes it by name.
    if (!claim(slot_, kOpen)) interrupted();
    if (!FlushFileBuffers(native_of(native_))) {
        const DWORD error = GetLastError();
        release(slot_, kOpen);
        throw Error("Не удалось записать файл на диск: " + windows_error_text(error));
    }
    CloseHandle(native_of(native_));
    native_ = kNoNative;
    release(slot_, kClosed);
    if (!claim(slot_, kClosed)) interrupted();
    if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        release(slot_, kClosed);
        throw Error("Не удалось заменить файл: " + windows_error_text(error));
    }
    committed_ = true;
#else
    const int fd = native_of(native_);
    if (had_older_) {
        // The owner first: changing it may clear permission bits. Where the
        // process may not give the file away, at least the group is kept;
        // the file then stays the saving user's, no looser than before.
        const auto uid = static_cast<uid_t>(older_uid_);
        const auto gid = static_cast<gid_t>(older_gid_);
        if (::fchown(fd, uid, gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), gid);
        // Permission bits only: set-id bits are never carried over. A file
        // system without permissions refuses; the file then keeps the mode
        // it was created with, which is never looser than the older one.
        (void)::fchmod(fd, static_cast<mode_t>(older_mode_));
        // Last: an access list sets the group bits again, to its mask.
        copy_extended_attributes(target_, fd, older_mode_);
    }
    if (::fsync(fd) != 0) fail_errno("Не удалось записать файл на диск", errno);
    // Renamed by name, so the name must still be this file: in a folder
    // others may write to, a file or link put in its place would otherwise
    // become the report.
    struct stat ours {
    }, named{};
    if (::fstat(fd, &ours) != 0 || ::lstat(temporary_.c_str(), &named) != 0 || ours.st_dev != named.st_dev ||
        ours.st_ino != named.st_ino)
        throw Error("Временный файл подменен другой программой; книга не заменена");
    native_ = kNoNative;
    if (::close(fd) != 0) fail_errno("Не удалось записать файл на диск", errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail_errno("Не удалось заменить файл", errno);
    committed_ = true;
    // Makes the new name itself durable. The new file is complete whatever
    // happens here, and some file systems cannot sync a folder.
    const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
#endif
}

}  // namespace detail
}  // namespace caselift::workbook

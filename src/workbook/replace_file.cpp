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
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include "base/win32.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>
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
#else
[[noreturn]] void fail_errno(std::string what, int error) { throw Error(what + ": " + errno_text(error)); }
#endif

// ---------------------------------------------------------------------------
// Temporary files in flight: a fixed table a signal handler can walk. A slot
// is taken with an atomic exchange, filled, and then marked ready; the
// cleanup only reads ready slots and calls one system function per slot.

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
    std::atomic<bool> ready{false};
    NativeChar name[kNameCapacity];
};
static_assert(std::atomic<bool>::is_always_lock_free);

Slot g_in_flight[kSlots];

// -1 when the table is full or the name too long: the file is then still
// removed by the save itself, only not by a signal handler.
int remember(const fs::path& file) noexcept {
    const auto& native = file.native();
    if (native.size() + 1 > kNameCapacity) return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!g_in_flight[i].taken.compare_exchange_strong(expected, true)) continue;
        native.copy(g_in_flight[i].name, native.size());
        g_in_flight[i].name[native.size()] = NativeChar{};
        g_in_flight[i].ready.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void forget(int slot) noexcept {
    if (slot < 0) return;
    g_in_flight[slot].ready.store(false, std::memory_order_release);
    g_in_flight[slot].taken.store(false, std::memory_order_release);
}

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

// A temporary file not changed for this long belongs to no running save: a
// save writes its temporary file within seconds.
constexpr auto kStaleAge = std::chrono::hours(1);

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
        if (ignored || now - changed < kStaleAge) continue;
        fs::remove(candidate, ignored);
    }
}

}  // namespace

void remove_unfinished_saves() noexcept {
    for (auto& slot : g_in_flight) {
        if (!slot.ready.load(std::memory_order_acquire)) continue;
#ifdef _WIN32
        DeleteFileW(slot.name);
#else
        unlink(slot.name);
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
    std::error_code ec;
    // A link to a report is kept: the file it points to is replaced.
    if (fs::is_symlink(fs::symlink_status(target_, ec))) {
        const fs::path real = fs::canonical(target_, ec);
        if (!ec) target_ = real;
    }
    const auto status = fs::status(target_, ec);
    if (fs::is_directory(status)) throw Error("По этому пути находится папка");
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw Error("По этому пути находится не обычный файл, а устройство, канал или сокет; он не заменяется");
    folder_ = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    if (!fs::is_directory(folder_, ec)) throw Error("Папка не найдена: " + in_quotes(utf8_of(folder_)));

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

    const std::string kept = kept_name(target_);
    for (int attempt = 0;; ++attempt) {
        fs::path candidate =
            folder_ / path_from_utf8(std::string(kPrefix) + kept + "." + random_tag() + std::string(kSuffix));
        // Known to the signal cleanup before it exists, so that no moment
        // leaves an unknown file behind.
        forget(slot_);
        slot_ = remember(candidate);
#ifdef _WIN32
        const HANDLE h =
            CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            forget(slot_);
            slot_ = -1;
            if (error == ERROR_FILE_EXISTS && attempt < 100) continue;
            SetLastError(error);
            fail_windows("Не удалось создать временный файл в папке " + in_quotes(utf8_of(folder_)));
        }
        CloseHandle(h);
#else
        // Never looser than the older file while being written; the exact
        // bits are set before the rename.
        const mode_t mode = had_older_ ? static_cast<mode_t>(older_mode_) : 0666;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            const int error = errno;
            forget(slot_);
            slot_ = -1;
            if (error == EEXIST && attempt < 100) continue;
            fail_errno("Не удалось создать временный файл в папке " + in_quotes(utf8_of(folder_)), error);
        }
        ::close(fd);
#endif
        temporary_ = std::move(candidate);
        break;
    }
}

ReplacementFile::~ReplacementFile() {
    if (!committed_) {
        std::error_code ignored;  // the failure being reported matters more than the leftover
        fs::remove(temporary_, ignored);
    }
    forget(slot_);
}

void ReplacementFile::commit() {
#ifdef _WIN32
    const HANDLE h =
        CreateFileW(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail_windows("Не удалось открыть записанный файл");
    if (!FlushFileBuffers(h)) {
        const DWORD error = GetLastError();
        CloseHandle(h);
        throw Error("Не удалось записать файл на диск: " + windows_error_text(error));
    }
    CloseHandle(h);
    if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail_windows("Не удалось заменить файл");
    committed_ = true;
#else
    const int fd = ::open(temporary_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) fail_errno("Не удалось открыть записанный файл", errno);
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
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        fail_errno("Не удалось записать файл на диск", error);
    }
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

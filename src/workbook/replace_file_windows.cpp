// Replacing a file in one step on Windows: the temporary file shared with no
// one while it is written, closed only for the rename, and taken over by the
// console control handler through the table of saves in flight.
#include "workbook/replace_file.hpp"

#include "base/error.hpp"
#include "base/file_identity.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "workbook/replace_file_parts.hpp"
#include "workbook/workbook.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <io.h>
#include "base/win32.hpp"

namespace caselift::workbook {

namespace fs = std::filesystem;

namespace detail {

namespace {

[[noreturn]] void fail_windows(std::string what) {
    const DWORD error = GetLastError();
    throw Error(what + ": " + windows_error_text(error));
}
HANDLE native_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Moves the slot from `from` to kBusy; false when the handler took it (the
// process is ending: the save must not go on).
bool claim(int slot, SlotState from) noexcept {
    if (slot < 0) return true;
    int expected = from;
    return g_in_flight[slot].state.compare_exchange_strong(expected, kBusy);
}

void release(int slot, SlotState to) noexcept {
    if (slot >= 0) g_in_flight[slot].state.store(to, std::memory_order_release);
}

[[noreturn]] void interrupted() { throw Error("Сохранение прервано"); }

}  // namespace

// The save shares its file with no one: another save cannot remove it.
bool held_by_a_save(const fs::path&) { return false; }

// Only POSIX systems have folders shared by all where a link of another
// user's is not to be followed.
void refuse_a_planted_link(const fs::path&) {}

void ReplacementFile::open_folder() {}
void ReplacementFile::close_folder() noexcept {}

// Every temporary file has a name from the start here.
bool ReplacementFile::create_unnamed(unsigned) { return false; }

bool ReplacementFile::create_named(const fs::path& candidate, unsigned, bool may_retry) {
    // Exclusively, never through a link; DELETE, so that the console handler
    // can mark it for deletion.
    native_ = reinterpret_cast<std::intptr_t>(CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (native_ == kNoNative) {
        const DWORD error = GetLastError();
        forget(slot_);
        slot_ = -1;
        if (error == ERROR_FILE_EXISTS && may_retry) return false;
        SetLastError(error);
        fail_windows("Не удалось создать временный файл в папке " + in_quotes(utf8_of(folder_)));
    }
    opened(slot_, native_);
    return true;
}

void ReplacementFile::remove_temporary() noexcept {
    if (native_ != kNoNative && claim(slot_, kOpen)) {
        FILE_DISPOSITION_INFO remove{TRUE};
        SetFileInformationByHandle(native_of(native_), FileDispositionInfo, &remove, sizeof remove);
        CloseHandle(native_of(native_));
    } else if (native_ == kNoNative && claim(slot_, kClosed)) {
        DeleteFileW(temporary_.c_str());
    }
}

std::FILE* ReplacementFile::open_stream() {
    // A second handle on the same open file: closing the stream leaves the
    // save's own.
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
    std::FILE* stream = _fdopen(fd, "w+b");
    if (stream == nullptr) {
        const int error = errno;
        _close(fd);
        throw Error("Не удалось открыть временный файл: " + errno_text(error));
    }
    return stream;
}

void ReplacementFile::commit() {
    close_stream();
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
}

}  // namespace detail

void remove_unfinished_saves() noexcept {
    for (auto& slot : detail::g_in_flight) {
        // The save may be between two steps: it is waited for a little.
        for (int wait = 0; wait < 2000; ++wait) {
            int state = slot.state.load(std::memory_order_acquire);
            if (state == detail::kBusy) {
                Sleep(1);
                continue;
            }
            if ((state == detail::kOpen || state == detail::kClosed) &&
                slot.state.compare_exchange_strong(state, detail::kRemoving)) {
                if (state == detail::kOpen) {
                    FILE_DISPOSITION_INFO remove{TRUE};
                    SetFileInformationByHandle(detail::native_of(slot.native), FileDispositionInfo, &remove,
                                               sizeof remove);
                    CloseHandle(detail::native_of(slot.native));
                } else {
                    DeleteFileW(slot.name);
                }
            }
            break;
        }
    }
}

}  // namespace caselift::workbook

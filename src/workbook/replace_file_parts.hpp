// What replacing a file shares between replace_file.cpp and each platform's
// own half (replace_file_posix.cpp, replace_file_windows.cpp): the table of
// temporary files in flight, the temporary names, the commit hook, and the
// few checks whose answer only the platform knows.
#pragma once

#include "workbook/replace_file.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace caselift::workbook::detail {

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

enum SlotState : int {
    kFree,      // no file
    kOpen,      // the save holds the file open through `native`
    kClosed,    // closed, not yet renamed: known by its name only
    kBusy,      // the save is closing or renaming it
    kRemoving,  // the handler has it (the process is ending)
};

constexpr int kSlots = 16;
// A name in the system's own characters: UTF-16 units on Windows, bytes
// elsewhere.
using NativeChar = std::filesystem::path::value_type;
constexpr std::size_t kNameCapacity = sizeof(NativeChar) == 1 ? 4096 : 2048;

struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<int> state{kFree};
    std::intptr_t native = kNoNative;
    NativeChar name[kNameCapacity];
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern Slot g_in_flight[kSlots];

// A slot for a file about to be created, known by its name until it is
// open, so that no moment leaves an unknown file behind. -1 when the table
// is full or the name too long: the file is then still removed by the save
// itself, only not by a signal handler.
int remember(const std::filesystem::path& file) noexcept;
void opened(int slot, std::intptr_t native) noexcept;
void forget(int slot) noexcept;

// ---------------------------------------------------------------------------
// Names, and the commit's moments.

// The target's file name as the temporary names keep it (see
// is_temporary_name_for), and a fresh temporary name for a file of it.
std::string kept_name(const std::filesystem::path& target);
std::string temporary_name(const std::string& kept);

// Another program swapped its file for the temporary one just before the
// rename: the target is now that file.
std::string swapped_text(const std::filesystem::path& target);

// Calls the commit hook a test set, if any.
void at_step(CommitStep step, const std::filesystem::path& temporary);

// ---------------------------------------------------------------------------
// Per platform.

// Whether a save, of this process or another, holds `file`: a save holds a
// lock on its temporary file while it writes (on Windows it shares the file
// with no one, so it cannot be removed anyway). Its time alone cannot tell:
// a suspended laptop or a file server's clock make a live file look old.
bool held_by_a_save(const std::filesystem::path& file);

// Fails with caselift::Error for a symbolic link the save must not follow
// although the system would (see replace_file_posix.cpp).
void refuse_a_planted_link(const std::filesystem::path& link);

}  // namespace caselift::workbook::detail

// Replacing a file in one step, and the temporary files of saves in flight:
// what every platform does alike. Each platform's own half, the creating,
// writing, renaming and removing of the temporary file, is in
// replace_file_posix.cpp or replace_file_windows.cpp.
#include "workbook/replace_file.hpp"

#include "base/error.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "workbook/replace_file_parts.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace caselift::workbook::detail {

namespace fs = std::filesystem;

Slot g_in_flight[kSlots];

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

namespace {

// ---------------------------------------------------------------------------
// Names.

constexpr std::string_view kPrefix = ".~";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kTagLength = 16;
constexpr std::size_t kKeep = 64;  // bytes of the target's name kept in the temporary name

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

// Removes the leftovers of interrupted saves of the same target (a crash, a
// killed process). Best effort: a file that cannot be removed stays.
void remove_stale_temporaries(const fs::path& folder, const fs::path& target) {
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& candidate = it->path();
        if (!is_temporary_name_for(candidate, target)) continue;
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
        refuse_a_planted_link(at);
        const fs::path next = fs::read_symlink(at, ec);
        if (ec)
            throw Error("Не удалось прочитать символическую ссылку " + in_quotes(utf8_of(at)) + ": " +
                        os_error_text(ec));
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
}

std::function<void(CommitStep, const fs::path&)> g_commit_hook;

}  // namespace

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

std::string temporary_name(const std::string& kept) {
    return std::string(kPrefix) + kept + "." + random_tag() + std::string(kSuffix);
}

std::string swapped_text(const fs::path& target) {
    return "Другая программа подменила временный файл в момент замены: под именем " + in_quotes(utf8_of(target)) +
           " теперь ее файл, а не записанная книга";
}

void at_step(CommitStep step, const fs::path& temporary) {
    if (g_commit_hook) g_commit_hook(step, temporary);
}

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

ReplacementFile::ReplacementFile(const fs::path& target, TemporaryName naming) : target_(target) {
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

    open_folder();
    try {
        remove_stale_temporaries(folder_, target_);

        // While it is written the file is its writer's alone: a folder's
        // default access list, which a new file takes, gives nobody access
        // through the mask of a mode without group bits. Where there is no
        // older file it is created as any new file is; the exact bits are
        // set in commit().
        const unsigned mode = had_older_ ? older_mode_ & 0700 : 0666;
        if (naming == TemporaryName::OnlyToCommit && create_unnamed(mode)) return;
        const std::string kept = kept_name(target_);
        for (int attempt = 0;; ++attempt) {
            fs::path candidate = folder_ / path_from_utf8(temporary_name(kept));
            slot_ = remember(candidate);
            if (!create_named(candidate, mode, attempt < 100)) continue;
            temporary_ = std::move(candidate);
            break;
        }
    } catch (...) {
        // No destructor runs for an object that failed to be made.
        close_folder();
        throw;
    }
}

ReplacementFile::~ReplacementFile() {
    if (stream_ != nullptr) std::fclose(stream_);
    // The failure being reported matters more than a leftover.
    if (!committed_) remove_temporary();
    close_folder();
    forget(slot_);
}

std::FILE* ReplacementFile::stream() {
    if (stream_ == nullptr) stream_ = open_stream();
    return stream_;
}

void ReplacementFile::close_stream() {
    if (stream_ == nullptr) return;
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0) throw Error("Не удалось записать файл на диск: " + errno_text(errno));
}

}  // namespace caselift::workbook::detail

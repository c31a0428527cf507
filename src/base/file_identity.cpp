#include "base/file_identity.hpp"

#include <system_error>

#include "base/text.hpp"

namespace caselift {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    const auto first = file_identity(a);
    return first && first == file_identity(b);
}

std::optional<FilePlace> file_place(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path at = absolute_path(path);
    // As many links as the system follows in one path before it gives up;
    // a loop ends there too, and the save refuses it.
    constexpr int kMaxLinks = 40;
    for (int i = 0; i < kMaxLinks && fs::is_symlink(fs::symlink_status(at, ec)); ++i) {
        const fs::path target = fs::read_symlink(at, ec);
        if (ec) break;
        // Joined, not folded: the link's folder is reached as the system reaches it.
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    const auto folder = file_identity(at.parent_path());
    if (!folder) return std::nullopt;
    return FilePlace{*folder, at.filename()};
}

}  // namespace caselift

#include <system_error>

#include "base/text.hpp"

namespace caselift {

std::filesystem::path absolute_path(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    // Not lexically_normal(): that folds "link/.." to the folder the link is
    // in, so a different file would be read or written than the one the
    // path names.
    const fs::path full = fs::absolute(path);
    fs::path out = full.root_path();
    std::error_code ec;
    for (const fs::path& part : full.relative_path()) {
        if (part == "." && fs::is_directory(fs::status(out, ec))) continue;
        if (part == ".." && out.has_relative_path() && out.filename() != "..") {
            // The parent of a real folder is the folder its path's text leads to.
            if (fs::is_directory(fs::symlink_status(out, ec))) {
                out = out.parent_path();
                continue;
            }
        } else if (part == ".." && !out.has_relative_path()) {
            continue;  // the root is its own parent
        }
        out /= part;
    }
    return out;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void use_utf8_console() noexcept {}

}  // namespace caselift

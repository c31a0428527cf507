#include "base/text.hpp"

#include <system_error>

#ifdef _WIN32
#include "base/win32.hpp"
#include <shellapi.h>
#endif

namespace caselift {

bool iequals_ascii(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path absolute_path(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
#ifdef _WIN32
    // Windows folds "." and ".." by the text itself, before any link on the
    // way is followed: here the text's folding is the system's own.
    return fs::absolute(path).lexically_normal();
#else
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
#endif
}

std::string in_quotes(std::string_view text) {
    std::string out = "«";
    out += text;
    out += "»";
    return out;
}

std::string console_visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto escape = [&out](unsigned value) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        out += "\\x";
        out += kDigits[(value >> 4) & 0xF];
        out += kDigits[value & 0xF];
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) {
                escape(lead);
            } else {
                out += static_cast<char>(lead);
            }
            ++i;
            continue;
        }
        // A UTF-8 sequence: its length from the lead byte, then the checks
        // that make it well formed (no overlong form, no surrogate, at most
        // U+10FFFF).
        const std::size_t length = lead >= 0xF5 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        char32_t code = lead & (length == 4 ? 0x07u : length == 3 ? 0x0Fu : 0x1Fu);
        bool well_formed = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; well_formed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            well_formed = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        well_formed = well_formed && code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!well_formed) {
            escape(lead);
            ++i;
            continue;
        }
        if (code <= 0x9F) {
            escape(static_cast<unsigned>(code));  // C1 controls, U+0080..U+009F
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::vector<std::string> utf8_arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) {
            const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string s(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
            if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, s.data(), n, nullptr, nullptr);
            args.push_back(std::move(s));
        }
        LocalFree(wide);
        return args;
    }
#endif
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

void use_utf8_console() noexcept {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
}

}  // namespace caselift

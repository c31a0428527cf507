#include "base/text.hpp"

#include <system_error>

#ifdef _WIN32
#include "base/win32.hpp"
#include <shellapi.h>

#include <limits>

#include "base/error.hpp"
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

std::vector<std::string> utf8_arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) args.push_back(to_utf8(wide[i]));
        LocalFree(wide);
        return args;
    }
#endif
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

#ifdef _WIN32
namespace {

int api_size(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw Error("Слишком длинный текст");
    return static_cast<int>(size);
}

}  // namespace

std::wstring to_wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = api_size(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (n <= 0) throw Error("Не удалось преобразовать текст в UTF-16");
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

std::string to_utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = api_size(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) throw Error("Не удалось преобразовать текст в UTF-8");
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}
#endif

void use_utf8_console() noexcept {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
}

}  // namespace caselift

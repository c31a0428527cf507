/*
 * Compares text without regard to ASCII case, carries UTF-8 into and out of file system paths
 * through char8_t, and quotes names for messages.
 */
#include "base/text.hpp"

namespace caselift {

bool iequals_ascii(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    // Bytes outside A-Z pass unchanged, whatever the locale, so Cyrillic letters in UTF-8 must
    // match exactly.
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

std::string in_quotes(std::string_view text) {
    std::string out = "«";
    out += text;
    out += "»";
    return out;
}

}  // namespace caselift

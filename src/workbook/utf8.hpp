// Counting the characters of UTF-8 text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace caselift::workbook::detail {

// The number of code points of well-formed UTF-8, or absent when the text is
// not well-formed (a stray or missing continuation byte, an overlong form, a
// surrogate, a value beyond U+10FFFF).
inline std::optional<std::size_t> utf8_length(std::string_view text) {
    std::size_t count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char b = *p;
        std::size_t extra;
        char32_t cp;
        if (b < 0x80) { ++p; ++count; continue; }
        if (b >= 0xC2 && b <= 0xDF) { extra = 1; cp = b & 0x1Fu; }
        else if (b >= 0xE0 && b <= 0xEF) { extra = 2; cp = b & 0x0Fu; }
        else if (b >= 0xF0 && b <= 0xF4) { extra = 3; cp = b & 0x07u; }
        else return std::nullopt;
        if (static_cast<std::size_t>(end - p) <= extra) return std::nullopt;
        for (std::size_t i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0u) != 0x80u) return std::nullopt;
            cp = (cp << 6) | (p[i] & 0x3Fu);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        p += extra + 1;
        ++count;
    }
    return count;
}

// The number of code points, counting any byte that does not continue a
// sequence as one; equals utf8_length for well-formed text and never fails.
inline std::size_t code_points(std::string_view text) noexcept {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++count;
    return count;
}

} // namespace caselift::workbook::detail

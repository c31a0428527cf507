// Counting the characters of UTF-8 text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace caselift::workbook::detail {

// A character of more than one byte: its code point and its length.
struct Utf8Sequence {
    char32_t code_point;
    std::size_t length;
};

// The sequence that starts at `p` with a lead byte of 0x80 or more, or absent
// when it is not well-formed (a stray or missing continuation byte, an
// overlong form, a surrogate, a value beyond U+10FFFF).
inline std::optional<Utf8Sequence> utf8_sequence(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char b = *p;
    std::size_t extra;
    char32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1;
        cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2;
        cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3;
        cp = b & 0x07u;
    } else
        return std::nullopt;
    if (static_cast<std::size_t>(end - p) <= extra) return std::nullopt;
    for (std::size_t i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0u) != 0x80u) return std::nullopt;
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    return Utf8Sequence{cp, extra + 1};
}

// The number of code points of well-formed UTF-8, or absent when the text is
// not well-formed.
inline std::optional<std::size_t> utf8_length(std::string_view text) {
    std::size_t count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
        } else {
            const auto sequence = utf8_sequence(p, end);
            if (!sequence) return std::nullopt;
            p += sequence->length;
        }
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

// U+FFFE or U+FFFF in UTF-8 text: characters no XML file can hold, in any
// form a reader would turn back into them. Absent when there is none.
inline std::optional<char32_t> find_noncharacter(std::string_view text) noexcept {
    for (std::size_t at = text.find('\xEF'); at != std::string_view::npos; at = text.find('\xEF', at + 1))
        if (text.size() - at >= 3 && text[at + 1] == '\xBF' && (text[at + 2] == '\xBE' || text[at + 2] == '\xBF'))
            return text[at + 2] == '\xBE' ? U'\uFFFE' : U'\uFFFF';
    return std::nullopt;
}

// A control character (below U+0020) in text written into an attribute of
// the file (the sheet title, a number format), where XML would turn it into
// a blank or could not hold it. Absent when there is none.
inline std::optional<char32_t> find_control(std::string_view text) noexcept {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return static_cast<char32_t>(static_cast<unsigned char>(c));
    return std::nullopt;
}

// "U+FFFE"
inline std::string code_point_name(char32_t cp) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out = "U+";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xFu];
    return out;
}

}  // namespace caselift::workbook::detail

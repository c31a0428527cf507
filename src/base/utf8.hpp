// Reading UTF-8 text: the one decoder of the program, and what a console line
// shows of a text. Header-only and using nothing but the standard library.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/export.h"

namespace caselift {

// A character of more than one byte: its code point and its length.
struct CASELIFT_API Utf8Sequence {
    char32_t code_point;
    std::size_t length;
};

// The sequence that starts at `p` with a lead byte of 0x80 or more, or absent
// when it is not well-formed (a stray or missing continuation byte, an
// overlong form, a surrogate, a value beyond U+10FFFF).
inline std::optional<Utf8Sequence> utf8_sequence(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char lead = *p;
    const std::size_t length = lead >= 0xF5 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || static_cast<std::size_t>(end - p) < length) return std::nullopt;
    char32_t code = lead & (length == 4 ? 0x07u : length == 3 ? 0x0Fu : 0x1Fu);
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0u) != 0x80u) return std::nullopt;
        code = (code << 6) | (p[i] & 0x3Fu);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return Utf8Sequence{code, length};
}

// The number of code points of well-formed UTF-8, or absent when the text is
// not well-formed.
inline std::optional<std::size_t> utf8_length(std::string_view text) noexcept {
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

// Whether `c` shows nothing of itself but changes how the text around it
// shows: Unicode's format characters (the bidirectional controls that make a
// name read reversed, zero-width characters, the byte order mark, tags) and
// the line and paragraph separators, which some terminals break a line at.
inline bool is_invisible_format(char32_t c) noexcept {
    return c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x890 ||
           c == 0x891 || c == 0x8E2 || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || c == 0xE0001 ||
           (c >= 0xE0020 && c <= 0xE007F);
}

// `text` as a console line may show it: control characters (C0, DEL and
// C1) and bytes that are not UTF-8 become "\xHH" (the code point, or the
// byte), invisible format characters "\uHHHH" (or "\UHHHHHHHH" beyond
// U+FFFF), so a case title, a file name or a failure text cannot move the
// cursor, retitle the terminal, forge an output line or show itself
// reversed. Everything else, Cyrillic included, is kept.
inline std::string console_visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto hex = [&out](const char* lead, char32_t value, int digits) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        out += lead;
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
    };
    const auto escape = [&hex](unsigned value) { hex("\\x", value, 2); };
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            if (*p < 0x20 || *p == 0x7F) escape(*p);
            else
                out += static_cast<char>(*p);
            ++p;
        } else if (const auto sequence = utf8_sequence(p, end); !sequence) {
            escape(*p++);
        } else {
            const char32_t code = sequence->code_point;
            if (code <= 0x9F) escape(static_cast<unsigned>(code));  // C1 controls
            else if (is_invisible_format(code))
                hex(code <= 0xFFFF ? "\\u" : "\\U", code, code <= 0xFFFF ? 4 : 8);
            else
                out.append(reinterpret_cast<const char*>(p), sequence->length);
            p += sequence->length;
        }
    }
    return out;
}

}  // namespace caselift

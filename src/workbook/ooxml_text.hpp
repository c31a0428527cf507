// How a cell text travels through the file.
//
// XML cannot hold most control characters, so the workbook format writes a
// character as "_xHHHH_" (its code in hexadecimal) and readers (Excel,
// LibreOffice) turn every such group back into the character. A text that
// holds such a group literally must therefore have its underscore written as
// "_x005F_", or it would come back changed. `escape_text` does both, so that
// every text the model accepts reads back as it was. TAB, LF and DEL go as
// they are, and the writer puts a CR into the file as a character
// reference, which every XML reader gives back.
#pragma once

#include <string>
#include <string_view>

namespace caselift::workbook::detail {

inline bool is_hex_digit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "_x" with one to four hex digits and "_" at `at`: some readers
// (LibreOffice) also turn the shorter groups into characters, so a literal
// one keeps its underscore escaped too.
inline bool is_escape_like_group(std::string_view text, std::size_t at) noexcept {
    if (text.size() - at < 4 || text[at] != '_' || text[at + 1] != 'x') return false;
    std::size_t i = at + 2;
    while (i < text.size() && i < at + 6 && is_hex_digit(text[i])) ++i;
    return i > at + 2 && i < text.size() && text[i] == '_';
}

// The control characters XML cannot hold: those below 0x20 but TAB, LF
// and CR.
inline bool needs_escape_group(unsigned char c) noexcept { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// False when the text reaches the file as it is (the usual case, checked
// without building anything).
inline bool text_needs_escaping(std::string_view text) noexcept {
    for (const char c : text)
        if (c == '_' || needs_escape_group(static_cast<unsigned char>(c))) return true;
    return false;
}

// The form of `text` that reads back as `text`: control characters as
// "_xHHHH_", and "_x005F_" for each literal underscore that would otherwise
// begin such a group (or a shorter one) in what is written.
inline std::string escape_text(std::string_view text) {
    static const char* const kHex = "0123456789ABCDEF";
    // First the control characters; `literal` marks the text's own
    // underscores in that expansion.
    std::string expanded;
    std::string literal;  // '1' where `expanded` has one of the text's underscores
    expanded.reserve(text.size() + 16);
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (needs_escape_group(u)) {
            expanded += "_x00";
            expanded += kHex[u >> 4];
            expanded += kHex[u & 0xFu];
            expanded += '_';
            literal.append(7, '0');
        } else {
            expanded += c;
            literal += c == '_' ? '1' : '0';
        }
    }
    std::string out;
    out.reserve(expanded.size() + 16);
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        if (literal[i] == '1' && is_escape_like_group(expanded, i)) out += "_x005F_";
        else
            out += expanded[i];
    }
    return out;
}

}  // namespace caselift::workbook::detail

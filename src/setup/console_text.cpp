/*
 * Makes text printable on a console in one pass: printable ASCII and well-formed UTF-8 from U+00A0
 * up are copied unchanged, while control characters, line breaks and tabs included, and malformed
 * bytes become \xNN.
 */
#include "console_text.hpp"

namespace caselift::setup {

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
        // A sequence cut short by the end of the text fails here, before the loop could read past
        // it.
        bool well_formed = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; well_formed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            well_formed = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Indexed by length: E0 80 80 decodes to 0, below 0x800, so it is refused as overlong.
        constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        well_formed = well_formed && code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!well_formed) {
            // Only the lead byte is consumed, so what follows is judged afresh: E2 41 gives \xE2,
            // then A.
            escape(lead);
            ++i;
            continue;
        }
        // One escape stands for both bytes: C2 9B decodes to 0x9B and becomes \x9B.
        if (code <= 0x9F) {
            escape(static_cast<unsigned>(code));  // C1 controls, U+0080..U+009F
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace caselift::setup

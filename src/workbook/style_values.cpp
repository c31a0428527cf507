/*
 * Turns style texts into numbers: colours are parsed digit by digit, while alignment and border
 * names are searched for in constant tables that pair each name with a libxlsxwriter code. Text
 * that is not recognised gives an absent result instead of a default, so the caller decides what
 * to do with it.
 */
#include "workbook/style_values.hpp"

#include <array>
#include <utility>

#include <xlsxwriter.h>

namespace caselift::workbook::detail {

namespace {

// Names match exactly, case included: "centerContinuous" is found, "centercontinuous" is not.
// Codes are narrowed to one byte, so a table entry must stay below 256.
template <std::size_t N>
std::optional<std::uint8_t> look_up(const std::array<std::pair<std::string_view, int>, N>& table,
                                    std::string_view name) {
    for (const auto& [key, code] : table)
        if (key == name) return static_cast<std::uint8_t>(code);
    return std::nullopt;
}

// "general" maps to the library's zero code, so callers must test whether a result is present, not
// whether it is nonzero.
constexpr std::array<std::pair<std::string_view, int>, 8> kHorizontal{{
    {"general", LXW_ALIGN_NONE},
    {"left", LXW_ALIGN_LEFT},
    {"center", LXW_ALIGN_CENTER},
    {"right", LXW_ALIGN_RIGHT},
    {"fill", LXW_ALIGN_FILL},
    {"justify", LXW_ALIGN_JUSTIFY},
    {"centerContinuous", LXW_ALIGN_CENTER_ACROSS},
    {"distributed", LXW_ALIGN_DISTRIBUTED},
}};

// Kept apart from the horizontal names because "center", "justify" and "distributed" occur in both
// with different codes.
constexpr std::array<std::pair<std::string_view, int>, 5> kVertical{{
    {"top", LXW_ALIGN_VERTICAL_TOP},
    {"center", LXW_ALIGN_VERTICAL_CENTER},
    {"bottom", LXW_ALIGN_VERTICAL_BOTTOM},
    {"justify", LXW_ALIGN_VERTICAL_JUSTIFY},
    {"distributed", LXW_ALIGN_VERTICAL_DISTRIBUTED},
}};

constexpr std::array<std::pair<std::string_view, int>, 14> kBorder{{
    {"none", LXW_BORDER_NONE},
    {"thin", LXW_BORDER_THIN},
    {"medium", LXW_BORDER_MEDIUM},
    {"dashed", LXW_BORDER_DASHED},
    {"dotted", LXW_BORDER_DOTTED},
    {"thick", LXW_BORDER_THICK},
    {"double", LXW_BORDER_DOUBLE},
    {"hair", LXW_BORDER_HAIR},
    {"mediumDashed", LXW_BORDER_MEDIUM_DASHED},
    {"dashDot", LXW_BORDER_DASH_DOT},
    {"mediumDashDot", LXW_BORDER_MEDIUM_DASH_DOT},
    {"dashDotDot", LXW_BORDER_DASH_DOT_DOT},
    {"mediumDashDotDot", LXW_BORDER_MEDIUM_DASH_DOT_DOT},
    {"slantDashDot", LXW_BORDER_SLANT_DASH_DOT},
}};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<std::uint32_t> colour_rgb(std::string_view text) {
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        // Eight digits fill the 32 bits exactly, so no shift loses one: "80FF0000" becomes
        // 0x80FF0000, and the mask below leaves 0xFF0000.
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return value & 0xFFFFFFu;
}

std::optional<std::uint8_t> horizontal_code(std::string_view name) { return look_up(kHorizontal, name); }
std::optional<std::uint8_t> vertical_code(std::string_view name) { return look_up(kVertical, name); }
std::optional<std::uint8_t> border_code(std::string_view name) { return look_up(kBorder, name); }

}  // namespace caselift::workbook::detail

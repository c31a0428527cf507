/*
 * Builds the small pieces a comparison workbook is laid out with: cell styles, number formats,
 * texts cut to a cell's limit and sheet names quoted for formulas. The functions keep no state, so
 * they can be called in any order.
 */
#include "reports/comparison_layout.hpp"

#include <utility>

#include "base/text.hpp"
#include "reports/report_texts.hpp"

namespace caselift::reports::comparison_layout {

workbook::Style make_style(std::optional<workbook::Fill> fill, const workbook::Alignment& alignment,
                           std::optional<std::string> number_format, std::optional<workbook::Font> font) {
    workbook::Style s;
    s.font = std::move(font);
    s.fill = std::move(fill);
    s.alignment = alignment;
    s.number_format = std::move(number_format);
    return s;
}

std::string percent_format(int decimals) { return fixed_format(decimals) + "%"; }

std::string cell_text(std::string text) {
    if (workbook::display_length(text) <= workbook::kMaxTextLength) return text;
    const std::string_view ellipsis = "…";
    std::size_t at = 0;
    // Counts characters by their first bytes, since UTF-8 continuation bytes match 10xxxxxx, and
    // stops where the last allowed one begins. With a limit of 5, "abcdefg" stops at "e" and
    // becomes "abcd…".
    for (std::size_t kept = 0; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && kept++ == workbook::kMaxTextLength - 1) break;
    text.resize(at);
    return text += ellipsis;
}

std::string file_name_of(const std::string& source) {
    const std::string name = utf8_of(path_from_utf8(source).filename());
    return name.empty() ? source : name;
}

std::string case_header(std::size_t k) { return std::string(comparison::kCaseHeader) + std::to_string(k); }

std::string quoted_sheet(const std::string& title) {
    std::string out = "'";
    for (const char c : title) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

}  // namespace caselift::reports::comparison_layout

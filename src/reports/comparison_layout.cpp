#include "reports/comparison_layout.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include "base/text.hpp"
#include "reports/report_texts.hpp"

namespace caselift::reports::comparison_layout {

namespace {
// A line of the default font is this many points high.
constexpr double kLineHeight = 15.0;

// The lines a line of text (no line feed in it) takes when wrapped at blanks
// in `room` characters.
std::int64_t wrapped_lines_of_line(std::string_view text, std::int64_t room) {
    std::int64_t lines = 1, used = 0;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        const auto word = static_cast<std::int64_t>(workbook::display_length(std::string(text.substr(0, blank))));
        if (used > 0 && used + 1 + word > room) {
            ++lines;
            used = 0;
        }
        used += (used > 0 ? 1 : 0) + word;
        while (used > room) {  // a word longer than a line goes on over several
            ++lines;
            used -= room;
        }
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    }
    return lines;
}
}  // namespace

workbook::Style make_style(std::optional<workbook::Fill> fill, const workbook::Alignment& alignment,
                           std::optional<std::string> number_format, std::optional<workbook::Font> font) {
    workbook::Style s;
    s.font = std::move(font);
    s.fill = std::move(fill);
    s.alignment = alignment;
    s.number_format = std::move(number_format);
    return s;
}

std::string percent_format(int decimals) { return "0." + std::string(static_cast<std::size_t>(decimals), '0') + "%"; }
std::string fixed_format(int decimals) { return "0." + std::string(static_cast<std::size_t>(decimals), '0'); }

std::size_t shown_length(double value, int decimals) {
    char text[400];
    const auto printed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return printed.ec == std::errc() ? static_cast<std::size_t>(printed.ptr - text) : 24;
}

std::string cell_text(std::string text) {
    if (workbook::display_length(text) <= workbook::kMaxTextLength) return text;
    const std::string_view ellipsis = "…";
    std::size_t at = 0;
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

// A reader makes no row higher for wrapped text in a merged cell, nor always
// elsewhere, so the rows are given the height. A letter, bold ones above
// all, takes a little more room than a digit, the unit of a width.
std::int64_t wrapped_lines(std::string_view text, std::int64_t width) {
    const std::int64_t room = std::max<std::int64_t>(1, (width - 1) * 9 / 10);
    std::int64_t lines = 0;
    for (;;) {
        const std::size_t feed = text.find('\n');
        lines += wrapped_lines_of_line(text.substr(0, feed), room);
        if (feed == std::string_view::npos) return lines;
        text = text.substr(feed + 1);
    }
}

void fit_height(workbook::Sheet& sheet, std::int64_t row, std::int64_t lines) {
    if (lines > 1)
        sheet.set_row_height(row, std::min(workbook::kMaxRowHeight, kLineHeight * static_cast<double>(lines)));
}

}  // namespace caselift::reports::comparison_layout

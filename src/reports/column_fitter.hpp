// Fitting column widths while the cells are set: each column is as wide as
// its longest entry plus a margin, up to a limit (the stream data workbook's
// rule, which the comparison of cases follows too).
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "reports/stream_workbook_style.hpp"
#include "workbook/workbook.hpp"

namespace caselift::reports {

// A line of the default font is this many points high.
inline constexpr double kLineHeight = 15.0;

// The number format that shows `decimals` decimals: "0", "0.00", ...
inline std::string fixed_format(int decimals) {
    return decimals <= 0 ? std::string("0") : "0." + std::string(static_cast<std::size_t>(decimals), '0');
}

// The length of what a number format with `decimals` decimals shows.
inline std::size_t shown_length(double value, int decimals) {
    char text[400];
    const auto printed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return printed.ec == std::errc() ? static_cast<std::size_t>(printed.ptr - text) : 24;
}

// The lines a line of text (no line feed in it) takes when wrapped at blanks
// in `room` characters.
inline std::int64_t wrapped_lines_of_line(std::string_view text, std::int64_t room) {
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

// The lines `text` takes when wrapped at blanks in a column `width` wide,
// each line feed starting a line of its own: a reader makes no row higher
// for wrapped text in a merged cell, nor always elsewhere, so the rows are
// given the height. A letter, bold ones above all, takes a little more room
// than a digit, the unit of a width.
inline std::int64_t wrapped_lines(std::string_view text, std::int64_t width) {
    const std::int64_t room = std::max<std::int64_t>(1, (width - 1) * 9 / 10);
    std::int64_t lines = 0;
    for (;;) {
        const std::size_t feed = text.find('\n');
        lines += wrapped_lines_of_line(text.substr(0, feed), room);
        if (feed == std::string_view::npos) return lines;
        text = text.substr(feed + 1);
    }
}

// Makes `row` high enough for `lines` lines.
inline void fit_height(workbook::Sheet& sheet, std::int64_t row, std::int64_t lines) {
    if (lines > 1)
        sheet.set_row_height(row, std::min(workbook::kMaxRowHeight, kLineHeight * static_cast<double>(lines)));
}

// Sets cells and remembers the longest display length of each column, so the
// widths come out of the same pass that writes the cells.
class ColumnFitter {
public:
    // Columns 1..`columns`, each at least `least_length` long.
    ColumnFitter(workbook::Sheet& sheet, std::size_t columns, std::size_t least_length)
        : sheet_(sheet), longest_(columns, least_length) {}

    // The cell counts its value's display length.
    void put(std::int64_t row, std::int64_t col, workbook::CellValue value, const workbook::Style& cell_style) {
        count(col, workbook::display_length(value));
        sheet_.set_cell(row, col, std::move(value), cell_style);
    }

    // The cell counts `shown_length`: the length of what its number format
    // shows, where that is not the value's own form.
    void put(std::int64_t row, std::int64_t col, workbook::CellValue value, const workbook::Style& cell_style,
             std::size_t shown_length) {
        count(col, shown_length);
        sheet_.set_cell(row, col, std::move(value), cell_style);
    }

    void count(std::int64_t col, std::size_t length) {
        auto& longest = longest_[static_cast<std::size_t>(col - 1)];
        longest = std::max(longest, length);
    }

    // The width column `col` gets.
    std::size_t width(std::int64_t col) const {
        return std::min(longest_[static_cast<std::size_t>(col - 1)] + stream_workbook::kColumnMargin,
                        stream_workbook::kMaxColumnWidth);
    }

    void set_widths() const {
        for (std::size_t i = 0; i < longest_.size(); ++i) {
            const auto col = static_cast<std::int64_t>(i + 1);
            sheet_.set_column_width(col, static_cast<double>(width(col)));
        }
    }

private:
    workbook::Sheet& sheet_;
    std::vector<std::size_t> longest_;
};

}  // namespace caselift::reports

// Fitting column widths while the cells are set: each column is as wide as
// its longest entry plus a margin, up to a limit (the stream data workbook's
// rule, which the comparison of cases follows too).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "reports/stream_workbook_style.hpp"
#include "workbook/workbook.hpp"

namespace caselift::reports {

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

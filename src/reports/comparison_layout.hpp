// What the sheets of the comparison workbook share (comparison_workbook.cpp
// lays out «Сравнение», comparison_summary.cpp «Сводка»): where the columns
// of a comparison sheet are, the styles and texts fitted to cells (the
// widths, the number formats and rows high enough for wrapped text are
// column_fitter.hpp's, which the material balance shares).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reports/case_comparison.hpp"
#include "reports/column_fitter.hpp"
#include "workbook/workbook.hpp"

namespace caselift::reports::comparison_layout {

// The three header rows of a comparison sheet: case titles, case files, the
// column headers; the data below.
inline constexpr std::int64_t kTitleRow = 1;
inline constexpr std::int64_t kFileRow = 2;
inline constexpr std::int64_t kHeaderRow = 3;
inline constexpr std::int64_t kFirstDataRow = 4;
inline constexpr std::int64_t kStreamCol = 1;
inline constexpr std::int64_t kParameterCol = 2;
inline constexpr std::int64_t kBaseCol = 3;

// The columns of changed case k (from 1): its value, Δ, Δ %.
constexpr std::int64_t value_col(std::size_t k) { return kBaseCol + 3 * static_cast<std::int64_t>(k) - 2; }
constexpr std::int64_t delta_col(std::size_t k) { return value_col(k) + 1; }
constexpr std::int64_t percent_col(std::size_t k) { return value_col(k) + 2; }

// A comparison sheet and its last row (kHeaderRow when it has no data row).
struct SheetRows {
    workbook::Sheet* sheet;
    std::int64_t last_row;
};

workbook::Style make_style(std::optional<workbook::Fill> fill, const workbook::Alignment& alignment,
                           std::optional<std::string> number_format = std::nullopt,
                           std::optional<workbook::Font> font = std::nullopt);
std::string percent_format(int decimals);

// `text` as a cell can hold it: where it is longer than the format allows
// (a component's name near the limit, with the label before it), cut to the
// limit and ending in «…».
std::string cell_text(std::string text);
// The file name of a case's source (the source itself when it has none, as
// the word active).
std::string file_name_of(const std::string& source);
// «Кейс k».
std::string case_header(std::size_t k);
// A sheet's title as a formula names it: in apostrophes, its own doubled.
std::string quoted_sheet(const std::string& title);

// «Сводка», after the comparison sheets `sheets`, whose rows its count of
// differing values sums.
void write_summary(workbook::Workbook& book, std::span<const CaseSnapshot> cases, const ComparisonOptions& options,
                   const CaseComparison& comparison, const std::vector<SheetRows>& sheets);

}  // namespace caselift::reports::comparison_layout

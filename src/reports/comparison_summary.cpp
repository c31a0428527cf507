// «Сводка»: the tolerance cell that the comparison sheets' formulas refer
// to, and per case its facts, what it added and removed, the count of its
// differing values as a formula over the comparison sheets, its largest
// change and the values that overflowed. The snapshots' facts (file, title,
// package, unit, counts) are read here.
#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "reports/case_comparison_style.hpp"
#include "reports/column_fitter.hpp"
#include "reports/comparison_layout.hpp"
#include "reports/differing_rule.hpp"
#include "reports/report_texts.hpp"

namespace caselift::reports::comparison_layout {

namespace {

namespace style = comparison_style;
namespace texts = comparison;
using workbook::CellValue;
using workbook::Formula;
using workbook::Sheet;
using workbook::Style;

constexpr std::int64_t kToleranceRow = 1;
constexpr std::int64_t kUnitRow = 2;
constexpr std::int64_t kMadeAtRow = 3;
constexpr std::int64_t kSummaryHeaderRow = 5;
constexpr std::int64_t kSummaryValueCol = 2;

// Names joined for one cell; a list too long for a cell says how many there
// are rather than end unseen.
std::string joined(const std::vector<std::string>& names, std::string_view separator = ", ") {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string next = (i > 0 ? std::string(separator) : "") + names[i];
        const std::string rest = " … (всего " + std::to_string(names.size()) + ")";
        if (workbook::display_length(out + next) + rest.size() > workbook::kMaxTextLength) return out + rest;
        out += next;
    }
    return out;
}

// The Excel serial number of a calendar time: days since 1899-12-30 and the
// fraction of the day.
double serial_of(const CalendarTime& t) {
    using namespace std::chrono;
    const sys_days day{year{t.year} / month{static_cast<unsigned>(t.month)} /
                       std::chrono::day{static_cast<unsigned>(t.day)}};
    const sys_days epoch{year{1899} / December / 30};
    return static_cast<double>((day - epoch).count()) + (t.hour * 3600 + t.minute * 60 + t.second) / 86400.0;
}

// The count of differing values of case k as a formula over the comparison
// sheets, so it follows the tolerance cell as the highlighting does: the
// rule's count over each sheet's rows, summed. A count too long to write as
// one formula is stored as the number it is.
CellValue differing_count(std::size_t k, std::size_t count, const std::vector<SheetRows>& sheets) {
    std::string formula = "=";
    for (const SheetRows& rows : sheets) {
        if (rows.last_row < kFirstDataRow) continue;
        const std::string prefix = quoted_sheet(rows.sheet->title()) + "!";
        const auto range = [&](std::int64_t col) {
            const std::string letters = "$" + workbook::column_letters(col) + "$";
            return prefix + letters + std::to_string(kFirstDataRow) + ":" + letters + std::to_string(rows.last_row);
        };
        if (formula.size() > 1) formula += "+";
        formula += differing::count_expression(
            {range(kBaseCol), range(value_col(k)), range(delta_col(k)), range(percent_col(k))}, texts::kToleranceName);
    }
    if (formula.size() == 1 || workbook::display_length(formula) > workbook::kMaxFormulaLength)
        return static_cast<std::int64_t>(count);
    return Formula(formula, static_cast<double>(count));
}

}  // namespace

void write_summary(workbook::Workbook& book, std::span<const CaseSnapshot> cases, const ComparisonOptions& options,
                   const CaseComparison& comparison, const std::vector<SheetRows>& sheets) {
    Sheet& sheet = book.add_sheet(std::string(texts::kSummarySheet));
    ColumnFitter fitter(sheet, cases.size() + 1, 0);
    const Style label = make_style(std::nullopt, style::left_alignment, std::nullopt, style::label_font);
    const Style text = make_style(std::nullopt, style::left_alignment);
    const Style list = make_style(std::nullopt, style::wrap_alignment);
    const Style number = make_style(std::nullopt, style::center_alignment);
    const Style header = make_style(style::header_fill, style::center_alignment, std::nullopt, style::header_font);

    fitter.put(kToleranceRow, 1, std::string(texts::kToleranceLabel), label);
    fitter.put(kToleranceRow, kSummaryValueCol, tolerance_ratio(options),
               make_style(std::nullopt, style::left_alignment, std::string(style::kToleranceFormat)),
               shown_length(options.tolerance_percent, style::kPercentDecimals) + 1);
    fitter.put(kUnitRow, 1, std::string(texts::kPressureUnitLabel), label);
    fitter.put(kUnitRow, kSummaryValueCol, cases[0].pressure_unit, text);
    fitter.put(kMadeAtRow, 1, std::string(texts::kMadeAtLabel), label);
    fitter.put(kMadeAtRow, kSummaryValueCol, serial_of(options.made_at),
               make_style(std::nullopt, style::left_alignment, std::string(style::kTimestampFormat)),
               style::kTimestampFormat.size());
    book.define_name(std::string(texts::kToleranceName), "=" + quoted_sheet(sheet.title()) + "!$" +
                                                             workbook::column_letters(kSummaryValueCol) + "$" +
                                                             std::to_string(kToleranceRow));

    // One column per case, one row per fact, as the cases stand side by
    // side on «Сравнение».
    const std::vector<std::string_view> rows = {
        texts::kSummaryFileHeader,      texts::kSummaryTitleHeader,      texts::kSummaryPackageHeader,
        texts::kSummaryStreamsHeader,   texts::kSummaryComponentsHeader, texts::kStreamsAddedHeader,
        texts::kStreamsRemovedHeader,   texts::kComponentsAddedHeader,   texts::kComponentsRemovedHeader,
        texts::kDifferingHeader,        texts::kLargestChangeHeader,     texts::kLargestStreamHeader,
        texts::kLargestParameterHeader, texts::kOverflowedHeader};
    fitter.put(kSummaryHeaderRow, 1, std::string(texts::kSummaryCaseHeader), header);
    for (std::size_t i = 0; i < rows.size(); ++i)
        fitter.put(kSummaryHeaderRow + 1 + static_cast<std::int64_t>(i), 1, std::string(rows[i]), label);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const auto col = static_cast<std::int64_t>(c + 2);
        const CaseSnapshot& snapshot = cases[c];
        std::int64_t r = kSummaryHeaderRow;
        fitter.put(r++, col, c == 0 ? std::string(texts::kBaseHeader) : case_header(c), header);
        fitter.put(r++, col, file_name_of(snapshot.source), text);
        fitter.put(r++, col, cell_text(snapshot.title), list);
        fitter.put(r++, col, cell_text(snapshot.property_package), text);
        fitter.put(r++, col, static_cast<std::int64_t>(snapshot.streams.size()), number);
        fitter.put(r++, col, static_cast<std::int64_t>(snapshot.components.size()), number);
        if (c == 0) continue;
        const CaseDifferences& differences = comparison.cases[c - 1];
        for (const auto* names : {&differences.streams_added, &differences.streams_removed,
                                  &differences.components_added, &differences.components_removed})
            fitter.put(r++, col, joined(*names), list);
        fitter.put(r++, col, differing_count(c, differences.values_differing, sheets), number);
        if (!differences.largest_changes.empty()) {
            const ValueChange& largest = differences.largest_changes.front();
            const int shown = percent_decimals(largest.relative);
            fitter.put(r, col, largest.relative,
                       make_style(std::nullopt, style::center_alignment, percent_format(shown)),
                       percent_text(largest.relative).size() + 1);
            fitter.put(r + 1, col, largest.stream, text);
            fitter.put(r + 2, col, cell_text(largest.parameter), text);
        }
        r += 3;
        std::vector<std::string> overflowed;
        for (const ValueChange& value : differences.overflowed)
            overflowed.push_back(value.stream + ": " + value.parameter);
        fitter.put(r++, col, joined(overflowed, "; "), list);
    }
    fitter.set_widths();
    // Titles and lists wrap within their column; their rows are made high
    // enough.
    for (std::int64_t r = kSummaryHeaderRow + 1; r <= kSummaryHeaderRow + static_cast<std::int64_t>(rows.size()); ++r) {
        std::int64_t lines = 1;
        for (std::size_t c = 0; c < cases.size(); ++c) {
            const auto col = static_cast<std::int64_t>(c + 2);
            const workbook::CellValue held = sheet.value(r, col);
            if (const auto* value = std::get_if<std::string>(&held); value && sheet.style(r, col) == list)
                lines = std::max(lines, wrapped_lines(*value, static_cast<std::int64_t>(fitter.width(col))));
        }
        fit_height(sheet, r, lines);
    }
    sheet.freeze(kSummaryHeaderRow + 1, 2);
}

}  // namespace caselift::reports::comparison_layout

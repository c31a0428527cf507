// The comparison sheets «Сравнение», «Сравнение (2)», ...: the rows of the
// comparison table laid out a sheet at a time, Δ and Δ % as formulas with
// their results stored, the highlighting of what differs; then «Сводка»
// (comparison_summary.cpp).
//
// The results are worked out as an office suite works them out when it
// recalculates (reports/office_arithmetic.hpp), so the stored numbers, the
// count of differing values and the highlighting stay what they are after a
// recalculation.
#include "reports/comparison_workbook.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "reports/case_comparison_style.hpp"
#include "reports/column_fitter.hpp"
#include "reports/comparison_layout.hpp"
#include "reports/comparison_table.hpp"
#include "reports/differing_rule.hpp"
#include "reports/report_texts.hpp"

namespace caselift::reports {

namespace {

namespace style = comparison_style;
namespace texts = comparison;
using namespace comparison_layout;
using differing::Cell;
using workbook::CellValue;
using workbook::Formula;
using workbook::Sheet;
using workbook::Style;

static_assert(percent_col(kMaxChangedCases) <= workbook::kMaxColumns &&
              percent_col(kMaxChangedCases + 1) > workbook::kMaxColumns);

// A title widens its columns by at most this many characters a column, and
// wraps beyond.
constexpr std::int64_t kTitleFitLength = 24;

// The styles of the data rows of one presence: the labels, «нет», an empty
// Δ or Δ %, the values of a property row and of a fraction row, and Δ % by
// its decimals.
struct RowStyles {
    Style label, missing, blank, property, fraction;
    std::vector<Style> percent;  // by decimals

    explicit RowStyles(std::optional<workbook::Fill> fill)
        : label(make_style(fill, style::left_alignment)),
          missing(make_style(fill, style::center_alignment)),
          blank(missing),
          property(make_style(fill, style::center_alignment, fixed_format(style::kPropertyDecimals))),
          fraction(make_style(fill, style::center_alignment, fixed_format(style::kFractionDecimals))) {
        for (int d = 0; d <= style::kMaxPercentDecimals; ++d)
            percent.push_back(make_style(fill, style::center_alignment, percent_format(d)));
    }
};

// The comparison sheets of one workbook, filled row by row.
class ComparisonSheets {
public:
    ComparisonSheets(workbook::Workbook& book, std::span<const CaseSnapshot> cases, std::int64_t max_rows)
        : book_(book), cases_(cases), max_rows_(max_rows) {
        start(book.sheet());
    }

    // Every row of `table`, a stream's rows on one sheet wherever they fit on
    // an empty one; then widths, the frozen headers, the autofilter and the
    // highlighting on every sheet.
    void fill(const ComparisonTable& table) {
        std::vector<std::string> parameters;
        for (std::size_t p = 0; p < table.parameter_count(); ++p) parameters.push_back(cell_text(table.parameter(p)));
        const auto block = static_cast<std::int64_t>(table.parameter_count());
        for (std::size_t s = 0; s < table.streams().size(); ++s) {
            begin_block(block);
            for (std::size_t p = 0; p < table.parameter_count(); ++p) row(table, s, p, parameters[p]);
        }
        finish();
    }

    const std::vector<SheetRows>& sheets() const { return sheets_; }

private:
    std::int64_t columns() const { return percent_col(cases_.size() - 1); }
    SheetRows& current() { return sheets_.back(); }

    // Before a block of `rows` rows that belong together (a stream's): a new
    // sheet when they do not fit on this one and would on an empty one.
    void begin_block(std::int64_t rows) {
        const std::int64_t left = max_rows_ - current().last_row;
        if (rows > left && current().last_row >= kFirstDataRow && rows <= max_rows_ - kHeaderRow) next_sheet();
    }

    // The next row to fill, on a new sheet when this one is full.
    std::int64_t next_row() {
        if (current().last_row >= max_rows_) next_sheet();
        return ++current().last_row;
    }

    void next_sheet() {
        const std::string title =
            std::string(texts::kComparisonSheet) + " (" + std::to_string(sheets_.size() + 1) + ")";
        start(book_.add_sheet(title));
    }

    void start(Sheet& sheet) {
        if (sheets_.empty()) sheet.set_title(std::string(texts::kComparisonSheet));
        sheets_.push_back({&sheet, kHeaderRow});
        fitters_.emplace_back(sheet, static_cast<std::size_t>(columns()), 0);
        write_headers(sheet, fitters_.back());
    }

    void write_headers(Sheet& sheet, ColumnFitter& fitter) {
        const Style header = make_style(style::header_fill, style::center_alignment, std::nullopt, style::header_font);
        const Style header_label =
            make_style(style::header_fill, style::left_alignment, std::nullopt, style::header_font);
        const Style title = make_style(style::header_fill, style::header_alignment, std::nullopt, style::header_font);
        fitter.put(kTitleRow, kStreamCol, std::string(texts::kTitleLabel), header_label);
        fitter.put(kFileRow, kStreamCol, std::string(texts::kFileLabel), header_label);
        for (const std::int64_t row : {kTitleRow, kFileRow}) sheet.set_cell(row, kParameterCol, {}, header);
        fitter.put(kHeaderRow, kStreamCol, std::string(texts::kStreamHeader), header);
        fitter.put(kHeaderRow, kParameterCol, std::string(reports::kParameterHeader), header);
        fitter.put(kHeaderRow, kBaseCol, std::string(texts::kBaseHeader), header);
        for (std::size_t k = 0; k < cases_.size(); ++k) {
            // The title and the file name stand over the case's columns and
            // wrap there; their widths and the rows' heights are seen to in
            // fit_titles.
            const auto [first, last] = title_columns(k);
            for (const std::int64_t row : {kTitleRow, kFileRow}) {
                sheet.set_cell(row, first,
                               row == kTitleRow ? cell_text(cases_[k].title) : file_name_of(cases_[k].source), title);
                if (first == last) continue;
                for (std::int64_t col = first + 1; col <= last; ++col) sheet.set_cell(row, col, {}, title);
                sheet.merge(row, first, last);
            }
            if (k == 0) continue;
            fitter.put(kHeaderRow, value_col(k), case_header(k), header);
            fitter.put(kHeaderRow, delta_col(k), std::string(texts::kDeltaHeader), header);
            fitter.put(kHeaderRow, percent_col(k), std::string(texts::kDeltaPercentHeader), header);
        }
    }

    // One row: the stream, the parameter, the base's entry and each changed
    // case's entry with its Δ and Δ %.
    void row(const ComparisonTable& table, std::size_t s, std::size_t p, const std::string& parameter) {
        const std::int64_t r = next_row();
        Sheet& sheet = *current().sheet;
        ColumnFitter& fitter = fitters_.back();
        const RowStyles& styles = row_styles_[static_cast<std::size_t>(table.presence(s, p))];
        const int decimals = table.is_fraction(p) ? style::kFractionDecimals : style::kPropertyDecimals;
        const Style& number = table.is_fraction(p) ? styles.fraction : styles.property;
        fitter.put(r, kStreamCol, table.streams()[s], styles.label);
        fitter.put(r, kParameterCol, parameter, styles.label);

        const auto put_entry = [&](std::int64_t col, const Cell& entry) {
            switch (entry.kind) {
            case Cell::Kind::Text: fitter.put(r, col, std::string(texts::kMissing), styles.missing); break;
            case Cell::Kind::Empty: fitter.put(r, col, CellValue{}, number, 0); break;
            case Cell::Kind::Number:
            case Cell::Kind::Overflow:
                fitter.put(r, col, entry.number, number, shown_length(entry.number, decimals));
                break;
            }
        };
        // A formula and its result; one that overflows has none to store,
        // and a recalculation makes it an error.
        const auto formula = [](std::string text, const Cell& result) {
            return result.kind == Cell::Kind::Number ? Formula(text, result.number) : Formula(text);
        };

        const Cell base = table.entry(0, s, p);
        put_entry(kBaseCol, base);
        const std::string row_text = std::to_string(r);
        const std::string base_ref = "$" + workbook::column_letters(kBaseCol) + row_text;
        for (std::size_t k = 1; k < cases_.size(); ++k) {
            const differing::Row compared_row = compared(base, table.entry(k, s, p));
            put_entry(value_col(k), compared_row.value);
            const Cell& delta = compared_row.delta;
            const Cell& percent = compared_row.percent;
            if (delta.kind == Cell::Kind::Empty) {
                sheet.set_cell(r, delta_col(k), {}, styles.blank);
            } else {
                fitter.put(r, delta_col(k),
                           formula("=" + workbook::column_letters(value_col(k)) + row_text + "-" + base_ref, delta),
                           number, delta.kind == Cell::Kind::Number ? shown_length(delta.number, decimals) : 0);
            }
            if (percent.kind == Cell::Kind::Empty) {
                sheet.set_cell(r, percent_col(k), {}, styles.blank);
            } else {
                const std::string delta_ref = workbook::column_letters(delta_col(k)) + row_text;
                const bool shown = percent.kind == Cell::Kind::Number;
                fitter.put(r, percent_col(k), formula("=" + delta_ref + "/ABS(" + base_ref + ")", percent),
                           styles.percent[static_cast<std::size_t>(percent_decimals(shown ? percent.number : 0.0))],
                           shown ? percent_text(percent.number).size() + 1 : 0);
            }
        }
    }

    void finish() {
        Style differing;
        differing.font = style::differing_font;
        differing.fill = style::differing_fill;
        for (std::size_t i = 0; i < sheets_.size(); ++i) {
            Sheet& sheet = *sheets_[i].sheet;
            ColumnFitter& fitter = fitters_[i];
            fit_titles(sheet, fitter);
            fitter.set_widths();
            sheet.freeze(kFirstDataRow, kBaseCol);
            sheet.set_autofilter({kHeaderRow, kStreamCol, sheets_[i].last_row, columns()});
            if (sheets_[i].last_row < kFirstDataRow) continue;
            for (std::size_t k = 1; k < cases_.size(); ++k)
                sheet.add_conditional_format({{kFirstDataRow, percent_col(k), sheets_[i].last_row, percent_col(k)},
                                              differing_rule(k),
                                              differing});
        }
    }

    // The columns over which case k's title and file name stand: the base's
    // one column, a changed case's three.
    static std::pair<std::int64_t, std::int64_t> title_columns(std::size_t k) {
        return k == 0 ? std::pair{kBaseCol, kBaseCol} : std::pair{value_col(k), percent_col(k)};
    }

    // A case's title and file name widen its columns (evenly, and only so far:
    // kTitleFitLength characters a column) and wrap in what they get. Their
    // rows are made as high as the most lines need, which a reader does not
    // work out itself for merged cells.
    void fit_titles(Sheet& sheet, ColumnFitter& fitter) const {
        const auto max_width = static_cast<std::int64_t>(stream_workbook::kMaxColumnWidth);
        const auto margin = static_cast<std::int64_t>(stream_workbook::kColumnMargin);
        std::int64_t lines[2] = {1, 1};
        for (std::size_t k = 0; k < cases_.size(); ++k) {
            const auto [first, last] = title_columns(k);
            const std::int64_t count = last - first + 1;
            const auto longest = static_cast<std::int64_t>(std::max(
                workbook::display_length(cases_[k].title), workbook::display_length(file_name_of(cases_[k].source))));
            std::int64_t have = 0;
            for (std::int64_t col = first; col <= last; ++col) have += static_cast<std::int64_t>(fitter.width(col));
            std::int64_t need = std::min(longest, kTitleFitLength * count) + margin * count - have;
            for (std::int64_t col = first; need > 0 && col <= last; ++col) {
                const auto width = static_cast<std::int64_t>(fitter.width(col));
                const std::int64_t more = std::min((need + last - col) / (last - col + 1), max_width - width);
                fitter.count(col, static_cast<std::size_t>(width + more - margin));
                need -= more;
                have += more;
            }
            lines[0] = std::max(lines[0], wrapped_lines(cases_[k].title, have));
            lines[1] = std::max(lines[1], wrapped_lines(file_name_of(cases_[k].source), have));
        }
        fit_height(sheet, kTitleRow, lines[0]);
        fit_height(sheet, kFileRow, lines[1]);
    }

    // True for a Δ % cell of case k whose value differs, written for the
    // range's first row: the rule's count over the cells of the row.
    static std::string differing_rule(std::size_t k) {
        const std::string r = std::to_string(kFirstDataRow);
        const differing::References cells{
            "$" + workbook::column_letters(kBaseCol) + r, workbook::column_letters(value_col(k)) + r,
            workbook::column_letters(delta_col(k)) + r, workbook::column_letters(percent_col(k)) + r};
        return "=" + differing::count_expression(cells, texts::kToleranceName) + ">0";
    }

    workbook::Workbook& book_;
    std::span<const CaseSnapshot> cases_;
    std::int64_t max_rows_;
    std::vector<SheetRows> sheets_;
    std::vector<ColumnFitter> fitters_;
    const RowStyles row_styles_[3] = {RowStyles(std::nullopt), RowStyles(style::added_fill),
                                      RowStyles(style::removed_fill)};  // by Presence
};

}  // namespace

workbook::Workbook comparison_workbook(std::span<const CaseSnapshot> cases, const CaseComparison& comparison,
                                       const ComparisonOptions& options) {
    if (cases.size() < 2 || comparison.cases.size() != cases.size() - 1)
        throw Error("Книге сравнения нужны базовый кейс, хотя бы один измененный и их сравнение");
    if (cases.size() - 1 > kMaxChangedCases)
        throw Error("Слишком много кейсов для одного листа: " + std::to_string(cases.size()) +
                    " (на листе помещаются столбцы базы и " + std::to_string(kMaxChangedCases) + " измененных кейсов)");
    if (options.max_sheet_rows <= kHeaderRow || options.max_sheet_rows > workbook::kMaxRows)
        throw Error("Неверное число строк листа сравнения: " + std::to_string(options.max_sheet_rows));

    workbook::Workbook book;
    ComparisonSheets sheets(book, cases, options.max_sheet_rows);
    sheets.fill(ComparisonTable(cases));
    write_summary(book, cases, options, comparison, sheets.sheets());
    return book;
}

}  // namespace caselift::reports

// The report builder: formatted one-sheet Excel workbooks written row by row,
// and the standard stream report built on it.
//
//     caselift::ExcelReportHandler report("out/streams.xlsx");
//     report.add_title("Баланс", 3);
//     report.add_header_row({"Параметр", "Сырьё", "Продукт"});
//     report.add_data_row({"Массовый расход, кг/ч", 1250.5, 980.25});
//     report.add_data_row({"Число тарелок", 24, std::nullopt});
//     report.add_total_row("Итого", {2230.75}, "success");
//     report.auto_fit_columns();
//     report.add_borders();
//     report.freeze_panes();
//     report.save();
//
// Nothing reaches the disk before save(). The builder tests none of its
// arguments: a row or column below 1 is rejected by the sheet where an
// operation addresses it, and what the operation did before that step stays
// done. Failures of the sheet, the writer and the file system pass through
// unchanged; the builder adds no text of its own.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/export.h"
#include "simulation/stream_record.hpp"
#include "workbook/workbook.hpp"

namespace caselift {

// One cell value of a report row: a text, a whole number, a floating-point
// number or absent. Converts implicitly from literals, so a row can be written
// as {"Температура, °C", 25.0, 3, std::nullopt}. Only floating-point values
// are shown with two decimals.
class CASELIFT_API ReportValue {
public:
    ReportValue() = default;  // absent
    ReportValue(std::nullopt_t) {}
    ReportValue(std::monostate) {}
    ReportValue(const char* text) : value_(std::string(text)) {}
    ReportValue(std::string text) : value_(std::move(text)) {}
    ReportValue(std::string_view text) : value_(std::string(text)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) ReportValue(T number) : value_(static_cast<std::int64_t>(number)) {}
    template <std::floating_point T>
    ReportValue(T number) : value_(static_cast<double>(number)) {}
    // A stream property as the importer stores it: a number or absent.
    ReportValue(const std::optional<double>& number) {
        if (number) value_ = *number;
    }
    ReportValue(workbook::CellValue value) : value_(std::move(value)) {}
    // A truth value is no value kind of a report; refuse it rather than let
    // it pass as the number 1.
    ReportValue(bool) = delete;

    const workbook::CellValue& cell_value() const noexcept { return value_; }
    bool is_absent() const noexcept { return std::holds_alternative<std::monostate>(value_); }
    friend bool operator==(const ReportValue&, const ReportValue&) = default;

private:
    workbook::CellValue value_;
};

// The default title of the standard stream report.
inline constexpr std::string_view kDefaultReportTitle = "Отчет HYSYS";

class CASELIFT_API ExcelReportHandler {
public:
    struct Color {
        std::string_view key;
        std::string_view argb;  // "AARRGGBB"
    };
    // The colour table shared by every builder, in this order. A constant
    // expression, so every module that includes this header sees the same
    // table without an exported symbol.
    static constexpr std::array<Color, 6> COLORS{{
        {"header", "FF4472C4"},     // title and header cells
        {"data_row1", "FFD9E1F2"},  // data rows with an even number; all when not striped
        {"data_row2", "FFE7E6E6"},  // data rows with an odd number
        {"total", "FFFFC000"},      // total rows, and any key the table lacks
        {"warning", "FFFF0000"},
        {"success", "FF00B050"},
    }};

    // (column number, width in characters), applied in the order given.
    using ColumnWidths = std::vector<std::pair<std::int64_t, double>>;

    // A new workbook with one sheet titled "Данные потоков"; the cursor at
    // row 1. `filename` is kept as given (UTF-8); nothing is written.
    explicit ExcelReportHandler(std::string filename);

    // The sheet refers into the workbook, so a builder stays where it is.
    ExcelReportHandler(const ExcelReportHandler&) = delete;
    ExcelReportHandler& operator=(const ExcelReportHandler&) = delete;

    std::string filename;
    workbook::Workbook wb;
    workbook::Sheet& ws;
    std::int64_t current_row = 1;  // the row the next row operation writes

    // Writes `title` into column A of the cursor row (bold 14 white on the
    // header colour, centred, wrapped), merges A through column `merge_cols`
    // when present and above 1 (absent and 0 merge nothing; 1 would cover the
    // title cell alone and is not written as a merge), sets the row 25 points
    // high and moves the cursor on.
    void add_title(std::string_view title, std::optional<std::int64_t> merge_cols = std::nullopt);

    // Moves the cursor to `row_num` first when present and not 0 (forward or
    // back), writes the headers from column A in the header style, sets the
    // row 25 points high (also for an empty list) and moves the cursor on.
    // A failing row operation (a negative `row_num`, a row beyond the
    // sheet's last) leaves the cursor where it was.
    void add_header_row(const std::vector<std::string>& headers, std::optional<std::int64_t> row_num = std::nullopt);

    // Writes the values from column A with a solid stripe fill and centred
    // alignment; floating-point values get the number format "0.00". Striped
    // rows take "data_row1" on even and "data_row2" on odd row numbers (the
    // row's own number, not a count of data rows); unstriped rows always
    // "data_row1". An absent value clears the cell's value but still styles
    // it. Moves the cursor on.
    void add_data_row(const std::vector<ReportValue>& data, bool striped = true);

    // Writes `label` into column A (left-aligned) and the values from column
    // B (centred), bold white on the colour under the key `color`; a key the
    // table lacks gives "total". Moves the cursor on.
    void add_total_row(std::string_view label, const std::vector<ReportValue>& values,
                       std::string_view color = "total");

    // Leaves the cursor row empty: moves the cursor on and writes nothing.
    void add_empty_row();

    // Sets each listed column's width, in the order given. Other columns keep
    // theirs. A column below 1 fails there; the entries before it stay set.
    void set_column_widths(const ColumnWidths& widths);

    // Fits every column of the used range to its longest cell: the greatest
    // display length from row 1 to the last used row (a cell without a value,
    // and a position covered by a merge, counts 4) plus 2, raised to
    // `min_width` and then lowered to `max_width`. Replaces earlier widths.
    // An empty sheet is left as it is.
    void auto_fit_columns(double min_width = 12, double max_width = 30);

    // A thin border on every side of every cell in the block, empty cells
    // included. An absent `end_row` is the row above the cursor, an absent
    // `end_col` the last used column (1 on an empty sheet); taken when called.
    // A start beyond its end draws nothing.
    void add_borders(std::int64_t start_row = 1, std::optional<std::int64_t> end_row = std::nullopt,
                     std::int64_t start_col = 1, std::optional<std::int64_t> end_col = std::nullopt);

    // Makes (row, col) the top-left cell of the scrolling part: the rows above
    // and the columns to the left stay in view. The default B2 freezes row 1
    // and column A; (1, 1) freezes nothing and removes an earlier freeze.
    void freeze_panes(std::int64_t row = 2, std::int64_t col = 2);

    // Writes the whole workbook to `filename`, replacing an existing file,
    // after creating a missing directory part with its missing parents. May be
    // called again; each call writes the current state. A failed save leaves
    // the workbook in memory as it was, so it can be tried again.
    void save();

    // The workbook lives in memory and holds no file between saves, so there
    // is nothing to release: close writes nothing, and the builder stays
    // usable (a later save still writes the current state).
    void close();
};

// The standard stream report: one call lays it out on a builder.
class CASELIFT_API HYSYSExcelFormatter {
public:
    // From the builder's cursor row r0: the title merged over 1 + n columns,
    // an empty row, the header row ("Параметр" and the stream names), then six
    // striped property rows with one column per name in `stream_names` (a
    // repeated name repeats its column; a name the map lacks gives empty
    // cells). Then fits the widths, borders rows 1 to r0 + 8 over the used
    // columns and freezes column A and the rows down to r0 + 9. Does not save.
    //
    // The pressure row shows a stream's value under "Давление, кПа" when its
    // record has that label, otherwise the value under "Давление, kPa" as the
    // case importer labels it; a record in another unit leaves it empty.
    static void format_stream_report(ExcelReportHandler& handler, const std::vector<std::string>& stream_names,
                                     const StreamData& stream_data, std::string_view title = kDefaultReportTitle);
};

}  // namespace caselift

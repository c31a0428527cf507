/*
 * Builds a formatted one-sheet report in memory, row by row, and puts it on disk only when asked
 * to save. A row cursor ties the row methods together: each writes or skips one row and leaves the
 * cursor on the row after it, so the order of calls is the order on the sheet. Fill colours are
 * looked up by key in one shared table. Width fitting and the default borders work from the used
 * range and the cursor as they stand, so they belong after the last row. The stream report at the
 * end drives the same public methods in that order and leaves saving to its caller.
 */
#include "reports/excel_handler.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/error.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "reports/report_texts.hpp"
#include "simulation/labels.hpp"

namespace caselift {

namespace {

using workbook::Alignment;
using workbook::Border;
using workbook::CellValue;
using workbook::Fill;
using workbook::Font;

constexpr double kHeaderRowHeight = 25.0;  // points, title and header rows
constexpr double kTitleFontSize = 14.0;
constexpr double kHeaderFontSize = 11.0;
constexpr std::string_view kWhite = "FFFFFF";
constexpr std::string_view kTwoDecimals = "0.00";
constexpr std::size_t kWidthMargin = 2;  // characters added to the longest cell

// One pass finds the key and, on the way, remembers the "total" entry as the fallback: "warning"
// gives FFFF0000, a key such as "blue" gives FFFFC000. Without a "total" entry in the table an
// unknown key would give an empty colour.
std::string_view color_of(std::string_view key) {
    std::string_view total;
    for (const auto& entry : ExcelReportHandler::COLORS) {
        if (entry.key == key) return entry.argb;
        if (entry.key == "total") total = entry.argb;
    }
    return total;
}

Fill solid(std::string_view argb) { return Fill{std::string(argb)}; }

// An absent size leaves the font's size unset; the total rows use it that way.
Font white_bold(std::optional<double> size) { return Font{true, size, std::string(kWhite)}; }

// The vertical alignment is "center" for every cell styled here; only the horizontal one and the
// wrapping vary.
Alignment aligned(std::string_view horizontal, std::optional<bool> wrap = std::nullopt) {
    return Alignment{std::string(horizontal), "center", wrap};
}

// Tells a double from a whole number, which is stored as std::int64_t: 980.25 gets the two-decimal
// format, 24 does not.
bool is_floating(const CellValue& value) { return std::holds_alternative<double>(value); }

}  // namespace

// Members are initialised in the order of their declaration, so `wb` must stay declared before
// `ws`, which is bound to its sheet.
ExcelReportHandler::ExcelReportHandler(std::string filename_) : filename(std::move(filename_)), wb(), ws(wb.sheet()) {
    ws.set_title(std::string(reports::kSheetTitle));
}

void ExcelReportHandler::add_title(std::string_view title, std::optional<std::int64_t> merge_cols) {
    // The row is held in `r` and the cursor moves only at the end: if the sheet throws part way,
    // the cursor stays on this row, and cells already written keep what they got.
    const std::int64_t r = current_row;
    ws.set_value(r, 1, std::string(title));
    ws.set_font(r, 1, white_bold(kTitleFontSize));
    ws.set_fill(r, 1, solid(color_of("header")));
    ws.set_alignment(r, 1, aligned("center", true));
    // A count of 1 would merge the title cell with itself: nothing to write.
    if (merge_cols && *merge_cols != 0 && *merge_cols != 1) {
        // A negative count gets here as well and is left to the sheet to judge.
        ws.merge(r, 1, *merge_cols);
        // The covered cells show nothing; drop what an earlier row left there.
        for (std::int64_t c = 2; c <= *merge_cols; ++c)
            if (ws.has_cell(r, c) && !std::holds_alternative<std::monostate>(ws.value(r, c)))
                ws.set_value(r, c, std::monostate{});
    }
    ws.set_row_height(r, kHeaderRowHeight);
    current_row = r + 1;
}

void ExcelReportHandler::add_header_row(const std::vector<std::string>& headers, std::optional<std::int64_t> row_num) {
    // Zero passes this test and means the cursor row, the same as an absent number.
    if (row_num && *row_num < 0)
        throw Error("Недопустимый номер строки заголовка: " + std::to_string(*row_num) + " (строки нумеруются с 1)");
    // The cursor moves only once the row is written: a row the sheet refuses
    // leaves it where it was.
    const std::int64_t r = row_num && *row_num != 0 ? *row_num : current_row;
    std::int64_t c = 1;
    for (const auto& header : headers) {
        ws.set_value(r, c, header);
        ws.set_font(r, c, white_bold(kHeaderFontSize));
        ws.set_fill(r, c, solid(color_of("header")));
        ws.set_alignment(r, c, aligned("center", true));
        ++c;
    }
    ws.set_row_height(r, kHeaderRowHeight);
    // The cursor follows the row just written, also backwards: from row 10, a header put on row 3
    // leaves the cursor on 4, and the next rows overwrite what stood there.
    current_row = r + 1;
}

void ExcelReportHandler::add_data_row(const std::vector<ReportValue>& data, bool striped) {
    const std::int64_t r = current_row;
    // Parity is that of the sheet's row. In a stream report begun on row 1 the title, the empty
    // row and the header take rows 1 to 3, so the first data row is 4 and gets "data_row1".
    const auto stripe = color_of(striped && r % 2 != 0 ? "data_row2" : "data_row1");
    std::int64_t c = 1;
    for (const auto& item : data) {
        ws.set_value(r, c, item.cell_value());
        ws.set_fill(r, c, solid(stripe));
        ws.set_alignment(r, c, aligned("center"));
        if (is_floating(item.cell_value())) ws.set_number_format(r, c, std::string(kTwoDecimals));
        ++c;
    }
    current_row = r + 1;
}

void ExcelReportHandler::add_total_row(std::string_view label, const std::vector<ReportValue>& values,
                                       std::string_view color) {
    const std::int64_t r = current_row;
    const auto fill = solid(color_of(color));
    ws.set_value(r, 1, std::string(label));
    ws.set_font(r, 1, white_bold(std::nullopt));
    ws.set_fill(r, 1, fill);
    ws.set_alignment(r, 1, aligned("left"));
    // Values start in column 2, since the label holds column 1.
    std::int64_t c = 2;
    for (const auto& item : values) {
        ws.set_value(r, c, item.cell_value());
        ws.set_font(r, c, white_bold(std::nullopt));
        ws.set_fill(r, c, fill);
        ws.set_alignment(r, c, aligned("center"));
        if (is_floating(item.cell_value())) ws.set_number_format(r, c, std::string(kTwoDecimals));
        ++c;
    }
    current_row = r + 1;
}

void ExcelReportHandler::add_empty_row() { ++current_row; }

void ExcelReportHandler::set_column_widths(const ColumnWidths& widths) {
    // Entries are applied one after another, so for a column listed twice the later width stands.
    for (const auto& [col, width] : widths) ws.set_column_width(col, width);
}

void ExcelReportHandler::auto_fit_columns(double min_width, double max_width) {
    // The extent is taken once, before the loop; fitting changes widths only, and a row added
    // afterwards is not measured.
    const std::int64_t last_row = ws.max_row();
    const std::int64_t last_col = ws.max_col();
    if (last_row == 0 || last_col == 0) return;
    for (std::int64_t c = 1; c <= last_col; ++c) {
        std::size_t longest = 0;
        for (std::int64_t r = 1; r <= last_row; ++r) {
            // A cell that cannot be measured is passed over: fitting is a
            // cosmetic pass and must not cost the caller the report.
            try {
                longest = std::max(longest, workbook::display_length(ws.value(r, c)));
            } catch (...) {
                continue;
            }
        }
        // With the default limits a longest entry of 7 gives 9, raised to 12; one of 35 gives 37,
        // lowered to 30. The upper limit is applied last, so it wins should the two limits cross.
        double width = static_cast<double>(longest + kWidthMargin);
        if (width < min_width) width = min_width;
        if (width > max_width) width = max_width;
        ws.set_column_width(c, width);
    }
}

void ExcelReportHandler::add_borders(std::int64_t start_row, std::optional<std::int64_t> end_row,
                                     std::int64_t start_col, std::optional<std::int64_t> end_col) {
    // The row above the cursor also covers trailing rows that were skipped as empty. On a fresh
    // builder it is 0, so the loop draws nothing.
    const std::int64_t last_row = end_row.value_or(current_row - 1);
    const std::int64_t last_col = end_col.value_or(std::max<std::int64_t>(ws.max_col(), 1));
    for (std::int64_t r = start_row; r <= last_row; ++r)
        for (std::int64_t c = start_col; c <= last_col; ++c) ws.set_border(r, c, Border{"thin"});
}

void ExcelReportHandler::freeze_panes(std::int64_t row, std::int64_t col) {
    ws.touch(row, col);
    ws.freeze(row, col);
}

void ExcelReportHandler::save() {
    const auto path = path_from_utf8(filename);
    // A bare file name has an empty parent path, and then there is no folder to create.
    const auto dir = path.parent_path();
    std::error_code ec;
    // This form of exists() does not throw: a failed query counts as "not there", and the attempt
    // to create the folder then decides, setting `ec` anew.
    if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) throw Error("Не удалось создать папку " + in_quotes(utf8_of(dir)) + ": " + os_error_text(ec));
    }
    wb.save(path);
}

void ExcelReportHandler::close() {}

namespace {

// The standard report names its pressure unit in Cyrillic letters.
constexpr std::string_view kReportPressureUnit = "кПа";

// The stream's value for a report row, absent when the stream or the label
// is missing. The case importer labels a pressure in kPa with Latin letters,
// so the pressure row falls back to that label (`fallback_label`).
std::optional<double> report_value(const StreamData& stream_data, const std::string& stream, std::string_view row_label,
                                   const std::string* fallback_label) {
    // Two kinds of absence meet here. A null pointer means that the record lacks the label; a
    // pointer to an empty optional means that the label is there without a value. Only the first
    // leads to the fallback label, so a present but empty pressure stays empty.
    const StreamRecord* record = stream_data.find(stream);
    if (record == nullptr) return std::nullopt;
    const std::optional<double>* value = record->find(row_label);
    if (value == nullptr && fallback_label != nullptr) value = record->find(*fallback_label);
    return value != nullptr ? *value : std::nullopt;
}

}  // namespace

void HYSYSExcelFormatter::format_stream_report(ExcelReportHandler& handler,
                                               const std::vector<std::string>& stream_names,
                                               const StreamData& stream_data, std::string_view title) {
    // One column more than the streams, for the parameter names. With no streams the count is 1,
    // and the title is not merged.
    handler.add_title(title, static_cast<std::int64_t>(stream_names.size()) + 1);
    handler.add_empty_row();

    std::vector<std::string> headers;
    headers.reserve(stream_names.size() + 1);
    headers.emplace_back(reports::kParameterHeader);
    headers.insert(headers.end(), stream_names.begin(), stream_names.end());
    handler.add_header_row(headers);

    const auto row_labels = labels::property_labels(kReportPressureUnit);
    const std::string importer_pressure_label = labels::pressure(labels::kDefaultPressureUnit);
    for (std::size_t i = 0; i < row_labels.size(); ++i) {
        // Only the pressure row gets a second label to try; the others are looked up under their
        // own label alone.
        const std::string* fallback = i == labels::kPressureIndex ? &importer_pressure_label : nullptr;
        std::vector<ReportValue> row;
        row.reserve(stream_names.size() + 1);
        row.emplace_back(row_labels[i]);
        for (const auto& stream : stream_names)
            row.emplace_back(report_value(stream_data, stream, row_labels[i], fallback));
        handler.add_data_row(row, true);
    }

    // Both calls rely on the finished table: the fitting measures the rows written so far, and the
    // borders end at the row above the cursor.
    handler.auto_fit_columns();
    handler.add_borders();
    // Keeps the whole table in view: the frozen cell lies below the last
    // data row, not below the header row.
    handler.freeze_panes(handler.current_row + 1, 2);
}

}  // namespace caselift

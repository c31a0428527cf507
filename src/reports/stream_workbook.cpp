// The stream data workbook: Caselift::export_to_excel, which is
// export_stream_workbook without anyone watching its progress.
//
// One sheet with a property table (rows 2-7) and a composition table (rows
// 10 onward), one column per material stream. Property values come from
// get_stream_data; the mass fractions are read afresh from the simulator, so
// a component missing from a stream's sequence shows as an empty cell rather
// than the 0.0 that the collected composition map would hold.
//
// The rows follow one another without gaps except the blank row 8, so each
// cell is set at its known position instead of being appended: the same
// sheet, without building a temporary row of values for every row. Each cell
// gets its value and its whole style in one step.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/file_identity.hpp"
#include "base/text.hpp"
#include "reports/column_fitter.hpp"
#include "reports/report_texts.hpp"
#include "reports/stream_workbook.hpp"
#include "reports/stream_workbook_style.hpp"
#include "simulation/caselift.hpp"
#include "simulation/labels.hpp"
#include "simulation/rounding.hpp"
#include "simulation/member_read.hpp"
#include "simulation/stream_quantities.hpp"
#include "workbook/workbook.hpp"

namespace caselift {

namespace {

namespace style = reports::stream_workbook;
using workbook::CellValue;
using workbook::Sheet;

constexpr std::string_view kExportFailurePrefix = "Ошибка при экспорте в Excel: ";
constexpr int kFractionDecimals = 4;

constexpr std::int64_t kHeaderRow = 1;
constexpr std::int64_t kFirstPropertyRow = 2;
constexpr std::int64_t kCompositionHeaderRow = 9;  // row 8 stays blank
constexpr std::int64_t kFirstComponentRow = 10;
// A cell without a value counts 4 towards its column's width; the blank row 8
// has such a cell in every column.
constexpr std::size_t kBlankCellLength = 4;

// The most streams and components one sheet holds: a column for each stream
// after the label column, a row for each component from row 10 on.
constexpr auto kMaxStreams = static_cast<std::size_t>(workbook::kMaxColumns - 1);
constexpr auto kMaxComponents = static_cast<std::size_t>(workbook::kMaxRows - (kFirstComponentRow - 1));

// Said before anything is read or written, and in the case's terms: the
// sheet would name only the first cell past its edge.
void check_the_sheet_holds(std::size_t streams, std::size_t components) {
    if (streams > kMaxStreams)
        throw Error("слишком много материальных потоков для одного листа: " + std::to_string(streams) +
                    " (на листе помещается не более " + std::to_string(kMaxStreams) + ", по столбцу на поток)");
    if (components > kMaxComponents)
        throw Error("слишком много компонентов для одного листа: " + std::to_string(components) +
                    " (на листе помещается не более " + std::to_string(kMaxComponents) + ", по строке на компонент)");
}

CellValue text(std::string_view s) { return CellValue{std::string(s)}; }
CellValue empty_text() { return CellValue{std::string()}; }

// Element `index` of the stream's fraction sequence rounded to 4 decimals, or
// an empty text when the sequence is shorter, the element is no number or
// the simulator's empty value, or anything fails: one cell's failure must not
// end the export. A simulator that has gone ends it: no further cell could be
// read.
CellValue mass_fraction(const automation::Object& stream, std::size_t index) {
    try {
        const automation::Value sequence = stream.get(kStreamQuantities[kMassFractionsRow].member);
        const auto fraction = member_read::element(sequence, index).value();
        if (fraction) return round_decimals(*fraction, kFractionDecimals);
        return empty_text();
    } catch (const automation::ServerUnavailable&) {
        throw;
    } catch (...) {
        return empty_text();
    }
}

// The whole style of each kind of cell.
workbook::Style cell_style(std::optional<workbook::Font> font, std::optional<workbook::Fill> fill,
                           const workbook::Alignment& alignment) {
    workbook::Style s;
    s.font = std::move(font);
    s.fill = std::move(fill);
    s.alignment = alignment;
    return s;
}

}  // namespace

bool Caselift::export_to_excel(const std::string& file_path) { return export_stream_workbook(*this, file_path, {}); }

bool export_stream_workbook(Caselift& importer, const std::string& file_path, const ProgressCallback& progress) {
    // The importer's lists, under the names the layout speaks of.
    const auto& MatStreamList = importer.MatStreamList;
    const auto& comp_list = importer.comp_list;
    try {
        // Compared by identity: another spelling of the path, a link or a
        // case file named .xlsx must not be replaced by the report either.
        if (!importer.case_file_path.empty() &&
            same_file(path_from_utf8(file_path), path_from_utf8(importer.case_file_path)))
            throw Error("книга " + in_quotes(file_path) + " — это файл самого кейса; кейс не будет перезаписан");
        check_the_sheet_holds(MatStreamList.size(), comp_list.size());
        // Every property value is read before the workbook exists.
        const std::size_t stream_count = MatStreamList.size();
        std::function<void(std::size_t)> stream_read;
        if (progress) {
            progress({ReportStep::ReadingStreams, 0, stream_count});
            stream_read = [&](std::size_t read) { progress({ReportStep::ReadingStreams, read, stream_count}); };
        }
        StreamData stream_data = importer.get_stream_data(stream_read);

        workbook::Workbook book;
        Sheet& sheet = book.sheet();
        sheet.set_title(std::string(reports::kSheetTitle));

        reports::ColumnFitter columns(sheet, stream_count + 1, kBlankCellLength);
        const workbook::Style header = cell_style(style::header_font, style::header_fill, style::header_alignment);
        const workbook::Style comp_header =
            cell_style(style::comp_header_font, style::comp_header_fill, style::center_alignment);
        const workbook::Style label = cell_style(std::nullopt, std::nullopt, style::center_alignment);
        const workbook::Style data = cell_style(std::nullopt, style::data_fill, style::center_alignment);
        const workbook::Style stripes[2] = {cell_style(std::nullopt, style::comp_data_fill1, style::center_alignment),
                                            cell_style(std::nullopt, style::comp_data_fill2, style::center_alignment)};

        // Row 1: the stream names under the header style.
        columns.put(kHeaderRow, 1, text(reports::kParameterHeader), header);
        for (std::size_t j = 0; j < stream_count; ++j)
            columns.put(kHeaderRow, static_cast<std::int64_t>(j + 2), text(MatStreamList[j]), header);

        // Rows 2-7: one property per row. Streams of the same name share the
        // (later) record, as stream_data keeps one record per name.
        std::vector<const StreamRecord*> records(stream_count);
        for (std::size_t j = 0; j < stream_count; ++j) records[j] = stream_data.find(MatStreamList[j]);
        const auto property_labels = labels::property_labels(importer.pressure_unit);
        std::int64_t row = kFirstPropertyRow;
        for (const std::string& property_label : property_labels) {
            columns.put(row, 1, text(property_label), label);
            for (std::size_t j = 0; j < stream_count; ++j) {
                const auto col = static_cast<std::int64_t>(j + 2);
                const std::optional<double>* value = records[j] ? records[j]->find(property_label) : nullptr;
                columns.put(row, col, value && value->has_value() ? CellValue{**value} : empty_text(), data);
            }
            ++row;
        }
        // The collected records are done with: the composition rows read the
        // fractions afresh. Their composition maps (one entry per component
        // and stream) would otherwise stay alive beside the growing sheet.
        records.clear();
        stream_data = StreamData{};

        // Row 9: the composition header.
        columns.put(kCompositionHeaderRow, 1, text(labels::kComposition), comp_header);
        for (std::size_t j = 0; j < stream_count; ++j)
            columns.put(kCompositionHeaderRow, static_cast<std::int64_t>(j + 2), text(MatStreamList[j]), comp_header);

        // Rows 10 onward: one component per row, fractions read afresh. The
        // stream lookup is outside the cell's own failure scope: if a stream
        // cannot be found, the export fails.
        const std::vector<automation::Value> item_args(MatStreamList.begin(), MatStreamList.end());
        const std::size_t cell_count = comp_list.size() * stream_count;
        std::size_t cells_done = 0;
        if (progress) progress({ReportStep::WritingComposition, 0, cell_count});
        for (std::size_t i = 0; i < comp_list.size(); ++i) {
            row = kFirstComponentRow + static_cast<std::int64_t>(i);
            const workbook::Style& stripe = stripes[i % 2];
            columns.put(row, 1, text(comp_list[i]), label);
            for (std::size_t j = 0; j < stream_count; ++j) {
                const auto col = static_cast<std::int64_t>(j + 2);
                const automation::Object stream =
                    importer.MatStreams.call("Item", std::span<const automation::Value>(&item_args[j], 1)).as_object();
                columns.put(row, col, mass_fraction(stream, i), stripe);
                if (progress) progress({ReportStep::WritingComposition, ++cells_done, cell_count});
            }
        }

        columns.set_widths();
        sheet.set_row_height(kHeaderRow, style::kHeaderRowHeight);

        // The workbook lives in memory until here: a failure above writes no file.
        if (progress) progress({ReportStep::Saving, 0, 0});
        book.save(path_from_utf8(file_path));
        return true;
    } catch (...) {
        rethrow_with_prefix(kExportFailurePrefix);
    }
}

}  // namespace caselift

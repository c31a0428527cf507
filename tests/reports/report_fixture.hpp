// Helpers shared by the report tests: a builder whose file lives in a fresh
// folder, and short readers of what reached the saved file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "reports/excel_handler.hpp"
#include "xlsx_reader.hpp"

namespace caselift::reports_test {

using caselift::testing::argb;
using caselift::testing::TempDir;
using caselift::testing::XlsxDump;
using nlohmann::json;

class ReportTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = (dir / "report.xlsx").string();

    // Saves the builder and reads the file back.
    static XlsxDump saved(ExcelReportHandler& handler) {
        handler.save();
        return XlsxDump(std::filesystem::u8path(handler.filename));
    }
};

inline const json& cell_at(const XlsxDump& dump, std::int64_t row, std::int64_t col) {
    const json* c = dump.cell(row, col);
    if (c == nullptr) throw std::runtime_error("no cell at " + std::to_string(row) + "," + std::to_string(col));
    return *c;
}

inline std::string font_color(const XlsxDump& dump, std::int64_t row, std::int64_t col) {
    const auto& color = cell_at(dump, row, col).at("font").at("color");
    return color.is_null() ? "" : argb(color.get<std::string>());
}

inline std::string number_format(const XlsxDump& dump, std::int64_t row, std::int64_t col) {
    return cell_at(dump, row, col).at("number_format");
}

// True when all four sides of the cell carry a thin line.
inline bool thin_box(const XlsxDump& dump, std::int64_t row, std::int64_t col) {
    const json* c = dump.cell(row, col);
    if (c == nullptr) return false;
    for (const char* side : {"left", "right", "top", "bottom"})
        if (c->at("border").at(side) != "thin") return false;
    return true;
}

// As thin_box, for a block that may contain a merged title. The reader shows
// no style for the positions a merge covers beyond its first cell, so those
// are checked in the builder's sheet (whose every cell reaches the file).
inline bool bordered(const XlsxDump& dump, const ExcelReportHandler& handler, std::int64_t row, std::int64_t col) {
    for (const auto& m : handler.ws.merges())
        if (m.row == row && col > m.first_col && col <= m.last_col)
            return handler.ws.style(row, col).border == workbook::Border{"thin"};
    return thin_box(dump, row, col);
}

// True when no side of the cell (present or not) has a line.
inline bool no_border(const XlsxDump& dump, std::int64_t row, std::int64_t col) {
    const json* c = dump.cell(row, col);
    if (c == nullptr) return true;
    for (const char* side : {"left", "right", "top", "bottom"})
        if (!c->at("border").at(side).is_null()) return false;
    return true;
}

}  // namespace caselift::reports_test

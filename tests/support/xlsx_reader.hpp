// Reads a saved workbook back through an independent reader (openpyxl, via
// tests/tools/xlsx_dump.py) so tests assert on what reached the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace caselift::testing {

class XlsxDump {
public:
    // With `every_sheet`, json() also holds every sheet, formulas with their
    // stored results, autofilters, conditional formats and defined names
    // (xlsx_dump.py --all); the accessors below still read the first sheet.
    explicit XlsxDump(const std::filesystem::path& file, bool every_sheet = false);

    const nlohmann::json& json() const { return json_; }
    const nlohmann::json& sheet() const { return json_.at("sheet"); }
    std::string title() const { return sheet().at("title"); }

    // The cell's JSON object, or nullptr when the file has no such cell.
    const nlohmann::json* cell(std::int64_t row, std::int64_t col) const;
    // The cell's value (null when absent).
    nlohmann::json value(std::int64_t row, std::int64_t col) const;
    // Fill colour (foreground) normalised to 8-digit ARGB, or "" when no fill.
    std::string fill(std::int64_t row, std::int64_t col) const;
    std::optional<double> column_width(const std::string& letter) const;
    std::optional<double> row_height(std::int64_t row) const;

    // Of a dump made with `every_sheet`: sheet `index` (from 0), and a cell of
    // such a sheet, or nullptr.
    const nlohmann::json& sheet_at(std::size_t index) const { return json_.at("all").at(index); }
    static const nlohmann::json* cell_in(const nlohmann::json& sheet, std::int64_t row, std::int64_t col);

private:
    nlohmann::json json_;
};

// "RRGGBB" -> "FFRRGGBB"; an 8-digit colour stays as it is.
std::string argb(const std::string& colour);

// A fresh empty directory for one test, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / std::filesystem::u8path(name); }

private:
    std::filesystem::path path_;
};

// The names of a folder's entries, as UTF-8.
std::set<std::string> entries(const std::filesystem::path& dir);
// A file's bytes.
std::string contents(const std::filesystem::path& file);

}  // namespace caselift::testing

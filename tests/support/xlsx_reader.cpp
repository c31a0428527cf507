/*
 * Runs a Python script on a workbook, parses the JSON it prints and answers lookups of cells,
 * fills and sizes from that parsed copy. The workbook is read once, in the constructor, so later
 * changes to the file do not show. Beside this stand helpers for tests that work with files: a
 * temporary folder tied to an object's lifetime, a folder listing and a file's bytes.
 */
#include "xlsx_reader.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#ifndef CASELIFT_XLSX_DUMP
#error "CASELIFT_XLSX_DUMP must name tests/tools/xlsx_dump.py"
#endif

namespace caselift::testing {

namespace {
// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}
}  // namespace

XlsxDump::XlsxDump(const std::filesystem::path& file, bool every_sheet) {
    const std::string cmd = "/usr/bin/python3 " + shell_quote(CASELIFT_XLSX_DUMP) + " " + shell_quote(file.string()) +
                            (every_sheet ? " --all" : "");
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + cmd);
    std::string out;
    std::array<char, 65536> buf{};
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    // Checked before parsing, so a failed script is reported as such and not as broken JSON.
    const int status = pclose(pipe);
    if (status != 0) throw std::runtime_error("xlsx_dump failed for " + file.string());
    json_ = nlohmann::json::parse(out);
}

const nlohmann::json* XlsxDump::cell(std::int64_t row, std::int64_t col) const { return cell_in(sheet(), row, col); }

// Searches the cells in order; the pointer leads into `sheet` and is valid only as long as that
// JSON is.
const nlohmann::json* XlsxDump::cell_in(const nlohmann::json& sheet, std::int64_t row, std::int64_t col) {
    for (const auto& c : sheet.at("cells"))
        if (c.at("row") == row && c.at("col") == col) return &c;
    return nullptr;
}

// An absent cell and a cell whose value is null look the same here; cell() tells them apart.
nlohmann::json XlsxDump::value(std::int64_t row, std::int64_t col) const {
    const auto* c = cell(row, col);
    return c ? c->at("value") : nlohmann::json();
}

std::string XlsxDump::fill(std::int64_t row, std::int64_t col) const {
    const auto* c = cell(row, col);
    if (c == nullptr || c->at("fill").is_null()) return "";
    return argb(c->at("fill").at("fg").get<std::string>());
}

std::optional<double> XlsxDump::column_width(const std::string& letter) const {
    const auto& w = sheet().at("column_widths");
    if (!w.contains(letter)) return std::nullopt;
    return w.at(letter).get<double>();
}

std::optional<double> XlsxDump::row_height(std::int64_t row) const {
    const auto& h = sheet().at("row_heights");
    // JSON object keys are text, so row 3 is looked up as "3".
    const auto key = std::to_string(row);
    if (!h.contains(key)) return std::nullopt;
    return h.at(key).get<double>();
}

std::string argb(const std::string& colour) { return colour.size() == 6 ? "FF" + colour : colour; }

TempDir::TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("caselift-test-" + std::to_string(rd()));
        // create_directory returns false when the folder already exists, and another number is
        // then tried; other errors throw.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::set<std::string> entries(const std::filesystem::path& dir) {
    std::set<std::string> names;
    // Lists one level only, subfolders by name; the set puts the names in order.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const auto u = e.path().filename().u8string();
        names.emplace(u.begin(), u.end());
    }
    return names;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace caselift::testing

// An in-memory one-sheet workbook and its writer.
//
// Cells are addressed by row and column from 1. Each cell has a value and
// five style attributes (font, fill, alignment, number format, border) that
// are set independently of each other and of the value. The whole model is
// written to an .xlsx file in one piece by Workbook::save (libxlsxwriter).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace caselift::workbook {

// The limits of the .xlsx format.
inline constexpr std::int64_t kMaxRows = 1'048'576;
inline constexpr std::int64_t kMaxColumns = 16'384;
inline constexpr std::size_t kMaxTextLength = 32'767;  // characters (code points)

// none, text, whole number, floating-point number
using CellValue = std::variant<std::monostate, std::string, std::int64_t, double>;

struct Font {
    bool bold = false;
    std::optional<double> size;        // points; absent: the writer's default
    std::optional<std::string> color;  // "RRGGBB" or "AARRGGBB"
    friend bool operator==(const Font&, const Font&) = default;
};

// A solid pattern fill; foreground and background carry the same colour.
struct Fill {
    std::string color;  // "RRGGBB" or "AARRGGBB"
    friend bool operator==(const Fill&, const Fill&) = default;
};

struct Alignment {
    std::optional<std::string> horizontal;  // "left", "center", "right"
    std::optional<std::string> vertical;    // "top", "center", "bottom"
    std::optional<bool> wrap_text;
    friend bool operator==(const Alignment&, const Alignment&) = default;
};

// The same line style on the left, right, top and bottom; no colour.
struct Border {
    std::string style = "thin";
    friend bool operator==(const Border&, const Border&) = default;
};

struct Style {
    std::optional<Font> font;
    std::optional<Fill> fill;
    std::optional<Alignment> alignment;
    std::optional<std::string> number_format;
    std::optional<Border> border;
    friend bool operator==(const Style&, const Style&) = default;
};

class Sheet {
public:
    const std::string& title() const noexcept;
    void set_title(std::string title);

    // Setters create the cell when needed and fail with caselift::Error on a
    // position below 1 or beyond the format's limits, or on a text longer
    // than the format allows. Each sets only its own attribute.
    void set_value(std::int64_t row, std::int64_t col, CellValue value);
    void set_font(std::int64_t row, std::int64_t col, Font font);
    void set_fill(std::int64_t row, std::int64_t col, Fill fill);
    void set_alignment(std::int64_t row, std::int64_t col, Alignment alignment);
    void set_number_format(std::int64_t row, std::int64_t col, std::string format);
    void set_border(std::int64_t row, std::int64_t col, Border border);
    // Marks the cell as used without changing it.
    void touch(std::int64_t row, std::int64_t col);

    // Appends a row after the last used row (row 1 on an empty sheet), one
    // cell per value from column 1; returns its number. An empty list still
    // takes a row.
    std::int64_t append_row(const std::vector<CellValue>& values);

    // Reading back. A cell that was never created has no value and no style.
    bool has_cell(std::int64_t row, std::int64_t col) const;
    const CellValue& value(std::int64_t row, std::int64_t col) const;
    const Style& style(std::int64_t row, std::int64_t col) const;

    // Merges columns first_col..last_col of `row` (first_col < last_col).
    void merge(std::int64_t row, std::int64_t first_col, std::int64_t last_col);
    struct Merge { std::int64_t row, first_col, last_col; };
    const std::vector<Merge>& merges() const noexcept;

    void set_row_height(std::int64_t row, double points);
    std::optional<double> row_height(std::int64_t row) const;
    const std::map<std::int64_t, double>& row_heights() const noexcept;

    // Width in the format's character units, as stored in <col width>.
    void set_column_width(std::int64_t col, double width);
    std::optional<double> column_width(std::int64_t col) const;
    const std::map<std::int64_t, double>& column_widths() const noexcept;

    // The top-left cell of the scrolling part; (1, 1) removes the freeze.
    void freeze(std::int64_t row, std::int64_t col);
    // The frozen cell, or absent when nothing is frozen.
    std::optional<std::pair<std::int64_t, std::int64_t>> frozen() const noexcept;

    // The used range: the highest row and column among the cells created,
    // merged or addressed (0 when there are none). Row heights and column
    // widths alone do not count.
    std::int64_t max_row() const noexcept;
    std::int64_t max_col() const noexcept;

private:
    friend class Workbook;
    struct Impl;
    // (implementation-defined storage; see workbook.cpp)
};

class Workbook {
public:
    Workbook();
    ~Workbook();
    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;

    Sheet& sheet() noexcept;
    const Sheet& sheet() const noexcept;

    // Writes the whole workbook to `path` (UTF-8; Cyrillic letters and blanks
    // allowed): into a temporary file in the same directory, renamed over
    // `path` only once complete. A failed save leaves no new file and an older
    // file at `path` intact. Fails with caselift::Error carrying the writer's
    // or the file system's text. The model is not changed.
    void save(const std::filesystem::path& path) const;
};

// The display length of a cell's value: code points of a text, digits and
// sign of a whole number, the shortest round-trip form of a floating-point
// number (25.0, 0.1234, 1e-05, 1.5e+16), and 4 for a cell without a value.
std::size_t display_length(const CellValue& value);

} // namespace caselift::workbook

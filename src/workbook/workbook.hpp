// An in-memory workbook and its writer.
//
// Cells are addressed by row and column from 1. Each cell has a value and
// five style attributes (font, fill, alignment, number format, border) that
// are set independently of each other and of the value. A workbook has one
// sheet to begin with and may be given more; besides cells a sheet carries
// merges, sizes, a frozen pane, an autofilter, conditional formats and how
// it is printed, and the workbook carries defined names. The whole model is written to an .xlsx
// file in one piece by Workbook::save (libxlsxwriter).
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/export.h"

namespace caselift::workbook {

// The limits of the .xlsx format.
inline constexpr std::int64_t kMaxRows = 1'048'576;
inline constexpr std::int64_t kMaxColumns = 16'384;
inline constexpr std::size_t kMaxTextLength = 32'767;  // characters (code points)

// Numbers are stored in the file as IEEE doubles, so a whole number beyond
// 2^53 cannot be kept exactly; such numbers are refused rather than rounded.
inline constexpr std::int64_t kMaxExactInteger = std::int64_t{1} << 53;
// The format's upper bounds for a row height (points) and a column width.
inline constexpr double kMaxRowHeight = 409.0;
inline constexpr double kMaxColumnWidth = 255.0;

// The format's limits for a formula and for a defined name.
inline constexpr std::size_t kMaxFormulaLength = 8'192;  // characters (code points), "=" included
// libxlsxwriter keeps a defined name and what it refers to in buffers of 128
// bytes; a longer one would reach the file cut short.
inline constexpr std::size_t kMaxDefinedNameBytes = 127;

// A formula ("=D5-C5") with the result it was computed to when the workbook
// was made. The result is stored beside the formula, so a reader that does
// not calculate (or a viewer before it has) shows the number, and one that
// does can check it. A formula whose result no double holds (an overflow)
// goes without one, and a reader shows what it calculates. A sheet may hold
// hundreds of thousands of formulas: the text is kept in one block of its
// own, and a cell value is no bigger for it.
class CASELIFT_API Formula {
public:
    Formula(std::string_view text, double result) : Formula(text, std::optional<double>(result)) {}
    // Without a result.
    explicit Formula(std::string_view text) : Formula(text, std::optional<double>()) {}
    Formula(const Formula& other) : Formula(other.text(), other.result_) {}
    Formula& operator=(const Formula& other) {
        if (this != &other) *this = Formula(other);
        return *this;
    }
    Formula(Formula&&) noexcept = default;
    Formula& operator=(Formula&&) noexcept = default;
    ~Formula() = default;

    std::string_view text() const noexcept { return {text_.get(), size_}; }
    const char* c_str() const noexcept { return text_.get(); }  // ends in a zero byte
    const std::optional<double>& result() const noexcept { return result_; }
    friend bool operator==(const Formula& a, const Formula& b) noexcept {
        return a.text() == b.text() && a.result_ == b.result_;
    }

private:
    Formula(std::string_view text, std::optional<double> result)
        : text_(std::make_unique<char[]>(text.size() + 1)), size_(text.size()), result_(result) {
        std::copy(text.begin(), text.end(), text_.get());
    }

    std::unique_ptr<char[]> text_;
    std::size_t size_;
    std::optional<double> result_;
};

// none, text, whole number, floating-point number, formula
using CellValue = std::variant<std::monostate, std::string, std::int64_t, double, Formula>;

// A block of cells, corners included: rows first_row..last_row, columns
// first_col..last_col.
struct CASELIFT_API CellRange {
    std::int64_t first_row = 1, first_col = 1, last_row = 1, last_col = 1;
    friend bool operator==(const CellRange&, const CellRange&) = default;
};

// Colours are "RRGGBB" or "AARRGGBB" hexadecimal texts. The file always
// carries them as opaque colours: the alpha byte of an 8-digit colour is
// accepted and dropped (the writer stores alpha "FF").
struct CASELIFT_API Font {
    bool bold = false;
    std::optional<double> size;        // points; absent: the writer's default
    std::optional<std::string> color;  // "RRGGBB" or "AARRGGBB"
    friend bool operator==(const Font&, const Font&) = default;
};

// A solid pattern fill; foreground and background carry the same colour.
struct CASELIFT_API Fill {
    std::string color;  // "RRGGBB" or "AARRGGBB"
    friend bool operator==(const Fill&, const Fill&) = default;
};

struct CASELIFT_API Alignment {
    // "left", "center", "right" (also "general", "fill", "justify",
    // "centerContinuous", "distributed")
    std::optional<std::string> horizontal;
    // "top", "center", "bottom" (also "justify", "distributed")
    std::optional<std::string> vertical;
    std::optional<bool> wrap_text;
    friend bool operator==(const Alignment&, const Alignment&) = default;
};

// Lines around a cell; no colour. `style` is drawn on every side that does
// not name a style of its own. Styles: "thin", "medium", "thick", "double",
// "hair", "dotted", "dashed", "dashDot", "dashDotDot", "mediumDashed",
// "mediumDashDot", "mediumDashDotDot", "slantDashDot", and "none" for no line.
struct CASELIFT_API Border {
    std::string style = "thin";
    std::optional<std::string> left{}, right{}, top{}, bottom{};
    friend bool operator==(const Border&, const Border&) = default;
};

struct CASELIFT_API Style {
    std::optional<Font> font;
    std::optional<Fill> fill;
    std::optional<Alignment> alignment;
    std::optional<std::string> number_format;
    std::optional<Border> border;
    friend bool operator==(const Style&, const Style&) = default;
};

// A style laid over the cells of `range` wherever `formula` is true. The
// formula is written for the range's top-left cell; relative references move
// with each cell ("=ABS(F4)>=1" on F4:F9 tests F5 in row 5). The style may set
// the font's boldness and colour, the fill, the number format and the border
// (an office suite lays no other attribute over a cell).
struct CASELIFT_API ConditionalFormat {
    CellRange range;
    std::string formula;
    Style style;
    friend bool operator==(const ConditionalFormat&, const ConditionalFormat&) = default;
};

// Printing. Lengths on paper are in millimetres.
enum class Paper { A4, A3 };
enum class Orientation { Portrait, Landscape };
// The order of the pages of a sheet that is more than one page wide and
// tall: down the first pages' columns first, or along their rows first.
enum class PageOrder { DownThenOver, OverThenDown };

// Margins of the printed page; the header and the footer lie within the top
// and the bottom margin, this far from the paper's edge. The defaults are
// those of an office suite's new sheet.
struct CASELIFT_API Margins {
    double left = 17.78, right = 17.78, top = 19.05, bottom = 19.05;
    double header = 7.62, footer = 7.62;
    friend bool operator==(const Margins&, const Margins&) = default;
};

// How many pages across and down the printed sheet is shrunk to fit; 0 in
// one direction: as many as it takes.
struct CASELIFT_API FitToPages {
    int across = 1, down = 1;
    friend bool operator==(const FitToPages&, const FitToPages&) = default;
};

struct CASELIFT_API PageSetup {
    std::optional<Paper> paper;  // absent: the printer's own
    Orientation orientation = Orientation::Portrait;
    Margins margins;
    // Percent of the natural size, 10 to 400; ignored while fit_to is set.
    int scale = 100;
    // Shrinks the sheet to this many pages, which leaves no room for manual
    // page breaks: a sheet has either this or breaks.
    std::optional<FitToPages> fit_to;
    bool center_horizontally = false;
    bool center_vertically = false;
    PageOrder order = PageOrder::DownThenOver;
    friend bool operator==(const PageSetup&, const PageSetup&) = default;
};

// The text of a printed page's header or footer, in three parts. Within each,
// "&P" is the page number, "&N" the number of pages, "&A" the sheet's title,
// "&D" and "&T" the date and time of printing, "&F" the file's name, "&Z" its
// folder, and "&&" an ampersand; "&" stands for nothing else.
struct CASELIFT_API HeaderFooter {
    std::string left, center, right;
    friend bool operator==(const HeaderFooter&, const HeaderFooter&) = default;
};
// The format's limits: the text of a header or footer as written ("&L",
// "&C", "&R" before each part included), and manual breaks in one direction.
inline constexpr std::size_t kMaxHeaderFooterLength = 255;  // characters (code points)
inline constexpr std::size_t kMaxPageBreaks = 1023;

// A run of rows or columns, first..last.
struct CASELIFT_API Span {
    std::int64_t first = 1, last = 1;
    friend bool operator==(const Span&, const Span&) = default;
};

namespace detail {
struct SheetData;
struct WorkbookData;
}  // namespace detail

class CASELIFT_API Sheet {
public:
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;
    ~Sheet();

    // "Лист1" until set (a sheet added later: the title it was added with).
    // A title has 1 to 31 characters, none of []:*?/\, and does not begin or
    // end with an apostrophe; no two sheets of a workbook have titles that
    // differ only in letter case (Latin and Cyrillic), which a reader takes
    // for one sheet.
    const std::string& title() const noexcept;
    void set_title(std::string title);

    // Setters create the cell when needed and fail with caselift::Error on a
    // position below 1 or beyond the format's limits, or on a text longer
    // than the format allows. Each sets only its own attribute. A failing
    // setter leaves the sheet as it was.
    //
    // Values: a text must be UTF-8; a floating-point number must be finite;
    // a whole number must lie within +-2^53; a formula begins with "=", has
    // at most kMaxFormulaLength characters, no control character and a
    // finite result or none (its text is not parsed: a reader that calculates
    // finds a wrong one). Setting std::monostate clears
    // the value and keeps the cell with its style. An empty text is a text
    // (display length 0); the file shows it as an empty cell with its style.
    // Styles: colours, alignment names and border styles are checked when
    // set; a font size lies in (0, 409]; a number format is not empty.
    void set_value(std::int64_t row, std::int64_t col, CellValue value);
    void set_font(std::int64_t row, std::int64_t col, Font font);
    void set_fill(std::int64_t row, std::int64_t col, Fill fill);
    void set_alignment(std::int64_t row, std::int64_t col, Alignment alignment);
    void set_number_format(std::int64_t row, std::int64_t col, std::string format);
    void set_border(std::int64_t row, std::int64_t col, Border border);
    // Sets the value and the whole style at once; an attribute absent from
    // `style` is cleared. A new cell ends as set_value followed by the
    // attribute setters would leave it, but the cell is looked up once. The
    // same checks and failure texts as those setters.
    void set_cell(std::int64_t row, std::int64_t col, CellValue value, const Style& style);
    // Marks the cell as used without changing it.
    void touch(std::int64_t row, std::int64_t col);

    // Appends a row after the last used row (row 1 on an empty sheet), one
    // cell per value from column 1; returns its number. An empty list still
    // takes a row.
    std::int64_t append_row(const std::vector<CellValue>& values);

    // Reading back. A cell that was never created has no value and no style.
    bool has_cell(std::int64_t row, std::int64_t col) const;
    CellValue value(std::int64_t row, std::int64_t col) const;
    const Style& style(std::int64_t row, std::int64_t col) const;

    // Merges columns first_col..last_col of `row` (first_col < last_col).
    // No cell is created or changed. Merging the same range again changes
    // nothing; a range that overlaps another merged range fails.
    void merge(std::int64_t row, std::int64_t first_col, std::int64_t last_col);
    // The same for a block of several rows and one or more columns (at least
    // two cells). The merged cell shows the top-left cell's value; an office
    // suite draws its lines from the cells along its edges.
    void merge(const CellRange& range);
    struct Merge {
        std::int64_t row, first_col, last_col;
        std::int64_t rows = 1;  // row..row + rows - 1
        std::int64_t last_row() const noexcept { return row + rows - 1; }
        friend bool operator==(const Merge&, const Merge&) = default;
    };
    const std::vector<Merge>& merges() const noexcept;

    // Points, in (0, 409]; written as given.
    void set_row_height(std::int64_t row, double points);
    std::optional<double> row_height(std::int64_t row) const;
    const std::map<std::int64_t, double>& row_heights() const noexcept;

    // Width in the format's character units, as stored in <col width>, in
    // [0, 255]. A whole number reaches the file exactly; a fractional width
    // arrives as the nearest width the file can hold (a multiple of 1/7 of
    // a character, cut to 1/256): 12.5 arrives as 12.5703125.
    void set_column_width(std::int64_t col, double width);
    std::optional<double> column_width(std::int64_t col) const;
    const std::map<std::int64_t, double>& column_widths() const noexcept;

    // An autofilter (the drop-down lists of a header row) over `range`,
    // whose first row is the header. A later call replaces an earlier one.
    // No cell is created; the range counts toward the used range.
    void set_autofilter(const CellRange& range);
    std::optional<CellRange> autofilter() const noexcept;

    // Adds a conditional format; formats apply in the order added. The range
    // lies within the sheet, the formula is checked as a cell's formula and
    // the style's attributes as their setters check them; a font size or an
    // alignment is refused. No cell is created.
    void add_conditional_format(ConditionalFormat format);
    const std::vector<ConditionalFormat>& conditional_formats() const noexcept;

    // The top-left cell of the scrolling part; (1, 1) removes the freeze.
    // A later call replaces an earlier one. The cell is not created and does
    // not count toward the used range: a caller that addresses it touches it.
    void freeze(std::int64_t row, std::int64_t col);
    // The frozen cell, or absent when nothing is frozen.
    std::optional<std::pair<std::int64_t, std::int64_t>> frozen() const noexcept;

    // Printing. Each setter checks what it is given and fails with
    // caselift::Error, leaving the sheet as it was; a later call replaces an
    // earlier one. Nothing here creates a cell or counts toward the used
    // range.
    //
    // Page setup: margins are finite and not negative, the header and footer
    // margins above 0, and on a known paper the margins leave at least a
    // tenth of it in each direction; the scale lies in 10..400; fit_to holds
    // 0..32767 pages each way, not both 0, and is refused while the sheet has
    // manual page breaks.
    void set_page_setup(const PageSetup& setup);
    const PageSetup& page_setup() const noexcept;

    // The header and footer of every printed page: UTF-8 without control
    // characters, "&" only as above, and at most kMaxHeaderFooterLength
    // characters as written. Absent: none.
    void set_header(HeaderFooter text);
    void set_footer(HeaderFooter text);
    const std::optional<HeaderFooter>& header() const noexcept;
    const std::optional<HeaderFooter>& footer() const noexcept;

    // Rows printed at the top and columns printed at the left of every page
    // (first <= last, within the sheet). clear_print_titles removes both.
    void repeat_rows(const Span& rows);
    void repeat_columns(const Span& columns);
    void clear_print_titles() noexcept;
    const std::optional<Span>& repeated_rows() const noexcept;
    const std::optional<Span>& repeated_columns() const noexcept;

    // Manual page breaks: a new page begins at each row (column) listed, from
    // 2 to the sheet's last; at most kMaxPageBreaks. Kept in ascending order,
    // each once; an empty list removes them. Refused while fit_to is set.
    void set_row_breaks(std::vector<std::int64_t> rows);
    void set_column_breaks(std::vector<std::int64_t> columns);
    const std::vector<std::int64_t>& row_breaks() const noexcept;
    const std::vector<std::int64_t>& column_breaks() const noexcept;

    // Only this block is printed; absent: the used range.
    void set_print_area(const CellRange& range);
    const std::optional<CellRange>& print_area() const noexcept;

    // The used range: the highest row and column among the cells created,
    // merged or addressed (0 when there are none). Row heights and column
    // widths alone do not count.
    // An appended row with no values creates no cell and so does not count,
    // but the next append_row still goes below it.
    std::int64_t max_row() const noexcept;
    std::int64_t max_col() const noexcept;

private:
    friend class Workbook;
    explicit Sheet(const detail::WorkbookData* book);
    std::unique_ptr<detail::SheetData> data_;  // sheet_data.hpp
};

// A name that formulas may use for a cell, a range or a constant: `name`
// stands for `refers_to` ("='Сводка'!$B$1").
struct CASELIFT_API DefinedName {
    std::string name;
    std::string refers_to;
    friend bool operator==(const DefinedName&, const DefinedName&) = default;
};

class CASELIFT_API Workbook {
public:
    Workbook();
    ~Workbook();
    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;

    // The first sheet.
    Sheet& sheet() noexcept;
    const Sheet& sheet() const noexcept;

    // Adds a sheet titled `title` after the last one and returns it. Fails
    // with caselift::Error on a title that set_title refuses or that another
    // sheet has; the workbook is then as it was.
    Sheet& add_sheet(std::string title);
    // The sheets in their order; index 0 is sheet(). Fails beyond the last.
    std::size_t sheet_count() const noexcept;
    Sheet& sheet(std::size_t index);
    const Sheet& sheet(std::size_t index) const;

    // Defines a workbook-wide name. `name` begins with a letter, "_" or a
    // backslash and holds letters, digits, "_" and "."; it is not a cell reference
    // ("A1", "R1C1", "R", "C") and no other name differs from it only in
    // letter case. `refers_to` begins with "=" and is not parsed. Each has at
    // most kMaxDefinedNameBytes bytes.
    void define_name(std::string name, std::string refers_to);
    const std::vector<DefinedName>& defined_names() const noexcept;

    // Writes the whole workbook to `path` (UTF-8; Cyrillic letters and blanks
    // allowed): into a temporary file in the same directory, written only
    // through the handle that created it, checked to be a complete package,
    // flushed to the disk and only then renamed over `path`. A failed save
    // leaves no new file, no temporary file and an older file at `path` byte
    // for byte. An older file keeps its permission bits (and its owner where
    // the process may set it); a symbolic link at `path` is followed and
    // stays, also one that leads nowhere yet (the file it names is written).
    // A `path` naming a folder, a device, a pipe or a socket is refused. Fails with
    // caselift::Error whose Russian text gives the reason ("Недостаточно
    // места на диске", ...). The model is not changed.
    // A moved-from workbook may only be assigned to or destroyed.
    void save(const std::filesystem::path& path) const;

private:
    // Behind a pointer, so that the sheets, which check their titles against
    // each other, keep finding it when the workbook is moved.
    std::unique_ptr<detail::WorkbookData> data_;
};

// Removes the temporary files of saves in progress in this process. Only
// async-signal-safe calls: for a program's SIGINT/SIGTERM handler (or console
// control handler), which then ends the program. A save interrupted this way
// leaves the older file as it was.
CASELIFT_API void remove_unfinished_saves() noexcept;

// The letters of column `col` in a cell reference: 1 "A", 26 "Z", 27 "AA",
// 16384 "XFD". Fails with caselift::Error outside the sheet.
CASELIFT_API std::string column_letters(std::int64_t col);

// The display length of a cell's value: code points of a text, digits and
// sign of a whole number, the shortest round-trip form of a floating-point
// number (25.0, 0.1234, 1e-05, 1.5e+16) and of a formula's result, and 4 for
// a cell without a value.
CASELIFT_API std::size_t display_length(const CellValue& value);

// The text whose length display_length counts for a floating-point number:
// the shortest form that reads back as the same value, with a point and at
// least one decimal for magnitudes from 1e-4 to below 1e16, otherwise in
// exponent form with a signed exponent of at least two digits.
CASELIFT_API std::string number_text(double value);

}  // namespace caselift::workbook

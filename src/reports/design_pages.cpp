// The print layout of design documents: tables into pages with the main
// inscription. Everything is computed and checked before the first cell of
// the result is set; the result is a workbook in memory, saved by the caller.
#include "reports/design_pages.hpp"

#include "base/error.hpp"
#include "base/text.hpp"
#include "reports/design_pages_style.hpp"
#include "reports/report_texts.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

namespace caselift::reports::design {

namespace {

using workbook::Alignment;
using workbook::Border;
using workbook::CellRange;
using workbook::CellValue;
using workbook::Font;
using workbook::Sheet;
using workbook::Style;

// The paper, A3 landscape, and the frame of a design document's sheet: 20 mm
// from the left edge (for binding), 5 mm from the others. The frame is the
// page's printable area.
constexpr double kPaperWidth = 420.0, kPaperHeight = 297.0;  // mm
constexpr workbook::Margins kMargins{20.0, 5.0, 5.0, 5.0, 2.5, 2.5};

constexpr double kPointsPerMillimetre = 72.0 / 25.4;

// A column `w` wide (the format's width units) prints 5.548 pt per unit in
// LibreOffice (the default font's digit, Calibri or the metric-equal
// Carlito) and 7 pixels of 0.75 pt per unit, 5.25 pt, in Excel. Pages are
// computed with the wider, so they fit in both; in Excel a page prints about
// 5 % narrower than computed.
constexpr double kPointsPerWidthUnit = 5.55;
// What a page leaves unused of its frame, so that rounding (a width stored
// as a multiple of 1/256, a suite's own units) never makes it overflow.
constexpr double kWidthReserve = 0.02, kHeightReserve = 0.01;
// Both suites print a row height that is a whole number of pixels at 96 dpi.
constexpr double kRowStep = 0.75;
constexpr double kMaxFillerRow = 400.0;  // points; below the format's 409

// What a sheet gives a row or a column that was not sized.
constexpr double kDefaultRowHeight = 15.0;
constexpr double kDefaultColumnWidth = 8.43;

// The main inscription of a text document: 185 mm wide, rows of 5 mm.
// Columns, from its left edge (mm): the change table and the roles, then the
// document's part. A line of the inscription moves by up to kSnap onto a
// line of the table above it rather than cut a table column in two.
constexpr double kFormWidth = 185.0;
constexpr double kFormRow = 5.0;
constexpr double kSnap = 2.5;
constexpr double kChangeColumns[] = {0.0, 10.0, 20.0, 30.0, 40.0, 55.0, 65.0};
constexpr double kFullColumns[] = {135.0, 150.0, 165.0, 185.0};  // name | stage | sheet | sheets
constexpr double kShortColumns[] = {175.0, 185.0};               // code | sheet
constexpr int kRoleRows = 5;

double mm_to_points(double mm) { return mm * kPointsPerMillimetre; }

double quantised_height(double points) { return std::max(kRowStep, std::round(points / kRowStep) * kRowStep); }

// One cell of the inscription, in the form's own coordinates: columns x0..x1
// (mm from its left edge), rows r0..r1 (from its top).
struct Box {
    double x0, x1;
    int r0, r1;
    CellValue value;
    Style style;
};

// Lines of the inscription drawn as main lines besides its outline.
struct Form {
    int rows = 0;
    std::vector<Box> boxes;
    std::vector<double> main_columns;  // mm
    std::vector<int> main_rows;        // a row whose top is a main line
};

Style caption_style(double scale, double size = design_style::kCaptionSize, bool bold = false,
                    const char* horizontal = "center") {
    Style style;
    style.font = Font{bold, size / scale, std::nullopt};
    style.alignment = Alignment{std::string(horizontal), "center", true};
    return style;
}

// The change table: entries above its caption row, the first just above it.
void add_change_table(Form& form, const Document& document, int change_rows, double scale) {
    const auto add = [&](int row, const std::string_view(&texts)[6]) {
        for (int i = 0; i < 6; ++i)
            form.boxes.push_back(
                {kChangeColumns[i], kChangeColumns[i + 1], row, row, std::string(texts[i]), caption_style(scale)});
    };
    for (int k = 0; k < change_rows; ++k) {
        const int row = change_rows - 1 - k;
        if (k < static_cast<int>(document.changes.size())) {
            const Change& c = document.changes[static_cast<std::size_t>(k)];
            const std::string_view texts[6] = {c.number, c.count, c.sheet, c.document, c.signature, c.date};
            add(row, texts);
        } else {
            const std::string_view texts[6] = {};
            add(row, texts);
        }
    }
    const std::string_view captions[6] = {kChangeNumber,   kChangeCount,     kChangeSheet,
                                          kChangeDocument, kChangeSignature, kChangeDate};
    add(change_rows, captions);
}

// The first page's form: the change table, the roles below it, and at the
// right the code over the object and the document's name, the stage and the
// sheet numbers, the organisation.
Form full_form(const Document& d, int change_rows, std::int64_t page, std::int64_t pages, double scale) {
    Form form;
    const int c = change_rows;
    form.rows = c + 1 + kRoleRows;
    add_change_table(form, d, c, scale);
    const std::pair<std::string_view, const Signatory*> roles[kRoleRows] = {{kDeveloped, &d.developed},
                                                                            {kChecked, &d.checked},
                                                                            {{}, nullptr},
                                                                            {kNormControl, &d.norm_control},
                                                                            {kApproved, &d.approved}};
    for (int i = 0; i < kRoleRows; ++i) {
        const int row = c + 1 + i;
        const auto& [role, who] = roles[i];
        form.boxes.push_back(
            {0.0, 20.0, row, row, std::string(role), caption_style(scale, design_style::kCaptionSize, false, "left")});
        form.boxes.push_back({20.0, 40.0, row, row, who ? who->name : std::string(),
                              caption_style(scale, design_style::kCaptionSize, false, "left")});
        form.boxes.push_back({40.0, 55.0, row, row, std::string(), caption_style(scale)});
        form.boxes.push_back({55.0, 65.0, row, row, who ? who->date : std::string(), caption_style(scale)});
    }
    form.boxes.push_back({65.0, 185.0, 0, c, d.code, caption_style(scale, design_style::kCodeSize, true)});
    form.boxes.push_back({65.0, 135.0, c + 1, c + 2, d.object, caption_style(scale, design_style::kTextSize)});
    form.boxes.push_back({65.0, 135.0, c + 3, c + 5, d.name, caption_style(scale, design_style::kNameSize, true)});
    form.boxes.push_back({135.0, 150.0, c + 1, c + 1, std::string(kStage), caption_style(scale)});
    form.boxes.push_back({150.0, 165.0, c + 1, c + 1, std::string(kSheet), caption_style(scale)});
    form.boxes.push_back({165.0, 185.0, c + 1, c + 1, std::string(kSheets), caption_style(scale)});
    form.boxes.push_back({135.0, 150.0, c + 2, c + 2, d.stage, caption_style(scale, design_style::kTextSize)});
    form.boxes.push_back({150.0, 165.0, c + 2, c + 2, page, caption_style(scale, design_style::kTextSize)});
    form.boxes.push_back({165.0, 185.0, c + 2, c + 2, pages, caption_style(scale, design_style::kTextSize)});
    form.boxes.push_back({135.0, 185.0, c + 3, c + 5, d.organisation, caption_style(scale, design_style::kTextSize)});
    form.main_columns = {65.0, 135.0};
    form.main_rows = {c, c + 1};
    return form;
}

// Every other page's form: the change table, the code, the sheet number.
Form short_form(const Document& d, int change_rows, std::int64_t page, double scale) {
    Form form;
    const int c = change_rows;
    form.rows = c + 1;
    add_change_table(form, d, c, scale);
    form.boxes.push_back({65.0, 175.0, 0, c, d.code, caption_style(scale, design_style::kCodeSize, true)});
    form.boxes.push_back({175.0, 185.0, 0, 0, std::string(kSheet), caption_style(scale)});
    form.boxes.push_back({175.0, 185.0, 1, c, page, caption_style(scale, design_style::kTextSize)});
    form.main_columns = {65.0, 175.0};
    form.main_rows = {c};
    return form;
}

// A page across: the column groups it holds and the sheet's columns it is
// made of, from the first column right of the labels to the frame.
struct ColumnBand {
    std::int64_t first_group = 0, groups = 0;
    std::vector<double> bounds;        // points from the band's left edge; the last is the frame
    std::vector<std::int64_t> owners;  // per column of the sheet: the table's column, or 0 for none
    std::int64_t first_column = 0;     // the sheet's column of bounds[0]
};

// A page down: the table's rows it holds and the sheet's rows after them.
struct RowBand {
    std::int64_t first_row = 0, last_row = -1;  // of the table; empty when last_row < first_row
    std::vector<double> fillers;                // rows that carry the inscription to the page's foot
    int form_rows = 0;
    std::int64_t first_sheet_row = 0;  // of its first row
    std::int64_t form_sheet_row() const noexcept {
        return first_sheet_row + (last_row - first_row + 1) + static_cast<std::int64_t>(fillers.size());
    }
};

// One table as it is laid out.
struct Plan {
    const Table* table = nullptr;
    std::int64_t rows = 0, columns = 0;
    std::vector<double> widths;   // units, per column of the table
    std::vector<double> heights;  // points, per row of the table
    double label_width = 0.0;     // points
    std::vector<ColumnBand> across;
    std::vector<RowBand> down;
    std::vector<std::int64_t> row_of;                               // the sheet's row of each table row
    std::vector<std::pair<std::int64_t, std::int64_t>> columns_of;  // the sheet's columns of each table column
    std::int64_t first_page = 1;                                    // its number in the document
};

std::string table_name(const Table& table) { return in_quotes(table.sheet->title()); }

// The width on paper, points, of the printable frame less the reserve, at
// the sheet's own scale; likewise the height.
double page_width(double scale) {
    return mm_to_points(kPaperWidth - kMargins.left - kMargins.right) * (1.0 - kWidthReserve) / scale;
}
double page_height(double scale) {
    return mm_to_points(kPaperHeight - kMargins.top - kMargins.bottom) * (1.0 - kHeightReserve) / scale;
}

void check_table(const Table& table) {
    const Sheet& s = *table.sheet;
    const std::string name = table_name(table);
    if (s.max_row() == 0 || s.max_col() == 0) throw Error("Таблица " + name + " пуста");
    if (table.header_rows < 0 || table.header_rows > s.max_row())
        throw Error("Таблица " + name + ": строк заголовка " + std::to_string(table.header_rows) + ", а строк в ней " +
                    std::to_string(s.max_row()));
    if (table.label_columns < 0 || table.label_columns > s.max_col())
        throw Error("Таблица " + name + ": столбцов подписей " + std::to_string(table.label_columns) +
                    ", а столбцов в ней " + std::to_string(s.max_col()));
    if (table.group_columns < 1 || (s.max_col() - table.label_columns) % table.group_columns != 0)
        throw Error("Таблица " + name + ": " + std::to_string(s.max_col() - table.label_columns) +
                    " столбцов правее подписей не делятся на группы по " + std::to_string(table.group_columns));
    if (!s.conditional_formats().empty())
        throw Error("Таблица " + name + " содержит условное форматирование, которое не переносится на страницы");
    for (std::int64_t r = 1; r <= s.max_row(); ++r)
        for (std::int64_t c = 1; c <= s.max_col(); ++c)
            if (std::holds_alternative<workbook::Formula>(s.value(r, c)))
                throw Error("Таблица " + name + " содержит формулу (строка " + std::to_string(r) + ", столбец " +
                            std::to_string(c) + "): ссылки формул не переносятся на страницы, нужны значения");
}

// The group of a table column (0 for the labels).
std::int64_t group_of(const Table& table, std::int64_t col) {
    return col <= table.label_columns ? 0 : (col - table.label_columns - 1) / table.group_columns + 1;
}

// Pages across: whole groups, as many as the page takes; each band ends at
// the frame, the lines of its inscriptions among its columns.
// `first_lines` are the inscription's lines on the first page across,
// `lines` on the others.
void plan_columns(Plan& plan, const std::vector<double>& first_lines, const std::vector<double>& other_lines,
                  double scale) {
    const Table& table = *plan.table;
    const double points_per_unit = kPointsPerWidthUnit;
    const double room = page_width(scale) - plan.label_width;
    const double form_width = mm_to_points(kFormWidth) / scale;
    const std::string name = table_name(table);
    if (room < form_width)
        throw Error("Таблица " + name + ": столбцы подписей шириной " +
                    std::to_string(static_cast<int>(std::lround(plan.label_width * scale / kPointsPerMillimetre))) +
                    " мм не оставляют места для основной надписи");
    const std::int64_t group_count = (plan.columns - table.label_columns) / table.group_columns;
    const auto group_width = [&](std::int64_t g) {
        double w = 0.0;
        for (std::int64_t i = 0; i < table.group_columns; ++i)
            w += plan.widths[static_cast<std::size_t>(table.label_columns + (g - 1) * table.group_columns + i)] *
                 points_per_unit;
        return w;
    };
    // Room for a column of at least 1 mm to reach the frame.
    const double least_rest = mm_to_points(1.0) / scale;
    std::int64_t g = 1;
    do {
        ColumnBand band;
        band.first_group = g;
        double used = 0.0;
        while (g <= group_count && used + group_width(g) + least_rest <= room) {
            used += group_width(g);
            ++g;
            ++band.groups;
        }
        if (g <= group_count && band.groups == 0)
            throw Error("Таблица " + name + ": группа столбцов " + std::to_string(g) +
                        " шире страницы, оставшейся правее столбцов подписей");
        // The table's own lines, then the frame.
        std::vector<double> lines{0.0};
        std::vector<std::int64_t> line_owner;  // the table column right of each line
        for (std::int64_t i = 0; i < band.groups * table.group_columns; ++i) {
            const std::int64_t col = table.label_columns + (band.first_group - 1) * table.group_columns + i + 1;
            line_owner.push_back(col);
            lines.push_back(lines.back() + plan.widths[static_cast<std::size_t>(col - 1)] * points_per_unit);
        }
        line_owner.push_back(0);
        lines.push_back(room);
        // The inscription's lines, right-aligned to the frame; each that
        // falls near a table line takes that line instead.
        std::vector<double> bounds = lines;
        for (const double x : plan.across.empty() ? first_lines : other_lines) {
            const double at = room - form_width + mm_to_points(x) / scale;
            const auto nearest = std::min_element(
                lines.begin(), lines.end(), [&](double a, double b) { return std::fabs(a - at) < std::fabs(b - at); });
            if (std::fabs(*nearest - at) > mm_to_points(kSnap) / scale) bounds.push_back(at);
        }
        // A column of the sheet is at most kMaxColumnWidth wide: the part
        // that reaches the frame is cut into pieces where it would be wider.
        const double widest = (workbook::kMaxColumnWidth - 5.0) * points_per_unit;
        const double rest_from = lines[lines.size() - 2];
        const double pieces = std::ceil((room - rest_from) / widest);
        for (double k = 1.0; k < pieces; k += 1.0) bounds.push_back(rest_from + (room - rest_from) * k / pieces);
        std::sort(bounds.begin(), bounds.end());
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            const double middle = (bounds[i] + bounds[i + 1]) / 2.0;
            const auto at = std::upper_bound(lines.begin(), lines.end(), middle) - lines.begin() - 1;
            band.owners.push_back(line_owner[static_cast<std::size_t>(at)]);
        }
        band.bounds = std::move(bounds);
        plan.across.push_back(std::move(band));
    } while (g <= group_count);
}

// Pages down: whole rows below the header, as many as leave room for the
// page's inscription.
void plan_rows(Plan& plan, int first_form_rows, int other_form_rows, double scale) {
    const Table& table = *plan.table;
    const double height = page_height(scale);
    const double form_row = quantised_height(mm_to_points(kFormRow) / scale);
    double header = 0.0;
    for (std::int64_t r = 0; r < table.header_rows; ++r) header += plan.heights[static_cast<std::size_t>(r)];
    std::int64_t r = table.header_rows + 1;
    do {
        RowBand band;
        band.form_rows = plan.down.empty() ? first_form_rows : other_form_rows;
        const double room = height - header - band.form_rows * form_row;
        band.first_row = r;
        double used = 0.0;
        while (r <= plan.rows && used + plan.heights[static_cast<std::size_t>(r - 1)] <= room) {
            used += plan.heights[static_cast<std::size_t>(r - 1)];
            ++r;
        }
        band.last_row = r - 1;
        if (r <= plan.rows && band.last_row < band.first_row)
            throw Error("Таблица " + table_name(table) + ": строка " + std::to_string(r) +
                        " не помещается на страницу под строками заголовка и основной надписью");
        for (double rest = std::floor((room - used) / kRowStep) * kRowStep; rest >= kRowStep;) {
            const double filler = std::min(rest, kMaxFillerRow);
            band.fillers.push_back(filler);
            rest -= filler;
        }
        plan.down.push_back(std::move(band));
    } while (r <= plan.rows);
}

// Where every table row and column goes on the sheet.
void place(Plan& plan) {
    const Table& table = *plan.table;
    plan.row_of.assign(static_cast<std::size_t>(plan.rows + 1), 0);
    std::int64_t row = 1;
    for (std::int64_t r = 1; r <= table.header_rows; ++r) plan.row_of[static_cast<std::size_t>(r)] = row++;
    for (RowBand& band : plan.down) {
        band.first_sheet_row = row;
        for (std::int64_t r = band.first_row; r <= band.last_row; ++r) plan.row_of[static_cast<std::size_t>(r)] = row++;
        row += static_cast<std::int64_t>(band.fillers.size()) + band.form_rows;
    }
    plan.columns_of.assign(static_cast<std::size_t>(plan.columns + 1), {0, 0});
    std::int64_t col = 1;
    for (std::int64_t c = 1; c <= table.label_columns; ++c)
        plan.columns_of[static_cast<std::size_t>(c)] = {col, col}, ++col;
    for (ColumnBand& band : plan.across) {
        band.first_column = col;
        for (std::size_t i = 0; i < band.owners.size(); ++i, ++col) {
            auto& span = plan.columns_of[static_cast<std::size_t>(band.owners[i])];
            if (band.owners[i] == 0) continue;
            if (span.first == 0) span.first = col;
            span.second = col;
        }
    }
}

// Merges must stay within one group and one page down.
void check_merges(const Plan& plan) {
    const Table& table = *plan.table;
    const auto band_of = [&](std::int64_t r) -> std::int64_t {
        if (r <= table.header_rows) return -1;
        for (std::size_t i = 0; i < plan.down.size(); ++i)
            if (r <= plan.down[i].last_row) return static_cast<std::int64_t>(i);
        return static_cast<std::int64_t>(plan.down.size());
    };
    for (const Sheet::Merge& m : table.sheet->merges()) {
        if (group_of(table, m.first_col) != group_of(table, m.last_col) || band_of(m.row) != band_of(m.last_row()))
            throw Error("Таблица " + table_name(table) + ": объединение ячеек (строка " + std::to_string(m.row) +
                        ", столбцы " + std::to_string(m.first_col) + "–" + std::to_string(m.last_col) +
                        ") пересекает границу группы столбцов или страницы");
    }
}

std::string line(bool main) { return std::string(main ? design_style::kMainLine : design_style::kThinLine); }

// Writes a form at the sheet's row `top` into the band's columns.
void write_form(Sheet& out, const Form& form, const ColumnBand& band, double room, double scale, std::int64_t top) {
    const double form_width = mm_to_points(kFormWidth) / scale;
    const auto column_at = [&](double x_mm) {
        const double at = room - form_width + mm_to_points(x_mm) / scale;
        const auto nearest = std::min_element(band.bounds.begin(), band.bounds.end(), [&](double a, double b) {
            return std::fabs(a - at) < std::fabs(b - at);
        });
        return band.first_column + (nearest - band.bounds.begin());
    };
    const auto is_main_column = [&](double x) {
        return x == 0.0 || x == kFormWidth ||
               std::find(form.main_columns.begin(), form.main_columns.end(), x) != form.main_columns.end();
    };
    const auto is_main_row = [&](int r) {
        return r == 0 || r == form.rows ||
               std::find(form.main_rows.begin(), form.main_rows.end(), r) != form.main_rows.end();
    };
    for (const Box& box : form.boxes) {
        const std::int64_t first_col = column_at(box.x0), last_col = column_at(box.x1) - 1;
        const std::int64_t first_row = top + box.r0, last_row = top + box.r1;
        for (std::int64_t r = first_row; r <= last_row; ++r)
            for (std::int64_t c = first_col; c <= last_col; ++c) {
                Style style = box.style;
                Border border{std::string(design_style::kNoLine)};
                if (c == first_col) border.left = line(is_main_column(box.x0));
                if (c == last_col) border.right = line(is_main_column(box.x1));
                if (r == first_row) border.top = line(is_main_row(box.r0));
                if (r == last_row) border.bottom = line(is_main_row(box.r1 + 1));
                style.border = std::move(border);
                out.set_cell(r, c, r == first_row && c == first_col ? box.value : CellValue{}, style);
            }
        if (first_row != last_row || first_col != last_col)
            out.merge(CellRange{first_row, first_col, last_row, last_col});
    }
}

// Adds a frame line on one side of a cell, keeping its style.
enum class Side { Left, Right, Top, Bottom };
void frame(Sheet& out, std::int64_t row, std::int64_t col, Side side) {
    Border border = out.style(row, col).border.value_or(Border{std::string(design_style::kNoLine)});
    std::optional<std::string>* sides[] = {&border.left, &border.right, &border.top, &border.bottom};
    *sides[static_cast<int>(side)] = std::string(design_style::kMainLine);
    out.set_border(row, col, std::move(border));
}

void write_table(Sheet& out, const Plan& plan, const Document& document, int change_rows, std::int64_t pages,
                 double scale) {
    const Table& table = *plan.table;
    const Sheet& in = *table.sheet;
    const double room = page_width(scale) - plan.label_width;

    workbook::PageSetup setup;
    setup.paper = workbook::Paper::A3;
    setup.orientation = workbook::Orientation::Landscape;
    setup.margins = kMargins;
    setup.scale = static_cast<int>(std::lround(scale * 100.0));
    setup.order = workbook::PageOrder::DownThenOver;
    out.set_page_setup(setup);

    // Sizes.
    for (std::int64_t c = 1; c <= table.label_columns; ++c)
        out.set_column_width(c, plan.widths[static_cast<std::size_t>(c - 1)]);
    for (const ColumnBand& band : plan.across)
        for (std::size_t i = 0; i + 1 < band.bounds.size(); ++i)
            out.set_column_width(band.first_column + static_cast<std::int64_t>(i),
                                 (band.bounds[i + 1] - band.bounds[i]) / kPointsPerWidthUnit);
    const double form_row = quantised_height(mm_to_points(kFormRow) / scale);
    for (std::int64_t r = 1; r <= plan.rows; ++r)
        out.set_row_height(plan.row_of[static_cast<std::size_t>(r)], plan.heights[static_cast<std::size_t>(r - 1)]);
    for (const RowBand& band : plan.down) {
        std::int64_t row = band.first_sheet_row + (band.last_row - band.first_row + 1);
        for (const double filler : band.fillers) out.set_row_height(row++, filler);
        for (int i = 0; i < band.form_rows; ++i) out.set_row_height(row++, form_row);
    }

    // The table's cells, each across the sheet's columns its column became.
    std::set<std::pair<std::int64_t, std::int64_t>> merged;
    for (const Sheet::Merge& m : in.merges()) {
        for (std::int64_t r = m.row; r <= m.last_row(); ++r)
            for (std::int64_t c = m.first_col; c <= m.last_col; ++c) merged.emplace(r, c);
        out.merge(CellRange{plan.row_of[static_cast<std::size_t>(m.row)],
                            plan.columns_of[static_cast<std::size_t>(m.first_col)].first,
                            plan.row_of[static_cast<std::size_t>(m.last_row())],
                            plan.columns_of[static_cast<std::size_t>(m.last_col)].second});
    }
    for (std::int64_t r = 1; r <= plan.rows; ++r) {
        const std::int64_t row = plan.row_of[static_cast<std::size_t>(r)];
        for (std::int64_t c = 1; c <= plan.columns; ++c) {
            if (!in.has_cell(r, c)) continue;
            const auto [first, last] = plan.columns_of[static_cast<std::size_t>(c)];
            const Style& style = in.style(r, c);
            out.set_cell(row, first, in.value(r, c), style);
            for (std::int64_t col = first + 1; col <= last; ++col) out.set_cell(row, col, CellValue{}, style);
            if (last > first && !merged.contains({r, c})) out.merge(row, first, last);
        }
    }

    // The inscriptions, page by page, down then over.
    const std::int64_t down = static_cast<std::int64_t>(plan.down.size());
    for (std::size_t j = 0; j < plan.across.size(); ++j)
        for (std::size_t i = 0; i < plan.down.size(); ++i) {
            const std::int64_t page =
                plan.first_page + static_cast<std::int64_t>(j) * down + static_cast<std::int64_t>(i);
            const Form form = page == 1 ? full_form(document, change_rows, page, pages, scale)
                                        : short_form(document, change_rows, page, scale);
            const RowBand& band = plan.down[i];
            write_form(out, form, plan.across[j], room, scale, band.form_sheet_row() + band.form_rows - form.rows);
        }

    // The frame round every page.
    const std::int64_t last_row = plan.down.back().form_sheet_row() + plan.down.back().form_rows - 1;
    const std::int64_t last_col =
        plan.across.back().first_column + static_cast<std::int64_t>(plan.across.back().owners.size()) - 1;
    // Label columns and header rows are printed on every page; without them
    // each page's own first column and row carry the frame.
    for (std::int64_t r = 1; r <= last_row; ++r) {
        if (table.label_columns > 0) frame(out, r, 1, Side::Left);
        for (const ColumnBand& band : plan.across) {
            if (table.label_columns == 0) frame(out, r, band.first_column, Side::Left);
            frame(out, r, band.first_column + static_cast<std::int64_t>(band.owners.size()) - 1, Side::Right);
        }
    }
    for (std::int64_t c = 1; c <= last_col; ++c) {
        if (table.header_rows > 0) frame(out, 1, c, Side::Top);
        for (const RowBand& band : plan.down) {
            if (table.header_rows == 0) frame(out, band.first_sheet_row, c, Side::Top);
            frame(out, band.form_sheet_row() + band.form_rows - 1, c, Side::Bottom);
        }
    }

    // Printing: the header rows and labels on every page, a break before
    // every page, nothing beyond the frame.
    if (table.header_rows > 0) out.repeat_rows({1, table.header_rows});
    if (table.label_columns > 0) out.repeat_columns({1, table.label_columns});
    std::vector<std::int64_t> row_breaks, column_breaks;
    for (std::size_t i = 1; i < plan.down.size(); ++i) row_breaks.push_back(plan.down[i].first_sheet_row);
    for (std::size_t j = 1; j < plan.across.size(); ++j) column_breaks.push_back(plan.across[j].first_column);
    out.set_row_breaks(std::move(row_breaks));
    out.set_column_breaks(std::move(column_breaks));
    out.set_print_area({1, 1, last_row, last_col});
    out.freeze(table.header_rows + 1, table.label_columns + 1);
}

}  // namespace

workbook::Workbook lay_out_pages(const Document& document, const std::vector<Table>& tables, const PageFormat& format) {
    if (tables.empty()) throw Error("Нет таблиц для печати");
    if (format.scale < 10 || format.scale > 400)
        throw Error("Неверный масштаб печати: " + std::to_string(format.scale) + " % (допустимо от 10 до 400)");
    const double scale = format.scale / 100.0;
    const int change_rows = std::max(kChangeRows, static_cast<int>(document.changes.size()));
    const int full_rows = change_rows + 1 + kRoleRows, short_rows = change_rows + 1;

    std::vector<double> full_lines, short_lines;
    for (const double x : kChangeColumns) full_lines.push_back(x), short_lines.push_back(x);
    for (const double x : kFullColumns) full_lines.push_back(x);
    for (const double x : kShortColumns) short_lines.push_back(x);
    std::vector<double> both_lines = short_lines;
    both_lines.insert(both_lines.end(), full_lines.begin(), full_lines.end());
    std::sort(both_lines.begin(), both_lines.end());
    both_lines.erase(std::unique(both_lines.begin(), both_lines.end()), both_lines.end());

    std::vector<Plan> plans;
    std::int64_t pages = 0;
    for (const Table& table : tables) {
        if (table.sheet == nullptr) throw Error("Таблица для печати не задана");
        try {
            check_table(table);
            Plan plan;
            plan.table = &table;
            plan.rows = table.sheet->max_row();
            plan.columns = table.sheet->max_col();
            for (std::int64_t c = 1; c <= plan.columns; ++c)
                plan.widths.push_back(table.sheet->column_width(c).value_or(kDefaultColumnWidth));
            for (std::int64_t r = 1; r <= plan.rows; ++r)
                plan.heights.push_back(quantised_height(table.sheet->row_height(r).value_or(kDefaultRowHeight)));
            for (std::int64_t c = 0; c < table.label_columns; ++c)
                plan.label_width += plan.widths[static_cast<std::size_t>(c)] * kPointsPerWidthUnit;
            const bool first = plans.empty();
            // The first page across carries the full form only in the first
            // table; all pages carry the short one.
            plan_columns(plan, first ? both_lines : short_lines, short_lines, scale);
            plan_rows(plan, first ? full_rows : short_rows, short_rows, scale);
            if (plan.across.size() > workbook::kMaxPageBreaks + 1 || plan.down.size() > workbook::kMaxPageBreaks + 1)
                throw Error("Таблица " + table_name(table) + " не помещается в " +
                            std::to_string(workbook::kMaxPageBreaks + 1) + " страниц в одном направлении");
            place(plan);
            check_merges(plan);
            plan.first_page = pages + 1;
            pages += static_cast<std::int64_t>(plan.across.size() * plan.down.size());
            plans.push_back(std::move(plan));
        } catch (...) {
            rethrow_with_prefix("Не удалось разместить таблицу на страницах: ");
        }
    }

    workbook::Workbook out;
    for (std::size_t t = 0; t < plans.size(); ++t) {
        Sheet& sheet = t == 0 ? out.sheet() : out.add_sheet(plans[t].table->sheet->title());
        if (t == 0) sheet.set_title(plans[t].table->sheet->title());
        write_table(sheet, plans[t], document, change_rows, pages, scale);
    }
    return out;
}

}  // namespace caselift::reports::design

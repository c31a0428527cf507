// Writing the model to an .xlsx file through libxlsxwriter.
//
// The writer runs in libxlsxwriter's constant-memory mode: rows go out in
// order and the library holds one row at a time, so saving costs little on
// top of the model. Texts are stored inline. The file is written into a
// temporary file beside the target, only through the stream that file was
// created with, flushed to the disk and renamed over the target only when
// complete. The library (built from third_party/libxlsxwriter) checks every
// write it makes and keeps the system's reason of a failure, writes each
// number in its shortest exact form in every locale and hands its own
// messages to us instead of the console.
#include "workbook/workbook.hpp"

#include "base/error.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "workbook/ooxml_text.hpp"
#include "workbook/replace_file.hpp"
#include "workbook/sheet_data.hpp"
#include "workbook/style_values.hpp"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <xlsxwriter.h>

namespace caselift::workbook {

namespace fs = std::filesystem;
using detail::Cell;
using detail::SheetData;

namespace {

// The writer's failure codes in the program's words. Its own texts are
// English and are never shown.
std::string writer_error_text(lxw_error err) {
    switch (err) {
    case LXW_NO_ERROR: return "нет ошибки";
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return "Недостаточно памяти";
    case LXW_ERROR_CREATING_XLSX_FILE: return "Не удалось создать файл книги";
    case LXW_ERROR_CREATING_TMPFILE: return "Не удалось создать временный файл";
    case LXW_ERROR_READING_TMPFILE: return "Не удалось прочитать временный файл";
    case LXW_ERROR_ZIP_FILE_OPERATION: return "Не удалось записать архив книги";
    case LXW_ERROR_ZIP_PARAMETER_ERROR: return "Внутренняя ошибка архива книги (неверный параметр)";
    case LXW_ERROR_ZIP_BAD_ZIP_FILE: return "Книга слишком велика для архива";
    case LXW_ERROR_ZIP_INTERNAL_ERROR: return "Внутренняя ошибка архива книги";
    case LXW_ERROR_ZIP_FILE_ADD: return "Не удалось добавить часть в архив книги";
    case LXW_ERROR_ZIP_CLOSE: return "Не удалось завершить архив книги";
    case LXW_ERROR_FEATURE_NOT_SUPPORTED: return "Возможность не поддерживается";
    case LXW_ERROR_NULL_PARAMETER_IGNORED: return "Не передано значение";
    case LXW_ERROR_PARAMETER_VALIDATION: return "Недопустимый параметр";
    case LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED: return "Название листа длиннее 31 символа";
    case LXW_ERROR_INVALID_SHEETNAME_CHARACTER: return "Название листа содержит недопустимый символ";
    case LXW_ERROR_SHEETNAME_START_END_APOSTROPHE: return "Название листа начинается или заканчивается апострофом";
    case LXW_ERROR_SHEETNAME_ALREADY_USED: return "Лист с таким названием уже есть";
    case LXW_ERROR_32_STRING_LENGTH_EXCEEDED: return "Текст длиннее 32 символов";
    case LXW_ERROR_128_STRING_LENGTH_EXCEEDED: return "Текст длиннее 128 символов";
    case LXW_ERROR_255_STRING_LENGTH_EXCEEDED: return "Текст длиннее 255 символов";
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED: return "Текст длиннее 32767 символов";
    case LXW_ERROR_SHARED_STRING_INDEX_NOT_FOUND: return "Внутренняя ошибка таблицы строк";
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE: return "Номер строки или столбца вне пределов листа";
    case LXW_ERROR_WORKSHEET_MAX_URL_LENGTH_EXCEEDED: return "Ссылка длиннее допустимого";
    case LXW_ERROR_WORKSHEET_MAX_NUMBER_URLS_EXCEEDED: return "Слишком много ссылок на листе";
    case LXW_ERROR_IMAGE_DIMENSIONS: return "Не удалось определить размеры изображения";
    default: return "Ошибка библиотеки записи книг (код " + std::to_string(static_cast<int>(err)) + ")";
    }
}

// Failures that come from the file system; the system's reason follows.
bool is_file_error(lxw_error err) {
    switch (err) {
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE: return true;
    default: return false;
    }
}

void check(lxw_error err, std::string_view what) {
    if (err != LXW_NO_ERROR) throw Error(std::string(what) + ": " + writer_error_text(err));
}

// libxlsxwriter turns a width into whole pixels of a font whose digit is 7
// pixels wide: (w*7 + 0.5) cut to an integer plus 5 pixels of padding for
// w >= 1, (w*12 + 0.5) cut for w < 1; it then writes pixels/7 cut to 1/256.
// So the file can hold only the widths floor(p*256/7)/256 for whole p. Pick
// the p whose width is nearest the one wanted and hand over the width that
// the library turns into exactly p.
double stored_width(int pixels) { return std::floor(pixels * 256.0 / 7.0) / 256.0; }

double writer_width(double wanted) {
    constexpr int kMaxPixels = 1791;  // pixels*256/7 must fit in 16 bits
    const int guess = static_cast<int>(std::lround(wanted * 7.0));
    int best = 0;
    double best_gap = wanted;  // p = 0 stores 0
    for (int p = std::max(guess - 2, 1); p <= std::min(guess + 2, kMaxPixels); ++p) {
        const double gap = std::fabs(stored_width(p) - wanted);
        if (gap < best_gap) {
            best = p;
            best_gap = gap;
        }
    }
    if (best == 0) return 0.0;
    if (best < 12) return best / 12.0;
    return (best - 5) / 7.0;
}

// Owns an open libxlsxwriter workbook until it is closed.
class OpenWorkbook {
public:
    // The package goes into `out`; `tmpdir` is where the library keeps its
    // scratch files.
    OpenWorkbook(const fs::path& file, std::FILE* out, const fs::path& tmpdir) {
        // The library's own English lines never reach the user: every
        // failure comes back as a code, which the save reports in Russian.
        static const bool quiet = (lxw_set_message_hook([](const char*, void*) {}, nullptr), true);
        (void)quiet;
        const std::string name = utf8_of(file);
        std::string scratch = utf8_of(tmpdir);
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = scratch.data();
        options.use_zip64 = LXW_FALSE;
        options.output_stream = out;
        wb_ = workbook_new_opt(name.c_str(), &options);
        if (wb_ == nullptr)
            throw Error("Не удалось создать книгу: недостаточно памяти или нет места для временных файлов");
    }
    ~OpenWorkbook() { lxw_workbook_free(wb_); }
    OpenWorkbook(const OpenWorkbook&) = delete;
    OpenWorkbook& operator=(const OpenWorkbook&) = delete;

    lxw_workbook* get() const noexcept { return wb_; }

    // Assembles the package; the workbook is released whatever the result.
    // A file error leaves its reason in errno.
    lxw_error close() {
        lxw_workbook* wb = wb_;
        wb_ = nullptr;
        return workbook_close(wb);
    }

private:
    lxw_workbook* wb_ = nullptr;
};

lxw_color_t writer_colour(const std::string& colour) {
    const std::uint32_t rgb = detail::colour_rgb(colour).value();
    // 0 means "no colour" to libxlsxwriter; black has a code of its own.
    return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : static_cast<lxw_color_t>(rgb);
}

void set_border(lxw_format* f, const Border& border) {
    const auto code = [&](const std::optional<std::string>& side) {
        return detail::border_code(side.value_or(border.style)).value();
    };
    format_set_left(f, code(border.left));
    format_set_right(f, code(border.right));
    format_set_top(f, code(border.top));
    format_set_bottom(f, code(border.bottom));
}

// One lxw_format per style that a written cell uses, made on first use.
class Formats {
public:
    Formats(lxw_workbook* wb, const SheetData& data) : wb_(wb), data_(data), made_(data.styles.size(), nullptr) {}

    lxw_format* get(std::uint32_t style) {
        if (style == detail::kNoStyle) return nullptr;
        if (made_[style] == nullptr) made_[style] = make(data_.styles[style]);
        return made_[style];
    }

private:
    lxw_format* make(const Style& style) {
        lxw_format* f = workbook_add_format(wb_);
        if (f == nullptr) throw Error("Не удалось создать формат ячейки: недостаточно памяти");
        if (style.font) {
            if (style.font->bold) format_set_bold(f);
            if (style.font->size) format_set_font_size(f, *style.font->size);
            if (style.font->color) format_set_font_color(f, writer_colour(*style.font->color));
        }
        if (style.fill) {
            const lxw_color_t colour = writer_colour(style.fill->color);
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_fg_color(f, colour);
            format_set_bg_color(f, colour);
        }
        if (style.alignment) {
            if (style.alignment->horizontal)
                format_set_align(f, detail::horizontal_code(*style.alignment->horizontal).value());
            if (style.alignment->vertical)
                format_set_align(f, detail::vertical_code(*style.alignment->vertical).value());
            if (style.alignment->wrap_text.value_or(false)) format_set_text_wrap(f);
        }
        if (style.number_format) format_set_num_format(f, style.number_format->c_str());
        if (style.border) set_border(f, *style.border);
        return f;
    }

    lxw_workbook* wb_;
    const SheetData& data_;
    std::vector<lxw_format*> made_;
};

std::string cell_name(std::int64_t row, std::int64_t col) {
    return "строка " + std::to_string(row) + ", столбец " + std::to_string(col);
}

void write_cell(lxw_worksheet* ws, const SheetData& data, Formats& formats, std::int64_t row, std::int64_t col,
                const Cell& cell) {
    const auto r = static_cast<lxw_row_t>(row - 1);
    const auto c = static_cast<lxw_col_t>(col - 1);
    lxw_format* format = formats.get(cell.style);
    lxw_error err = LXW_NO_ERROR;
    switch (cell.kind) {
    case Cell::Kind::Text: {
        // Always a string cell, never a formula: "=SUM(A1)" stays text. An
        // empty text becomes a blank cell that keeps its style. Control
        // characters and literal "_xHHHH_" groups are escaped here, so the
        // text reads back as it was.
        const std::string& text = data.texts[cell.index];
        if (detail::text_needs_escaping(text))
            err = worksheet_write_string(ws, r, c, detail::escape_text(text).c_str(), format);
        else
            err = worksheet_write_string(ws, r, c, text.c_str(), format);
        break;
    }
    case Cell::Kind::Whole: err = worksheet_write_number(ws, r, c, static_cast<double>(cell.whole), format); break;
    case Cell::Kind::Number: err = worksheet_write_number(ws, r, c, cell.number, format); break;
    case Cell::Kind::Formula: {
        // The writer leaves a formula whose result is no number without one.
        const Formula& formula = data.formulas[cell.index];
        err = worksheet_write_formula_num(ws, r, c, formula.c_str(), format, formula.result().value_or(NAN));
        break;
    }
    case Cell::Kind::None:
        if (format != nullptr) err = worksheet_write_blank(ws, r, c, format);
        break;
    }
    // The text is built only for a failure: this runs for every cell.
    if (err != LXW_NO_ERROR) check(err, "Не удалось записать ячейку (" + cell_name(row, col) + ")");
}

// The format a conditional format lays over its cells. An office suite
// shows a conditional fill by its background colour.
lxw_format* conditional_style(lxw_workbook* wb, const Style& style) {
    lxw_format* f = workbook_add_format(wb);
    if (f == nullptr) throw Error("Не удалось создать условный формат: недостаточно памяти");
    if (style.font) {
        if (style.font->bold) format_set_bold(f);
        if (style.font->color) format_set_font_color(f, writer_colour(*style.font->color));
    }
    if (style.fill) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, writer_colour(style.fill->color));
    }
    if (style.number_format) format_set_num_format(f, style.number_format->c_str());
    if (style.border) set_border(f, *style.border);
    return f;
}

// The autofilter and the conditional formats of a sheet. Both are kept by
// the writer apart from the rows, so they may go before the cells.
void write_ranges(lxw_workbook* wb, lxw_worksheet* ws, const SheetData& data) {
    if (const auto& range = data.autofilter)
        check(worksheet_autofilter(
                  ws, static_cast<lxw_row_t>(range->first_row - 1), static_cast<lxw_col_t>(range->first_col - 1),
                  static_cast<lxw_row_t>(range->last_row - 1), static_cast<lxw_col_t>(range->last_col - 1)),
              "Не удалось задать автофильтр листа «" + data.title + "»");
    for (const ConditionalFormat& rule : data.conditional_formats) {
        lxw_conditional_format options{};
        options.type = LXW_CONDITIONAL_TYPE_FORMULA;
        std::string formula = rule.formula;
        options.value_string = formula.data();
        options.format = conditional_style(wb, rule.style);
        check(worksheet_conditional_format_range(ws, static_cast<lxw_row_t>(rule.range.first_row - 1),
                                                 static_cast<lxw_col_t>(rule.range.first_col - 1),
                                                 static_cast<lxw_row_t>(rule.range.last_row - 1),
                                                 static_cast<lxw_col_t>(rule.range.last_col - 1), &options),
              "Не удалось задать условный формат листа «" + data.title + "»");
    }
}

constexpr double kMillimetresPerInch = 25.4;

// The argument types of a library function, for the lists it takes.
template <class R, class... A>
std::tuple<A...> function_arguments(R (*)(A...));

// The library keeps the reference of a sheet's print titles and print area
// in a buffer of kDefinedNameBuffer bytes and would cut a longer one short,
// which an office suite then reads as a broken reference: the sheet's title,
// quoted, with the longest reference there can be must fit.
constexpr std::size_t kDefinedNameBuffer = 128;

void check_print_reference(const SheetData& data) {
    std::string quoted = "'";
    for (const char c : data.title) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    quoted += "'";
    std::string titles;
    if (const auto& cols = data.repeated_columns)
        titles = quoted + "!$" + column_letters(cols->first) + ":$" + column_letters(cols->last);
    if (const auto& rows = data.repeated_rows)
        titles += (titles.empty() ? "" : ",") + quoted + "!$" + std::to_string(rows->first) + ":$" +
                  std::to_string(rows->last);
    std::string area;
    if (const auto& a = data.print_area)
        area = quoted + "!$" + column_letters(a->first_col) + "$" + std::to_string(a->first_row) + ":$" +
               column_letters(a->last_col) + "$" + std::to_string(a->last_row);
    if (std::max(titles.size(), area.size()) >= kDefinedNameBuffer)
        throw Error("Название листа «" + data.title +
                    "» слишком длинное для сквозных строк и столбцов или области печати: сократите его");
}

// Page setup, header and footer, print titles, breaks and print area. The
// library keeps them apart from the rows and writes them with the sheet.
void write_print_settings(lxw_worksheet* ws, const SheetData& data) {
    const PageSetup& setup = data.page_setup;
    if (setup.paper) worksheet_set_paper(ws, *setup.paper == Paper::A3 ? 8 : 9);
    if (setup.orientation == Orientation::Landscape) worksheet_set_landscape(ws);
    else
        worksheet_set_portrait(ws);
    const Margins& m = setup.margins;
    worksheet_set_margins(ws, m.left / kMillimetresPerInch, m.right / kMillimetresPerInch, m.top / kMillimetresPerInch,
                          m.bottom / kMillimetresPerInch);
    // The header's and footer's margins reach the file only through their
    // texts; an empty text writes the margin and prints nothing.
    lxw_header_footer_options header{};
    header.margin = m.header / kMillimetresPerInch;
    lxw_header_footer_options footer{};
    footer.margin = m.footer / kMillimetresPerInch;
    const std::string header_text = data.header ? detail::header_footer_code(*data.header) : std::string();
    const std::string footer_text = data.footer ? detail::header_footer_code(*data.footer) : std::string();
    check(worksheet_set_header_opt(ws, header_text.c_str(), &header),
          "Не удалось задать верхний колонтитул листа «" + data.title + "»");
    check(worksheet_set_footer_opt(ws, footer_text.c_str(), &footer),
          "Не удалось задать нижний колонтитул листа «" + data.title + "»");
    if (setup.fit_to)
        worksheet_fit_to_pages(ws, static_cast<std::uint16_t>(setup.fit_to->across),
                               static_cast<std::uint16_t>(setup.fit_to->down));
    else
        worksheet_set_print_scale(ws, static_cast<std::uint16_t>(setup.scale));
    if (setup.center_horizontally) worksheet_center_horizontally(ws);
    if (setup.center_vertically) worksheet_center_vertically(ws);
    if (setup.order == PageOrder::OverThenDown) worksheet_print_across(ws);

    check_print_reference(data);
    if (data.repeated_rows)
        check(worksheet_repeat_rows(ws, static_cast<lxw_row_t>(data.repeated_rows->first - 1),
                                    static_cast<lxw_row_t>(data.repeated_rows->last - 1)),
              "Не удалось задать сквозные строки листа «" + data.title + "»");
    if (data.repeated_columns)
        check(worksheet_repeat_columns(ws, static_cast<lxw_col_t>(data.repeated_columns->first - 1),
                                       static_cast<lxw_col_t>(data.repeated_columns->last - 1)),
              "Не удалось задать сквозные столбцы листа «" + data.title + "»");
    if (const auto& area = data.print_area)
        check(worksheet_print_area(
                  ws, static_cast<lxw_row_t>(area->first_row - 1), static_cast<lxw_col_t>(area->first_col - 1),
                  static_cast<lxw_row_t>(area->last_row - 1), static_cast<lxw_col_t>(area->last_col - 1)),
              "Не удалось задать область печати листа «" + data.title + "»");

    // The library takes each list ending in 0 and counts a break at the
    // first row (column) of the new page, from 0.
    const auto set_breaks = [&](const std::vector<std::int64_t>& at, auto set) {
        if (at.empty()) return;
        using Index = std::remove_pointer_t<std::tuple_element_t<1, decltype(function_arguments(set))>>;
        std::vector<Index> breaks;
        for (const std::int64_t position : at) breaks.push_back(static_cast<Index>(position - 1));
        breaks.push_back(0);
        check(set(ws, breaks.data()), "Не удалось задать разрывы страниц листа «" + data.title + "»");
    };
    set_breaks(data.row_breaks, worksheet_set_h_pagebreaks);
    set_breaks(data.column_breaks, worksheet_set_v_pagebreaks);
}

// Names go in once every sheet they may refer to is there.
void write_defined_names(lxw_workbook* wb, const std::vector<DefinedName>& names) {
    for (const DefinedName& name : names)
        check(workbook_define_name(wb, name.name.c_str(), name.refers_to.c_str()),
              "Не удалось определить имя «" + name.name + "»");
}

void write_sheet(OpenWorkbook& book, const SheetData& data) {
    lxw_workbook* wb = book.get();
    lxw_worksheet* ws = workbook_add_worksheet(wb, data.title.c_str());
    if (ws == nullptr) {
        const lxw_error err = workbook_validate_sheet_name(wb, data.title.c_str());
        throw Error("Не удалось добавить лист «" + data.title + "»" +
                    (err != LXW_NO_ERROR ? ": " + writer_error_text(err) : std::string()));
    }

    for (const auto& [col, width] : data.column_widths) {
        const auto c = static_cast<lxw_col_t>(col - 1);
        check(worksheet_set_column(ws, c, c, writer_width(width), nullptr),
              "Не удалось задать ширину столбца " + std::to_string(col));
    }
    if (data.frozen)
        worksheet_freeze_panes(ws, static_cast<lxw_row_t>(data.frozen->first - 1),
                               static_cast<lxw_col_t>(data.frozen->second - 1));
    write_ranges(wb, ws, data);
    write_print_settings(ws, data);

    // Ranges only: the cells of a range are written with the rows below, so
    // the first cell keeps its value and style. In constant-memory mode a
    // merge must be known before its row is passed, so all go first.
    for (const auto& m : data.merges) {
        check(worksheet_merge_range(ws, static_cast<lxw_row_t>(m.row - 1), static_cast<lxw_col_t>(m.first_col - 1),
                                    static_cast<lxw_row_t>(m.last_row() - 1), static_cast<lxw_col_t>(m.last_col - 1),
                                    nullptr, nullptr),
              "Не удалось объединить ячейки строки " + std::to_string(m.row));
    }

    // Rows strictly in order: the library flushes a row once a later one is
    // addressed. A row's height goes before its cells.
    Formats formats(wb, data);
    auto height = data.row_heights.begin();
    const std::int64_t last_row =
        std::max(static_cast<std::int64_t>(data.rows.size()),
                 data.row_heights.empty() ? std::int64_t{0} : data.row_heights.rbegin()->first);
    for (std::int64_t row = 1; row <= last_row; ++row) {
        if (height != data.row_heights.end() && height->first == row) {
            check(worksheet_set_row(ws, static_cast<lxw_row_t>(row - 1), height->second, nullptr),
                  "Не удалось задать высоту строки " + std::to_string(row));
            ++height;
        }
        if (row > static_cast<std::int64_t>(data.rows.size())) continue;
        const auto& cells = data.rows[static_cast<std::size_t>(row - 1)];
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].used()) write_cell(ws, data, formats, row, static_cast<std::int64_t>(i + 1), cells[i]);
    }
}

// The package's end, read back before it may replace anything. The library
// checks each of its own writes; this guards the hand-over between its
// stream, this process and the file, where a short file would otherwise go
// unnoticed: the zip directory must end the file, and the parts must lie one
// after another exactly where it says, up to the directory. The parts' data
// is not read again (zlib took each part's checksum over what it compressed),
// so this costs a few small reads whatever the size of the sheet.
void check_package(std::FILE* file) {
    const auto broken = [](const char* what) {
        throw Error(std::string("архив книги неполон или поврежден (") + what + ")");
    };
    const auto le = [](const unsigned char* p, int bytes) {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    };
    const auto read_at = [&](long offset, unsigned char* into, std::size_t n) {
        if (std::fseek(file, offset, SEEK_SET) != 0 || std::fread(into, 1, n, file) != n) broken("файл обрывается");
    };
    if (std::fseek(file, 0, SEEK_END) != 0) broken("файл не читается");
    const long size = std::ftell(file);
    constexpr long kEnd = 22;  // the end record; the writer adds no comment
    if (size < kEnd) broken("файл слишком короткий");
    std::array<unsigned char, kEnd> end{};
    read_at(size - kEnd, end.data(), end.size());
    const std::uint32_t count = le(&end[10], 2), dir_size = le(&end[12], 4), dir_offset = le(&end[16], 4);
    if (le(&end[0], 4) != 0x06054b50u || le(&end[8], 2) != count || dir_offset + std::int64_t{dir_size} != size - kEnd)
        broken("нет оглавления архива");
    std::vector<unsigned char> dir(dir_size);
    read_at(static_cast<long>(dir_offset), dir.data(), dir.size());
    std::uint32_t at = 0;        // in the directory
    std::int64_t next_part = 0;  // where the next part's header must begin
    for (std::uint32_t n = 0; n < count; ++n) {
        if (at + 46 > dir.size() || le(&dir[at], 4) != 0x02014b50u) broken("неверное оглавление архива");
        const std::uint32_t packed = le(&dir[at + 20], 4), name = le(&dir[at + 28], 2);
        const std::uint32_t extra = le(&dir[at + 30], 2) + le(&dir[at + 32], 2), offset = le(&dir[at + 42], 4);
        std::array<unsigned char, 30> local{};
        if (offset != next_part) broken("части лежат не там, где указано");
        read_at(static_cast<long>(offset), local.data(), local.size());
        if (le(&local[0], 4) != 0x04034b50u || le(&local[18], 4) != packed) broken("нет заголовка части");
        next_part = std::int64_t{offset} + 30 + le(&local[26], 2) + le(&local[28], 2) + packed;
        at += 46 + name + extra;
    }
    if (at != dir.size() || next_part != dir_offset) broken("неверное оглавление архива");
}

}  // namespace

void Workbook::save(const fs::path& path) const {
    try {
        detail::ReplacementFile file(path, detail::TemporaryName::OnlyToCommit);
        std::FILE* out = file.stream();
        lxw_error err = LXW_NO_ERROR;
        int reason = 0;
        {
            OpenWorkbook wb(path, out, file.folder());
            for (const auto& sheet : data_->sheets) write_sheet(wb, *sheet->data_);
            write_defined_names(wb.get(), data_->defined_names);
            err = wb.close();
            reason = errno;
        }
        try {
            if (err != LXW_NO_ERROR) {
                std::string text = writer_error_text(err);
                if (is_file_error(err) && reason != 0) text += ": " + errno_text(reason);
                throw Error(text);
            }
            check_package(out);
        } catch (const Error& fault) {
            throw Error("Не удалось записать файл книги: " + fault.message(), fault);
        }
        file.commit();
    } catch (...) {
        rethrow_with_prefix("Не удалось сохранить книгу " + in_quotes(utf8_of(path)) + ": ");
    }
}

}  // namespace caselift::workbook

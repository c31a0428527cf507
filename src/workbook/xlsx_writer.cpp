// Writing the model to an .xlsx file through libxlsxwriter.
//
// The writer runs in libxlsxwriter's constant-memory mode: rows go out in
// order and the library holds one row at a time, so saving costs little on
// top of the model. Texts are stored inline. The file is written under a
// temporary name beside the target and renamed over it only when complete.
#include "workbook/workbook.hpp"

#include "base/error.hpp"
#include "workbook/sheet_data.hpp"
#include "workbook/style_values.hpp"

#include <chrono>
#include <clocale>
#include <cmath>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include <locale.h>
#include <xlsxwriter.h>

namespace caselift::workbook {

namespace fs = std::filesystem;
using detail::Cell;
using detail::SheetData;

namespace {

std::string utf8(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

fs::path from_utf8(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string in_quotes(const fs::path& p) { return "«" + utf8(p) + "»"; }

void check(lxw_error err, std::string_view what) {
    if (err != LXW_NO_ERROR) throw Error(std::string(what) + ": " + lxw_strerror(err));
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

// libxlsxwriter prints numbers, widths and heights with printf, which follows
// the C locale; a locale with a decimal comma (the window's Russian one)
// would write "2,5" into the file. Numbers are written under the "C" numeric
// rules for the duration of a save, on this thread only.
class ClassicNumbers {
public:
#ifdef _WIN32
    ClassicNumbers() : mode_(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE)) {
        if (const char* current = std::setlocale(LC_NUMERIC, nullptr)) saved_ = current;
        std::setlocale(LC_NUMERIC, "C");
    }
    ~ClassicNumbers() {
        if (!saved_.empty()) std::setlocale(LC_NUMERIC, saved_.c_str());
        _configthreadlocale(mode_);
    }

private:
    int mode_;
    std::string saved_;
#else
    ClassicNumbers() {
        locale_t base = duplocale(uselocale(static_cast<locale_t>(nullptr)));
        if (base == static_cast<locale_t>(nullptr)) return;
        classic_ = newlocale(LC_NUMERIC_MASK, "C", base);
        if (classic_ == static_cast<locale_t>(nullptr)) {
            freelocale(base);
            return;
        }
        previous_ = uselocale(classic_);
    }
    ~ClassicNumbers() {
        if (classic_ == static_cast<locale_t>(nullptr)) return;
        uselocale(previous_);
        freelocale(classic_);
    }

private:
    locale_t classic_ = static_cast<locale_t>(nullptr);
    locale_t previous_ = static_cast<locale_t>(nullptr);
#endif

public:
    ClassicNumbers(const ClassicNumbers&) = delete;
    ClassicNumbers& operator=(const ClassicNumbers&) = delete;
};

// Owns an open libxlsxwriter workbook until it is closed.
class OpenWorkbook {
public:
    explicit OpenWorkbook(lxw_workbook* wb) : wb_(wb) {}
    ~OpenWorkbook() {
        if (wb_ != nullptr) lxw_workbook_free(wb_);
    }
    OpenWorkbook(const OpenWorkbook&) = delete;
    OpenWorkbook& operator=(const OpenWorkbook&) = delete;

    lxw_workbook* get() const noexcept { return wb_; }

    // Assembles the file; the workbook is released whatever the result.
    lxw_error close() {
        lxw_workbook* wb = wb_;
        wb_ = nullptr;
        return workbook_close(wb);
    }

private:
    lxw_workbook* wb_;
};

// The one place that opens a workbook file by name: `file` is where the
// package is written, `tmpdir` where libxlsxwriter keeps its scratch files.
lxw_workbook* open_workbook(const fs::path& file, const fs::path& tmpdir) {
    const std::string name = utf8(file);
    std::string scratch = utf8(tmpdir);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = scratch.data();
    options.use_zip64 = LXW_FALSE;
    return workbook_new_opt(name.c_str(), &options);
}

lxw_color_t writer_colour(const std::string& colour) {
    const std::uint32_t rgb = detail::colour_rgb(colour).value();
    // 0 means "no colour" to libxlsxwriter; black has a code of its own.
    return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : static_cast<lxw_color_t>(rgb);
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
            if (style.alignment->horizontal) format_set_align(f, detail::horizontal_code(*style.alignment->horizontal).value());
            if (style.alignment->vertical) format_set_align(f, detail::vertical_code(*style.alignment->vertical).value());
            if (style.alignment->wrap_text.value_or(false)) format_set_text_wrap(f);
        }
        if (style.number_format) format_set_num_format(f, style.number_format->c_str());
        if (style.border) format_set_border(f, detail::border_code(style.border->style).value());
        return f;
    }

    lxw_workbook* wb_;
    const SheetData& data_;
    std::vector<lxw_format*> made_;
};

std::string cell_name(std::int64_t row, std::int64_t col) {
    return "строка " + std::to_string(row) + ", столбец " + std::to_string(col);
}

void write_cell(lxw_worksheet* ws, Formats& formats, std::int64_t row, std::int64_t col, const Cell& cell) {
    const auto r = static_cast<lxw_row_t>(row - 1);
    const auto c = static_cast<lxw_col_t>(col - 1);
    lxw_format* format = formats.get(cell.style);
    lxw_error err = LXW_NO_ERROR;
    if (const auto* text = std::get_if<std::string>(&cell.value)) {
        // Always a string cell, never a formula: "=SUM(A1)" stays text. An
        // empty text becomes a blank cell that keeps its style.
        err = worksheet_write_string(ws, r, c, text->c_str(), format);
    } else if (const auto* whole = std::get_if<std::int64_t>(&cell.value)) {
        err = worksheet_write_number(ws, r, c, static_cast<double>(*whole), format);
    } else if (const auto* number = std::get_if<double>(&cell.value)) {
        err = worksheet_write_number(ws, r, c, *number, format);
    } else if (format != nullptr) {
        err = worksheet_write_blank(ws, r, c, format);
    }
    // The text is built only for a failure: this runs for every cell.
    if (err != LXW_NO_ERROR) check(err, "Не удалось записать ячейку (" + cell_name(row, col) + ")");
}

void write_sheet(lxw_workbook* wb, const SheetData& data) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, data.title.c_str());
    if (ws == nullptr) {
        const lxw_error err = workbook_validate_sheet_name(wb, data.title.c_str());
        throw Error("Не удалось добавить лист «" + data.title + "»" +
                    (err != LXW_NO_ERROR ? std::string(": ") + lxw_strerror(err) : std::string()));
    }

    for (const auto& [col, width] : data.column_widths) {
        const auto c = static_cast<lxw_col_t>(col - 1);
        check(worksheet_set_column(ws, c, c, writer_width(width), nullptr),
              "Не удалось задать ширину столбца " + std::to_string(col));
    }
    if (data.frozen)
        worksheet_freeze_panes(ws, static_cast<lxw_row_t>(data.frozen->first - 1),
                               static_cast<lxw_col_t>(data.frozen->second - 1));

    // Ranges only: the cells of a range are written with the rows below, so
    // the first cell keeps its value and style. In constant-memory mode a
    // merge must be known before its row is passed, so all go first.
    for (const auto& m : data.merges) {
        check(worksheet_merge_range(ws, static_cast<lxw_row_t>(m.row - 1), static_cast<lxw_col_t>(m.first_col - 1),
                                    static_cast<lxw_row_t>(m.row - 1), static_cast<lxw_col_t>(m.last_col - 1),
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
            if (cells[i].used()) write_cell(ws, formats, row, static_cast<std::int64_t>(i + 1), cells[i]);
    }
}

// Writes the complete package to `file`, which must not be the target: a
// failure can leave a partial file behind.
void write_file(const fs::path& file, const fs::path& scratch_dir, const SheetData& data) {
    const ClassicNumbers classic;
    OpenWorkbook wb(open_workbook(file, scratch_dir));
    if (wb.get() == nullptr)
        throw Error("Не удалось создать книгу: недостаточно памяти или нет места для временных файлов");
    write_sheet(wb.get(), data);
    check(wb.close(), "Не удалось записать файл книги");
}

// Long names are cut (at a character boundary) so that the temporary name
// stays within the file system's limit.
fs::path temporary_beside(const fs::path& target) {
    std::string name = utf8(target.filename());
    constexpr std::size_t kKeep = 64;
    if (name.size() > kKeep) {
        std::size_t cut = kKeep;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0u) == 0x80u) --cut;
        name.resize(cut);
    }
    static std::mt19937_64 random{std::random_device{}() ^
                                  static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    static const char* const kHex = "0123456789abcdef";
    for (;;) {
        std::uint64_t r = random();
        std::string tag(16, '0');
        for (auto& ch : tag) {
            ch = kHex[r & 0xFu];
            r >>= 4;
        }
        fs::path candidate = target.parent_path() / from_utf8(".~" + name + "." + tag + ".tmp");
        std::error_code ec;
        if (!fs::exists(candidate, ec)) return candidate;
    }
}

} // namespace

void Workbook::save(const fs::path& path) const {
    fs::path temporary;
    try {
        if (path.empty()) throw Error("Не указан путь файла");
        if (!path.has_filename()) throw Error("Путь не называет файл");
        std::error_code ec;
        if (fs::is_directory(path, ec)) throw Error("По этому пути находится папка");
        const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
        if (!fs::is_directory(folder, ec)) throw Error("Папка не найдена: " + in_quotes(folder));

        temporary = temporary_beside(path);
        write_file(temporary, folder, *sheet_->data_);
        fs::rename(temporary, path, ec);
        if (ec) throw Error("Не удалось заменить файл: " + ec.message());
    } catch (...) {
        if (!temporary.empty()) {
            std::error_code ignored;  // the failure being reported matters more than the leftover
            fs::remove(temporary, ignored);
        }
        rethrow_with_prefix("Не удалось сохранить книгу " + in_quotes(path) + ": ");
    }
}

} // namespace caselift::workbook

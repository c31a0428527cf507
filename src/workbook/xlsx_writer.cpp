// Writing the model to an .xlsx file through libxlsxwriter.
//
// The writer runs in libxlsxwriter's constant-memory mode: rows go out in
// order and the library holds one row at a time, so saving costs little on
// top of the model. Texts are stored inline. The file is written under a
// temporary name beside the target, read back and checked against the model,
// flushed to the disk and renamed over the target only when complete.
#include "workbook/workbook.hpp"

#include "base/error.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "workbook/ooxml_text.hpp"
#include "workbook/package_check.hpp"
#include "workbook/replace_file.hpp"
#include "workbook/sheet_data.hpp"
#include "workbook/style_values.hpp"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <locale.h>
#include <xlsxwriter.h>

#ifdef _WIN32
#include <io.h>
#include "base/win32.hpp"
#else
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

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

bool is_space_error(int error) {
    return error == ENOSPC || error == EFBIG
#ifdef EDQUOT
           || error == EDQUOT
#endif
        ;
}

void check(lxw_error err, std::string_view what) {
    if (err != LXW_NO_ERROR) throw Error(std::string(what) + ": " + writer_error_text(err));
}

// The writer prints its own English failure lines on the standard error
// stream while it assembles the file. They are kept off the user's console
// (the failure reaches the user as a Russian message) by pointing that stream
// at the null device for the duration.
class QuietWriter {
public:
#ifdef _WIN32
    QuietWriter() {
        std::fflush(stderr);
        saved_ = _dup(2);
        if (saved_ < 0) return;
        const int null = _open("NUL", _O_WRONLY);
        if (null < 0 || _dup2(null, 2) != 0) {
            if (null >= 0) _close(null);
            _close(saved_);
            saved_ = -1;
            return;
        }
        _close(null);
    }
    ~QuietWriter() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        _dup2(saved_, 2);
        _close(saved_);
    }
#else
    QuietWriter() {
        std::fflush(stderr);
        saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (saved_ < 0) return;
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0 || dup2(null, 2) < 0) {
            if (null >= 0) close(null);
            close(saved_);
            saved_ = -1;
            return;
        }
        close(null);
    }
    ~QuietWriter() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
#endif
    QuietWriter(const QuietWriter&) = delete;
    QuietWriter& operator=(const QuietWriter&) = delete;

private:
    int saved_ = -1;
};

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
        if (wb_ == nullptr) return;
        // Only closing the workbook closes a sheet's scratch file; one given
        // up would keep its descriptor and its disk space until the process
        // ends.
        for (lxw_worksheet* sheet : sheets_) {
            if (sheet->optimize_tmpfile == nullptr) continue;
            std::fclose(sheet->optimize_tmpfile);
            sheet->optimize_tmpfile = nullptr;
            sheet->file = nullptr;
        }
        lxw_workbook_free(wb_);
    }
    OpenWorkbook(const OpenWorkbook&) = delete;
    OpenWorkbook& operator=(const OpenWorkbook&) = delete;

    lxw_workbook* get() const noexcept { return wb_; }

    lxw_worksheet* add_sheet(const char* title) {
        lxw_worksheet* sheet = workbook_add_worksheet(wb_, title);
        if (sheet != nullptr) sheets_.push_back(sheet);
        return sheet;
    }

    // Assembles the file; the workbook is released whatever the result.
    lxw_error close() {
        lxw_workbook* wb = wb_;
        wb_ = nullptr;
        const QuietWriter quiet;
        return workbook_close(wb);
    }

private:
    lxw_workbook* wb_;
    std::vector<lxw_worksheet*> sheets_;
};

// The one place that opens a workbook file by name: `file` is where the
// package is written, `tmpdir` where libxlsxwriter keeps its scratch files.
lxw_workbook* open_workbook(const fs::path& file, const fs::path& tmpdir) {
    const std::string name = utf8_of(file);
    std::string scratch = utf8_of(tmpdir);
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
            if (style.alignment->horizontal)
                format_set_align(f, detail::horizontal_code(*style.alignment->horizontal).value());
            if (style.alignment->vertical)
                format_set_align(f, detail::vertical_code(*style.alignment->vertical).value());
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
        // empty text becomes a blank cell that keeps its style. Control
        // characters and literal "_xHHHH_" groups are escaped here, so the
        // text reads back as it was.
        if (detail::text_needs_escaping(*text))
            err = worksheet_write_string(ws, r, c, detail::escape_text(*text).c_str(), format);
        else
            err = worksheet_write_string(ws, r, c, text->c_str(), format);
    } else if (const auto* whole = std::get_if<std::int64_t>(&cell.value)) {
        err = worksheet_write_number(ws, r, c, static_cast<double>(*whole), format);
    } else if (const auto* number = std::get_if<double>(&cell.value)) {
        err = worksheet_write_number(ws, r, c, *number, format);
    } else if (const auto* formula = std::get_if<Formula>(&cell.value)) {
        err = worksheet_write_formula_num(ws, r, c, formula->c_str(), format, formula->result());
    } else if (format != nullptr) {
        err = worksheet_write_blank(ws, r, c, format);
    }
    // The text is built only for a failure: this runs for every cell.
    if (err != LXW_NO_ERROR) check(err, "Не удалось записать ячейку (" + cell_name(row, col) + ")");
}

[[noreturn]] void scratch_failed(int error) {
    throw Error("Не удалось записать файл книги: " + errno_text(error) +
                " (временный файл листа записан не полностью)");
}

// The writer sends the sheet's rows through a scratch file and does not look
// at the result of those writes; a row that could not be written is seen
// here, right after it, while the reason is still at hand.
void check_scratch(std::FILE* scratch) {
    if (scratch != nullptr && std::ferror(scratch)) scratch_failed(errno);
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
    if (style.border) format_set_border(f, detail::border_code(style.border->style).value());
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

// Names go in once every sheet they may refer to is there.
void write_defined_names(lxw_workbook* wb, const std::vector<DefinedName>& names) {
    for (const DefinedName& name : names)
        check(workbook_define_name(wb, name.name.c_str(), name.refers_to.c_str()),
              "Не удалось определить имя «" + name.name + "»");
}

void write_sheet(OpenWorkbook& book, const SheetData& data) {
    lxw_workbook* wb = book.get();
    lxw_worksheet* ws = book.add_sheet(data.title.c_str());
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

    // Ranges only: the cells of a range are written with the rows below, so
    // the first cell keeps its value and style. In constant-memory mode a
    // merge must be known before its row is passed, so all go first.
    for (const auto& m : data.merges) {
        check(worksheet_merge_range(ws, static_cast<lxw_row_t>(m.row - 1), static_cast<lxw_col_t>(m.first_col - 1),
                                    static_cast<lxw_row_t>(m.row - 1), static_cast<lxw_col_t>(m.last_col - 1), nullptr,
                                    nullptr),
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
        check_scratch(ws->optimize_tmpfile);
    }
    if (ws->optimize_tmpfile != nullptr && std::fflush(ws->optimize_tmpfile) != 0) scratch_failed(errno);
}

// Why a write may have come up short although no call said so: a disk
// nearly full, or a limit on the size of the process's files. Empty when
// neither is the case.
std::string probable_cause(const fs::path& folder) {
    constexpr std::uint64_t kNearlyFull = 64u << 20;  // bytes
#ifdef _WIN32
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr) && available.QuadPart < kNearlyFull)
        return windows_error_text(ERROR_DISK_FULL);
#else
    struct statvfs fs_info {};
    if (statvfs(folder.c_str(), &fs_info) == 0 &&
        static_cast<std::uint64_t>(fs_info.f_bavail) * fs_info.f_frsize < kNearlyFull)
        return errno_text(ENOSPC);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return errno_text(EFBIG);
#endif
    return {};
}

// Writes the complete package to `file`, which must not be the target: a
// failure can leave a partial file behind. The file is read back before it
// counts as written.
void write_file(const fs::path& file, const fs::path& scratch_dir, const std::vector<const SheetData*>& sheets,
                const std::vector<DefinedName>& names) {
    const std::string_view failed = "Не удалось записать файл книги: ";
    errno = 0;
    lxw_error err = LXW_NO_ERROR;
    {
        const ClassicNumbers classic;
        OpenWorkbook wb(open_workbook(file, scratch_dir));
        if (wb.get() == nullptr)
            throw Error("Не удалось создать книгу: недостаточно памяти или нет места для временных файлов");
        for (const SheetData* sheet : sheets) write_sheet(wb, *sheet);
        write_defined_names(wb.get(), names);
        err = wb.close();
    }
    const int system_error = errno;
    if (err != LXW_NO_ERROR) {
        std::string reason = writer_error_text(err);
        if (is_file_error(err) && system_error != 0) reason += ": " + errno_text(system_error);
        throw Error(std::string(failed) + reason);
    }
    try {
        // The writer prints 16 significant digits; a number that needs 17 is
        // stored again in its shortest exact form, and the result checked.
        // The first sheet is compared cell by cell; later ones are checked
        // for being whole.
        const SheetData& data = *sheets.front();
        const detail::PackageCheck checked = detail::check_package(file, data);
        if (!checked.inexact.empty()) {
            detail::store_exact_numbers(file, data, checked.inexact);
            if (!detail::check_package(file, data).inexact.empty()) throw Error("числа не удалось записать точно");
        }
    } catch (const Error& fault) {
        // The writer's unchecked scratch writes while it assembled the file
        // leave no reason behind; a failed one that left its code, or the
        // state of the disk, names the likely cause.
        std::string reason = is_space_error(system_error) ? errno_text(system_error) : probable_cause(scratch_dir);
        if (!reason.empty()) reason += ": ";
        throw Error(std::string(failed) + reason + fault.message(), fault);
    }
}

}  // namespace

void Workbook::save(const fs::path& path) const {
    try {
        detail::ReplacementFile file(path);
        std::vector<const SheetData*> sheets;
        for (const auto& sheet : data_->sheets) sheets.push_back(sheet->data_.get());
        write_file(file.path(), file.folder(), sheets, data_->defined_names);
        file.commit();
    } catch (...) {
        rethrow_with_prefix("Не удалось сохранить книгу " + in_quotes(utf8_of(path)) + ": ");
    }
}

}  // namespace caselift::workbook

// The in-memory workbook: its sheets (cells, interned styles, merges, sizes,
// the frozen pane, the autofilter, conditional formats) and defined names.
// Every setter checks its arguments before it changes anything, so a failure
// leaves the workbook as it was.
#include "workbook/workbook.hpp"

#include "base/error.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "workbook/sheet_data.hpp"
#include "workbook/style_values.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>

namespace caselift::workbook {

using detail::Cell;
using detail::SheetData;
using detail::StyleKey;

namespace {

// U+FFFE or U+FFFF in UTF-8 text: characters no XML file can hold, in any
// form a reader would turn back into them. Absent when there is none.
std::optional<char32_t> find_noncharacter(std::string_view text) noexcept {
    // In UTF-8 the two characters are EF BF BE and EF BF BF, so the search jumps from one EF byte
    // to the next. EF also begins many ordinary characters, hence the test of both following
    // bytes; the size test comes first so that an EF near the end does not lead to a read past the
    // text.
    for (std::size_t at = text.find('\xEF'); at != std::string_view::npos; at = text.find('\xEF', at + 1))
        if (text.size() - at >= 3 && text[at + 1] == '\xBF' && (text[at + 2] == '\xBE' || text[at + 2] == '\xBF'))
            return text[at + 2] == '\xBE' ? U'\uFFFE' : U'\uFFFF';
    return std::nullopt;
}

// A control character (below U+0020) in text written into an attribute of
// the file (the sheet title, a number format), where XML would turn it into
// a blank or could not hold it. Absent when there is none.
std::optional<char32_t> find_control(std::string_view text) noexcept {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return static_cast<char32_t>(static_cast<unsigned char>(c));
    return std::nullopt;
}

// "U+FFFE"
std::string code_point_name(char32_t cp) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out = "U+";
    // Four hex digits, highest first, so 0x09 gives "U+0009". A code point above U+FFFF would lose
    // its upper digits; the callers pass control characters and the two noncharacters, which all
    // fit.
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xFu];
    return out;
}

// Rows count from 1. The code below casts a row to std::size_t and indexes with row - 1, so a zero
// or negative number has to be stopped here.
void check_row(std::int64_t row) {
    if (row < 1 || row > kMaxRows)
        throw Error("Номер строки вне пределов листа: " + std::to_string(row) + " (допустимо от 1 до " +
                    std::to_string(kMaxRows) + ")");
}

void check_col(std::int64_t col) {
    if (col < 1 || col > kMaxColumns)
        throw Error("Номер столбца вне пределов листа: " + std::to_string(col) + " (допустимо от 1 до " +
                    std::to_string(kMaxColumns) + ")");
}

void check_position(std::int64_t row, std::int64_t col) {
    check_row(row);
    check_col(col);
}

// Begins with a space because it is appended directly to the end of a message.
std::string where(std::int64_t row, std::int64_t col) {
    return " (строка " + std::to_string(row) + ", столбец " + std::to_string(col) + ")";
}

// A formula's text as the file can carry it; `place` says where it is used.
// The text itself is not parsed.
void check_formula(std::string_view text, const std::string& place) {
    // An absent length means the text is not UTF-8, so this test stands before the length is used.
    const auto length = utf8_length(text);
    if (!length) throw Error("Формула не в кодировке UTF-8" + place);
    // The sign alone is refused too: at least one byte has to follow it.
    if (text.size() < 2 || text.front() != '=') throw Error("Формула должна начинаться со знака «=»" + place);
    // Tabs and line breaks are control characters as well, so a formula spread over several lines
    // is refused. The `||` leaves in `bad` whichever search found something first, for the message
    // to name.
    if (auto bad = find_control(text); bad || (bad = find_noncharacter(text)))
        throw Error("Формула содержит недопустимый символ " + code_point_name(*bad) + place);
    if (*length > kMaxFormulaLength)
        throw Error("Формула длиннее " + std::to_string(kMaxFormulaLength) + " символов: " + std::to_string(*length) +
                    place);
}

// Looks at the alternative the value holds and applies that one's rules. An empty value matches no
// branch and passes. The position is used for the messages only, so append_row can check values
// for cells that do not exist yet.
void check_value(const CellValue& value, std::int64_t row, std::int64_t col) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        const auto length = utf8_length(*text);
        if (!length) throw Error("Текст ячейки не в кодировке UTF-8" + where(row, col));
        // The writer takes C strings; a zero byte would silently end the text.
        if (text->find('\0') != std::string::npos)
            throw Error("Текст ячейки содержит нулевой символ" + where(row, col));
        // Other control characters are escaped on the way to the file and
        // read back as they were; these two cannot travel at all.
        if (const auto bad = find_noncharacter(*text))
            throw Error("Текст ячейки содержит символ " + code_point_name(*bad) + ", который нельзя записать в книгу" +
                        where(row, col));
        if (*length > kMaxTextLength)
            throw Error("Текст ячейки длиннее " + std::to_string(kMaxTextLength) +
                        " символов: " + std::to_string(*length) + where(row, col));
    } else if (const auto* whole = std::get_if<std::int64_t>(&value)) {
        // The limit is the same on both sides of zero. A whole number beyond it is refused rather
        // than rounded, so what is read back equals what was set.
        if (*whole > kMaxExactInteger || *whole < -kMaxExactInteger)
            throw Error("Целое число " + std::to_string(*whole) +
                        " не может быть записано в книгу без потери точности" + where(row, col));
    } else if (const auto* number = std::get_if<double>(&value)) {
        if (!std::isfinite(*number))
            throw Error(std::string("Число ") + (std::isnan(*number) ? "NaN" : "±∞") +
                        " не может быть записано в книгу" + where(row, col));
    } else if (const auto* formula = std::get_if<Formula>(&value)) {
        check_formula(formula->text(), where(row, col));
        // The result is optional: a formula without one passes, and one that is given has to be
        // finite like any plain number.
        if (const auto& result = formula->result(); result && !std::isfinite(*result))
            throw Error(std::string("Результат формулы ") + (std::isnan(*result) ? "NaN" : "±∞") +
                        " не может быть записан в книгу" + where(row, col));
    }
}

// Only checks; the colour is kept as it was spelled. The intern keys use that spelling, so
// "FF0000" and "FFFF0000" stay two different entries.
void check_colour(std::string_view colour) {
    if (!detail::colour_rgb(colour))
        throw Error("Неверный цвет: " + in_quotes(colour) + " (ожидается RRGGBB или AARRGGBB)");
}

void check_font(const Font& font) {
    // Written as the negation of the allowed range so that NaN, for which every comparison is
    // false, is refused along with sizes outside it.
    if (font.size && !(*font.size > 0.0 && *font.size <= 409.0))
        throw Error("Неверный размер шрифта: " + std::to_string(*font.size) + " (допустимо больше 0 и до 409)");
    if (font.color) check_colour(*font.color);
}

// wrap_text has no check because each of its states (unset, on, off) is valid. An unset field
// passes, while one that is set has to be known to the code tables.
void check_alignment(const Alignment& alignment) {
    if (alignment.horizontal && !detail::horizontal_code(*alignment.horizontal))
        throw Error("Неизвестное выравнивание по горизонтали: " + in_quotes(*alignment.horizontal));
    if (alignment.vertical && !detail::vertical_code(*alignment.vertical))
        throw Error("Неизвестное выравнивание по вертикали: " + in_quotes(*alignment.vertical));
}

void check_number_format(const std::string& format, std::int64_t row, std::int64_t col) {
    if (format.empty()) throw Error("Пустой числовой формат" + where(row, col));
    if (!utf8_length(format)) throw Error("Числовой формат не в кодировке UTF-8" + where(row, col));
    if (auto bad = find_control(format); bad || (bad = find_noncharacter(format)))
        throw Error("Числовой формат содержит недопустимый символ " + code_point_name(*bad) + where(row, col));
}

void check_border(const Border& border) {
    // An unset side becomes a null pointer and is skipped. The common style is not optional, so it
    // is checked even when all four sides have their own.
    for (const auto* style :
         {&border.style, border.left ? &*border.left : nullptr, border.right ? &*border.right : nullptr,
          border.top ? &*border.top : nullptr, border.bottom ? &*border.bottom : nullptr})
        if (style != nullptr && !detail::border_code(*style))
            throw Error("Неизвестный тип границы: " + in_quotes(*style));
}

// Intern keys: a text that tells two values of one attribute apart.
std::string double_key(double d) { return std::to_string(std::bit_cast<std::uint64_t>(d)); }

// Bold without a size in colour FF0000 gives "b||FF0000". The separators stay when a field is
// unset, so a size cannot be taken for a colour. An attribute left out of a key would let two
// different values share one id, so a new field of the type belongs here too.
std::string font_key(const Font& f) {
    std::string key = f.bold ? "b" : "-";
    key += '|';
    if (f.size) key += double_key(*f.size);
    key += '|';
    if (f.color) key += *f.color;
    return key;
}

// The common style, then left, right, top and bottom, with "~" for a side that is not set: "thin"
// with a "thick" top gives "thin|~|~|thick|~". A side set to the common style still differs from
// an unset one.
std::string border_key(const Border& b) {
    std::string key = b.style;
    for (const auto* side : {&b.left, &b.right, &b.top, &b.bottom}) {
        key += '|';
        key += side->has_value() ? **side : "~";
    }
    return key;
}

std::string alignment_key(const Alignment& a) {
    std::string key;
    key += a.horizontal ? *a.horizontal : "~";
    key += '|';
    key += a.vertical ? *a.vertical : "~";
    key += '|';
    // Three states, because wrapping switched off explicitly is a different value from wrapping
    // not mentioned: "center|~|0" against "center|~|~".
    key += a.wrap_text ? (*a.wrap_text ? "1" : "0") : "~";
    return key;
}

// Text as a reader compares sheet titles and defined names: without letter
// case, Latin and Cyrillic. Bytes that are no UTF-8 count as themselves.
std::u32string without_case(std::string_view text) {
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Starts from the single byte and replaces it only when a whole sequence can be read. A
        // broken byte is thus taken alone with length 1, which keeps the loop moving forward.
        char32_t cp = *p;
        std::size_t length = 1;
        if (cp >= 0x80) {
            if (const auto seq = utf8_sequence(p, end)) {
                cp = seq->code_point;
                length = seq->length;
            }
        }
        // Upper case goes to lower: А (0x0410) becomes а (0x0430), and Ё (0x0401) becomes ё
        // (0x0451), which lies 0x50 away instead of 0x20. Letters outside these three ranges, such
        // as É, are left as they are and still compare with case.
        if (cp >= U'A' && cp <= U'Z') cp += 0x20;
        else if (cp >= 0x0410 && cp <= 0x042F)  // А..Я
            cp += 0x20;
        else if (cp >= 0x0400 && cp <= 0x040F)  // Ѐ..Џ, Ё among them
            cp += 0x50;
        out += cp;
        p += length;
    }
    return out;
}

// Both corners belong to the range, so a single cell is valid here; a caller that needs more, such
// as merge, checks that itself. Corners in the wrong order are refused, not swapped.
void check_range(const CellRange& range) {
    check_position(range.first_row, range.first_col);
    check_position(range.last_row, range.last_col);
    if (range.first_row > range.last_row || range.first_col > range.last_col)
        throw Error("Неверный диапазон: строки " + std::to_string(range.first_row) + "–" +
                    std::to_string(range.last_row) + ", столбцы " + std::to_string(range.first_col) + "–" +
                    std::to_string(range.last_col));
}

// A defined name as a reader takes it for a name: not a reference to a cell
// ("A1", "XFD1048576", "R1C1", "R", "C") and made of the characters names are.
bool is_name(std::string_view name) {
    // The UTF-8 test covers the whole name first, which lets the byte tests below accept anything
    // from 0x80 up as part of a letter without decoding it.
    if (name.empty() || !utf8_length(name)) return false;
    const auto ascii_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const char first = name.front();
    if (!(ascii_letter(first) || first == '_' || first == '\\' || static_cast<unsigned char>(first) >= 0x80))
        return false;
    // Digits and dots are allowed from the second character on, but not as the first.
    for (const char c : name.substr(1))
        if (!(ascii_letter(c) || digit(c) || c == '_' || c == '.' || static_cast<unsigned char>(c) >= 0x80))
            return false;
    // Letters then digits is a cell of the A1 form; R and C with optional
    // numbers one of the R1C1 form.
    std::size_t i = 0;
    while (i < name.size() && ascii_letter(name[i])) ++i;
    // Up to three letters followed by nothing but digits are refused whatever the number, even
    // past the sheet's edge: "TAX2024" is no name, while "RATE1" with four letters is one.
    if (i > 0 && i <= 3 && i < name.size() &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(i), name.end(), digit))
        return false;
    // Reads an optional R with digits, then an optional C with digits. If that uses up the name,
    // it is a reference: "RC" and "R1C" end at their full length and are refused, while "Row"
    // stops after the R with "ow" left over and is accepted.
    std::size_t j = 0;
    if (j < name.size() && (name[j] == 'R' || name[j] == 'r')) {
        ++j;
        while (j < name.size() && digit(name[j])) ++j;
    }
    if (j < name.size() && (name[j] == 'C' || name[j] == 'c')) {
        ++j;
        while (j < name.size() && digit(name[j])) ++j;
    }
    return j < name.size();
}

// Lives as long as the program, so Sheet::style can return a reference to it for a cell that does
// not exist.
const Style kEmptyStyle{};

}  // namespace

namespace detail {
namespace {

// Finds or creates the cell. The position must have been checked already, since it is cast and
// indexed without a test, and the reference holds only until the row grows again. Reading goes
// through find_cell, which creates nothing.
Cell& cell_at(SheetData& d, std::int64_t row, std::int64_t col) {
    const auto r = static_cast<std::size_t>(row);
    const auto c = static_cast<std::size_t>(col);
    if (d.rows.size() < r) d.rows.resize(r);
    auto& cells = d.rows[r - 1];
    if (cells.size() < c) {
        // Rows of a report are about as wide as the row above: take that room
        // at once instead of growing cell by cell.
        if (cells.capacity() == 0 && r > 1) cells.reserve(std::max(c, d.rows[r - 2].size()));
        // Cells filled in to the left of the wanted one stay unused: has_cell denies them until
        // something is written there.
        cells.resize(c);
    }
    Cell& cell = cells[c - 1];
    // A style id, even the one for no style, is what marks a cell as used. It is set only on first
    // use, so a later call keeps the style the cell already has. The sheet's extent grows here
    // too; it is a high mark that emptying a cell does not lower.
    if (!cell.used()) {
        cell.style = kNoStyle;
        d.max_row = std::max(d.max_row, row);
        d.max_col = std::max(d.max_col, col);
    }
    return cell;
}

// Puts `value` into `cell`: a number in place, a text or formula into the
// sheet's lists.
void store(SheetData& d, Cell& cell, CellValue&& value) {
    using Kind = Cell::Kind;
    const auto kind = static_cast<Kind>(value.index());  // Kind lists CellValue's alternatives in order
    // The old text is released, but its slot stays in the list, because removing it would shift
    // the indexes held by other cells. If a cell with text 5 is set to a number, slot 5 becomes
    // empty; a later text for that cell gets a new slot at the end. This has to run while the cell
    // still holds the index.
    if (cell.kind == Kind::Text && kind != Kind::Text) d.texts[cell.index] = std::string();
    if (cell.kind == Kind::Formula && kind != Kind::Formula) d.formulas[cell.index] = Formula({}, 0.0);
    switch (kind) {
    // An empty value clears the contents only: the cell remains in use and keeps its style.
    case Kind::None: break;
    case Kind::Text:
        // Text over text reuses the cell's slot, so rewriting a cell many times does not lengthen
        // the list. Formulas below work the same way.
        if (cell.kind == Kind::Text) {
            d.texts[cell.index] = std::move(std::get<std::string>(value));
        } else {
            d.texts.push_back(std::move(std::get<std::string>(value)));
            cell.index = d.texts.size() - 1;
        }
        break;
    case Kind::Whole: cell.whole = std::get<std::int64_t>(value); break;
    case Kind::Number: cell.number = std::get<double>(value); break;
    case Kind::Formula:
        if (cell.kind == Kind::Formula) {
            d.formulas[cell.index] = std::move(std::get<Formula>(value));
        } else {
            d.formulas.push_back(std::move(std::get<Formula>(value)));
            cell.index = d.formulas.size() - 1;
        }
        break;
    }
    // Set last, because the tests above need to know what the cell held before.
    cell.kind = kind;
}

// Returns null for a position outside the sheet, past the stored rows or cells, or on a cell that
// was only filled in as a gap. It does not throw, so the reading methods accept any position.
const Cell* find_cell(const SheetData& d, std::int64_t row, std::int64_t col) {
    if (row < 1 || col < 1) return nullptr;
    const auto r = static_cast<std::size_t>(row);
    const auto c = static_cast<std::size_t>(col);
    if (d.rows.size() < r) return nullptr;
    const auto& cells = d.rows[r - 1];
    if (cells.size() < c || !cells[c - 1].used()) return nullptr;
    return &cells[c - 1];
}

// The id of the style that `key` describes, added to the table when new.
std::uint32_t style_id(SheetData& d, const StyleKey& key) {
    // Each combination of attributes is held once, so cells that look alike share one id. In a
    // key, 0 stands for an attribute that is not set, which is why the fields are tested before
    // they are looked up.
    if (const auto it = d.style_ids.find(key); it != d.style_ids.end()) return it->second;
    Style style;
    if (key.font) style.font = d.fonts.at(key.font);
    if (key.fill) style.fill = d.fills.at(key.fill);
    if (key.alignment) style.alignment = d.alignments.at(key.alignment);
    if (key.number_format) style.number_format = d.number_formats.at(key.number_format);
    if (key.border) style.border = d.borders.at(key.border);
    // The id is the style's position, so it is taken before the push. `styles` and `style_keys`
    // have to grow together: Sheet::style reads one by this id and restyle the other.
    const auto id = static_cast<std::uint32_t>(d.styles.size());
    d.styles.push_back(std::move(style));
    d.style_keys.push_back(key);
    d.style_ids.emplace(key, id);
    return id;
}

std::uint32_t intern_font(SheetData& d, const Font& font) { return d.fonts.intern(font, font_key); }
std::uint32_t intern_fill(SheetData& d, const Fill& fill) {
    // The colour alone tells fills apart.
    return d.fills.intern(fill, [](const Fill& f) { return f.color; });
}
std::uint32_t intern_alignment(SheetData& d, const Alignment& alignment) {
    return d.alignments.intern(alignment, alignment_key);
}
std::uint32_t intern_number_format(SheetData& d, const std::string& format) {
    return d.number_formats.intern(format, [](const std::string& f) { return f; });
}
std::uint32_t intern_border(SheetData& d, const Border& border) { return d.borders.intern(border, border_key); }

// The id of a whole style, each attribute checked as its own setter checks
// it. Checked and interned once per run of cells in the same style.
std::uint32_t whole_style_id(SheetData& d, const Style& style, std::int64_t row, std::int64_t col) {
    // The test against kUnused matters before the first call: the remembered style is then still
    // empty and would match a cell style with nothing set, giving an id that no style has.
    if (d.last_whole_style_id != kUnused && d.last_whole_style == style) return d.last_whole_style_id;
    // All five checks come before the first intern call, so a style with a good font and a bad
    // border leaves no stray font in the table. The position serves only the number format's
    // message.
    if (style.font) check_font(*style.font);
    if (style.fill) check_colour(style.fill->color);
    if (style.alignment) check_alignment(*style.alignment);
    if (style.number_format) check_number_format(*style.number_format, row, col);
    if (style.border) check_border(*style.border);
    StyleKey key;
    if (style.font) key.font = intern_font(d, *style.font);
    if (style.fill) key.fill = intern_fill(d, *style.fill);
    if (style.alignment) key.alignment = intern_alignment(d, *style.alignment);
    if (style.number_format) key.number_format = intern_number_format(d, *style.number_format);
    if (style.border) key.border = intern_border(d, *style.border);
    const std::uint32_t id = style_id(d, key);
    // Remembered only once everything has succeeded, so a refused style is checked again the next
    // time.
    d.last_whole_style = style;
    d.last_whole_style_id = id;
    return id;
}

// Replaces one attribute of the cell's style. A row of cells is usually
// given the same attribute over the same style, so the last change of each
// attribute kind is remembered.
template <class Member>
void restyle(SheetData& d, std::int64_t row, std::int64_t col, Member member, std::uint32_t attribute_id) {
    Cell& cell = cell_at(d, row, col);
    // One memory for each kind of attribute, so setting font and fill in turn along a row does not
    // make them push each other out.
    auto& last = d.last_restyle[static_cast<std::size_t>(StyleKey::index_of(member))];
    // Both the style the cell had and the new attribute have to match. Say a row of cells in style
    // 4 is given font 2: the first cell works out the combined style, perhaps 9, and each
    // following cell goes from 4 to 9 without building or looking up a key. Ids are not
    // reassigned, so the memory does not go stale.
    if (last.from == cell.style && last.attribute == attribute_id) {
        cell.style = last.to;
        return;
    }
    // Has to be a copy: the stored key describes a style that other cells share, and style_id may
    // add to the same list while it reads this one.
    StyleKey key = d.style_keys[cell.style];
    key.*member = attribute_id;
    // Saved before the last line overwrites cell.style; otherwise the memory would hold the new
    // style as its own starting point.
    last.from = cell.style;
    last.attribute = attribute_id;
    cell.style = last.to = style_id(d, key);
}

}  // namespace
}  // namespace detail

// `book` points back to the workbook's data and is used to compare titles. The sheet does not own
// it.
Sheet::Sheet(const detail::WorkbookData* book) : data_(std::make_unique<SheetData>()) { data_->book = book; }
Sheet::~Sheet() = default;

const std::string& Sheet::title() const noexcept { return data_->title; }

void Sheet::set_title(std::string title) {
    const auto length = utf8_length(title);
    // The length tests come first because front() and back() are undefined for an empty string.
    // The length is in characters, not bytes, so 31 Cyrillic letters are allowed.
    if (!length || *length == 0 || *length > 31 || title.find_first_of("[]:*?/\\") != std::string::npos ||
        find_control(title) || find_noncharacter(title) || title.front() == '\'' || title.back() == '\'')
        throw Error(
            "Недопустимое название листа: " + in_quotes(title) +
            " (от 1 до 31 символа, без []:*?/\\, управляющих символов и U+FFFE, U+FFFF и без апострофа в начале и в конце)");
    if (data_->book != nullptr) {
        const std::u32string key = without_case(title);
        // The sheet itself is passed over, so its title can be changed in letter case alone. With
        // "Отчёт" in the book, another sheet cannot be called "ОТЧЁТ".
        for (const auto& other : data_->book->sheets)
            if (other.get() != this && without_case(other->title()) == key)
                throw Error("В книге уже есть лист " + in_quotes(other->title()) + "; название " + in_quotes(title) +
                            " от него не отличается");
    }
    data_->title = std::move(title);
}

// Replaces the contents and leaves the style alone. Both checks run before cell_at, so a refused
// value does not leave a new empty cell behind or extend the sheet.
void Sheet::set_value(std::int64_t row, std::int64_t col, CellValue value) {
    check_position(row, col);
    check_value(value, row, col);
    detail::store(*data_, detail::cell_at(*data_, row, col), std::move(value));
}

// Replaces the whole font and does not merge it with the earlier one: a bold font followed by one
// with only a size leaves the cell not bold. The other attributes stay. The setters for fill,
// alignment, number format and border follow the same pattern, and each creates the cell if it is
// not there.
void Sheet::set_font(std::int64_t row, std::int64_t col, Font font) {
    check_position(row, col);
    check_font(font);
    detail::restyle(*data_, row, col, &StyleKey::font, detail::intern_font(*data_, font));
}

void Sheet::set_fill(std::int64_t row, std::int64_t col, Fill fill) {
    check_position(row, col);
    check_colour(fill.color);
    detail::restyle(*data_, row, col, &StyleKey::fill, detail::intern_fill(*data_, fill));
}

void Sheet::set_alignment(std::int64_t row, std::int64_t col, Alignment alignment) {
    check_position(row, col);
    check_alignment(alignment);
    detail::restyle(*data_, row, col, &StyleKey::alignment, detail::intern_alignment(*data_, alignment));
}

void Sheet::set_number_format(std::int64_t row, std::int64_t col, std::string format) {
    check_position(row, col);
    check_number_format(format, row, col);
    detail::restyle(*data_, row, col, &StyleKey::number_format, detail::intern_number_format(*data_, format));
}

void Sheet::set_border(std::int64_t row, std::int64_t col, Border border) {
    check_position(row, col);
    check_border(border);
    detail::restyle(*data_, row, col, &StyleKey::border, detail::intern_border(*data_, border));
}

// Replaces contents and style together: an attribute absent from `style` is dropped from the cell,
// unlike with the single setters. It also builds the style once instead of passing through one
// intermediate style for each attribute.
void Sheet::set_cell(std::int64_t row, std::int64_t col, CellValue value, const Style& style) {
    check_position(row, col);
    check_value(value, row, col);
    // Worked out before the cell is created, because a bad style throws here.
    const std::uint32_t id = detail::whole_style_id(*data_, style, row, col);
    Cell& cell = detail::cell_at(*data_, row, col);
    detail::store(*data_, cell, std::move(value));
    cell.style = id;
}

// Makes an empty cell exist, so has_cell finds it and the sheet's extent covers it. An existing
// cell is unchanged.
void Sheet::touch(std::int64_t row, std::int64_t col) {
    check_position(row, col);
    detail::cell_at(*data_, row, col);
}

std::int64_t Sheet::append_row(const std::vector<CellValue>& values) {
    // An empty row creates no cells and leaves max_row alone, so last_appended has to count as
    // well: with max_row 3, appending an empty list returns 4, and the next call returns 5 instead
    // of 4 again. Merges and the autofilter also raise max_row, so new rows land below them.
    const std::int64_t row = std::max(data_->max_row, data_->last_appended) + 1;
    check_row(row);
    // The size is compared before it is cast; check_col then throws with the column number in its
    // message.
    if (values.size() > static_cast<std::size_t>(kMaxColumns)) check_col(static_cast<std::int64_t>(values.size()));
    // The whole list is checked before the first value is stored, so a bad last value does not
    // leave half a row.
    for (std::size_t i = 0; i < values.size(); ++i) check_value(values[i], row, static_cast<std::int64_t>(i + 1));

    if (!values.empty()) {
        if (data_->rows.size() < static_cast<std::size_t>(row)) data_->rows.resize(static_cast<std::size_t>(row));
        // The width is known here, so the room is taken in one step. It also keeps cell_at from
        // reserving by the row above, which it does only for a row without any capacity.
        data_->rows[static_cast<std::size_t>(row - 1)].reserve(values.size());
        // Empty values create cells too, so has_cell is true across the full width of the list.
        for (std::size_t i = 0; i < values.size(); ++i)
            detail::store(*data_, detail::cell_at(*data_, row, static_cast<std::int64_t>(i + 1)), CellValue(values[i]));
    }
    data_->last_appended = row;
    return row;
}

bool Sheet::has_cell(std::int64_t row, std::int64_t col) const {
    return detail::find_cell(*data_, row, col) != nullptr;
}

// Returns a copy. An absent cell and one that exists but is empty give the same result; has_cell
// tells them apart.
CellValue Sheet::value(std::int64_t row, std::int64_t col) const {
    const Cell* cell = detail::find_cell(*data_, row, col);
    if (cell == nullptr) return {};
    switch (cell->kind) {
    case Cell::Kind::None: break;
    case Cell::Kind::Text: return data_->texts[cell->index];
    case Cell::Kind::Whole: return cell->whole;
    case Cell::Kind::Number: return cell->number;
    case Cell::Kind::Formula: return data_->formulas[cell->index];
    }
    return {};
}

// The reference leads to a style table entry shared by all cells of that look, not to something of
// the cell's own. Copy it before making calls that may add styles.
const Style& Sheet::style(std::int64_t row, std::int64_t col) const {
    const Cell* cell = detail::find_cell(*data_, row, col);
    return cell ? data_->styles[cell->style] : kEmptyStyle;
}

// A shorthand for a range within one row. It reports a single column or reversed columns in its
// own words, with the row, before the general version sees them.
void Sheet::merge(std::int64_t row, std::int64_t first_col, std::int64_t last_col) {
    check_position(row, first_col);
    check_col(last_col);
    if (first_col >= last_col)
        throw Error("Объединение должно охватывать не меньше двух столбцов: столбцы " + std::to_string(first_col) +
                    "–" + std::to_string(last_col) + ", строка " + std::to_string(row));
    merge(CellRange{row, first_col, row, last_col});
}

void Sheet::merge(const CellRange& range) {
    check_range(range);
    const auto rows_text = [](std::int64_t first, std::int64_t last) {
        return first == last ? "строки " + std::to_string(first)
                             : "строк " + std::to_string(first) + "–" + std::to_string(last);
    };
    const auto text = [&](const Merge& m) {
        return "столбцов " + std::to_string(m.first_col) + "–" + std::to_string(m.last_col) + " " +
               rows_text(m.row, m.last_row());
    };
    // The last field is a number of rows, not the last row: rows 2 to 4 give 3.
    const Merge wanted{range.first_row, range.first_col, range.last_col, range.last_row - range.first_row + 1};
    if (wanted.rows == 1 && wanted.first_col == wanted.last_col)
        throw Error("Объединение должно охватывать не меньше двух ячеек: " + text(wanted));
    auto& index = data_->merge_index;
    for (std::int64_t row = range.first_row; row <= range.last_row; ++row) {
        // Merged ranges never overlap, so in each row the range starting
        // nearest before last_col is the only one that can reach into
        // [first_col, last_col].
        auto it = index.upper_bound({row, range.last_col});
        if (it == index.begin()) continue;
        --it;
        const Merge& other = data_->merges[it->second];
        // The step back may land in an earlier row, which means that no range in this row starts
        // at or before last_col.
        if (it->first.first != row || other.last_col < range.first_col) continue;
        // Repeating an existing merge does nothing. An equal range shows up in the very first row,
        // before the index has been touched.
        if (other == wanted) return;
        throw Error("Объединение " + text(wanted) + " пересекается с объединением " + text(other));
    }
    // Every row of the range gets its own index entry, because the search above looks at one row
    // at a time. All of them hold the position the merge is about to take, so this runs before the
    // push. A tall merge costs as many entries as it has rows.
    for (std::int64_t row = range.first_row; row <= range.last_row; ++row)
        index.emplace(std::pair{row, range.first_col}, data_->merges.size());
    data_->merges.push_back(wanted);
    // The extent grows although no cells are created: has_cell stays false inside the merge, yet
    // append_row continues below it.
    data_->max_row = std::max(data_->max_row, range.last_row);
    data_->max_col = std::max(data_->max_col, range.last_col);
}

const std::vector<Sheet::Merge>& Sheet::merges() const noexcept { return data_->merges; }

void Sheet::set_row_height(std::int64_t row, double points) {
    check_row(row);
    // Zero is refused here, while a column width of 0 is accepted below. NaN fails both tests
    // because they are negated ranges.
    if (!(points > 0.0 && points <= kMaxRowHeight))
        throw Error("Неверная высота строки " + std::to_string(row) + ": " + std::to_string(points) +
                    " (допустимо больше 0 и до 409 пунктов)");
    data_->row_heights[row] = points;
}

// Absent means no height was set for this row. A row number outside the sheet gives the same
// answer and no failure.
std::optional<double> Sheet::row_height(std::int64_t row) const {
    const auto it = data_->row_heights.find(row);
    if (it == data_->row_heights.end()) return std::nullopt;
    return it->second;
}

const std::map<std::int64_t, double>& Sheet::row_heights() const noexcept { return data_->row_heights; }

void Sheet::set_column_width(std::int64_t col, double width) {
    check_col(col);
    if (!(width >= 0.0 && width <= kMaxColumnWidth))
        throw Error("Неверная ширина столбца " + std::to_string(col) + ": " + std::to_string(width) +
                    " (допустимо от 0 до 255)");
    data_->column_widths[col] = width;
}

std::optional<double> Sheet::column_width(std::int64_t col) const {
    const auto it = data_->column_widths.find(col);
    if (it == data_->column_widths.end()) return std::nullopt;
    return it->second;
}

const std::map<std::int64_t, double>& Sheet::column_widths() const noexcept { return data_->column_widths; }

void Sheet::freeze(std::int64_t row, std::int64_t col) {
    check_position(row, col);
    // Position (1, 1) has nothing above it or to its left to hold still, so it is stored as no
    // frozen pane. This is also the way to lift a freeze.
    if (row == 1 && col == 1) data_->frozen.reset();
    else
        data_->frozen = std::pair{row, col};
}

std::optional<std::pair<std::int64_t, std::int64_t>> Sheet::frozen() const noexcept { return data_->frozen; }

// A sheet has one autofilter, and a new range replaces the old. The extent grows to cover it:
// after a filter down to row 100, append_row continues at 101 even if the rows above are empty.
void Sheet::set_autofilter(const CellRange& range) {
    check_range(range);
    data_->autofilter = range;
    data_->max_row = std::max(data_->max_row, range.last_row);
    data_->max_col = std::max(data_->max_col, range.last_col);
}

std::optional<CellRange> Sheet::autofilter() const noexcept { return data_->autofilter; }

void Sheet::add_conditional_format(ConditionalFormat format) {
    check_range(format.range);
    check_formula(format.formula, " (условный формат)");
    const Style& style = format.style;
    // Of the font only the size is barred; bold and colour are allowed. The alignment is refused
    // as a whole.
    if ((style.font && style.font->size) || style.alignment)
        throw Error("Условный формат не может задать размер шрифта или выравнивание");
    if (style.font) check_font(*style.font);
    if (style.fill) check_colour(style.fill->color);
    // The format applies to a range, so its first cell stands in as the position for the message.
    if (style.number_format) check_number_format(*style.number_format, format.range.first_row, format.range.first_col);
    if (style.border) check_border(*style.border);
    // The style stays inside the format and does not enter the sheet's style table. Formats keep
    // the order in which they were added, and equal ones are not merged.
    data_->conditional_formats.push_back(std::move(format));
}

const std::vector<ConditionalFormat>& Sheet::conditional_formats() const noexcept { return data_->conditional_formats; }

namespace {

// The paper's width and height in millimetres, upright.
std::pair<double, double> paper_size(Paper paper) {
    switch (paper) {
    case Paper::A4: return {210.0, 297.0};
    case Paper::A3: return {297.0, 420.0};
    }
    // Reached only by a value cast from outside the enumeration. Without a default label, a
    // compiler can warn about a new paper size that has no case here.
    throw Error("Неизвестный размер бумаги");
}

std::string millimetres(double mm) {
    std::string text = number_text(mm);
    // "210.0" is shown as "210 мм", while "12.5" keeps its fraction.
    if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
    return text + " мм";
}

void check_page_setup(const PageSetup& setup, bool has_breaks) {
    const Margins& m = setup.margins;
    const std::pair<const char*, double> margins[] = {{"левое", m.left},
                                                      {"правое", m.right},
                                                      {"верхнее", m.top},
                                                      {"нижнее", m.bottom},
                                                      {"верхнего колонтитула", m.header},
                                                      {"нижнего колонтитула", m.footer}};
    for (const auto& [name, value] : margins)
        if (!std::isfinite(value) || value < 0.0)
            throw Error(std::string("Неверное поле страницы (") + name +
                        "): " + (std::isfinite(value) ? millimetres(value) : std::string("не число")));
    // The format cannot hold a header or footer margin of 0: it would read
    // back as the default.
    if (m.header <= 0.0 || m.footer <= 0.0) throw Error("Поля колонтитулов должны быть больше 0 мм");
    // Without a paper size there is nothing to measure against, so the sums are not checked.
    if (setup.paper) {
        auto [width, height] = paper_size(*setup.paper);
        if (setup.orientation == Orientation::Landscape) std::swap(width, height);
        // The margins may take up to nine tenths of each side. Upright A4 allows 189 mm for left
        // plus right and 267.3 mm for top plus bottom; landscape swaps the two. The header and
        // footer margins are not counted.
        if (m.left + m.right > width * 0.9 || m.top + m.bottom > height * 0.9)
            throw Error("Поля страницы не оставляют места на бумаге " + millimetres(width) + " × " +
                        millimetres(height) + ": слева и справа " + millimetres(m.left + m.right) +
                        ", сверху и снизу " + millimetres(m.top + m.bottom));
    }
    // Checked even when fit_to is set, so the scale has to be valid in either case.
    if (setup.scale < 10 || setup.scale > 400)
        throw Error("Неверный масштаб печати: " + std::to_string(setup.scale) + " % (допустимо от 10 до 400)");
    // A 0 is accepted in one direction as long as the other has a page count: 1 across and 0 down
    // passes, 0 and 0 does not.
    if (const auto& fit = setup.fit_to) {
        if (fit->across < 0 || fit->down < 0 || fit->across > 32767 || fit->down > 32767 ||
            (fit->across == 0 && fit->down == 0))
            throw Error("Неверное число страниц для печати: " + std::to_string(fit->across) + " в ширину, " +
                        std::to_string(fit->down) + " в высоту (от 0 до 32767, не оба 0)");
        // The counterpart of the test in set_row_breaks and set_column_breaks: whichever is set
        // first, page breaks and fitting to pages cannot both be on a sheet.
        if (has_breaks)
            throw Error("Лист с разрывами страниц нельзя вписать в число страниц: при этом разрывы не действуют");
    }
}

// A part of a header or footer; `which` names it in the failure.
void check_header_footer_part(std::string_view text, const std::string& which) {
    if (!utf8_length(text)) throw Error("Текст " + which + " не в кодировке UTF-8");
    if (auto bad = find_control(text); bad || (bad = find_noncharacter(text)))
        throw Error("Текст " + which + " содержит недопустимый символ " + code_point_name(*bad));
    // Moves on by two so that the second sign of "&&" is not taken for the start of a field: in
    // "&&&P" the signs are read at 0 and 2, as "&&" and "&P". The step cannot pass the end, since
    // a sign in last place has already been refused.
    for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 2)) {
        // The test for the end comes first, because it guards the read of the next character.
        // Field letters count in upper case only, so "&p" is refused.
        if (at + 1 == text.size() || std::string_view("PNADTFZ&").find(text[at + 1]) == std::string_view::npos)
            throw Error("Текст " + which +
                        " содержит «&» не перед полем (&P, &N, &A, &D, &T, &F, &Z) и не как «&&»: " + in_quotes(text));
    }
}

void check_header_footer(const HeaderFooter& text, const char* which) {
    check_header_footer_part(text.left, std::string(which) + " (слева)");
    check_header_footer_part(text.center, std::string(which) + " (в центре)");
    check_header_footer_part(text.right, std::string(which) + " (справа)");
    // The limit applies to the joined code, so each part that is not empty costs two more
    // characters for its mark. The parts have passed the UTF-8 check above, which leaves value_or
    // without a real case to cover.
    const std::size_t length = utf8_length(detail::header_footer_code(text)).value_or(0);
    if (length > kMaxHeaderFooterLength)
        throw Error("Текст " + std::string(which) + " длиннее " + std::to_string(kMaxHeaderFooterLength) +
                    " символов: " + std::to_string(length));
}

// `rows` chooses both the limits and the wording. A span of a single row or column is valid.
void check_span(const Span& span, bool rows) {
    if (rows) {
        check_row(span.first);
        check_row(span.last);
    } else {
        check_col(span.first);
        check_col(span.last);
    }
    if (span.first > span.last)
        throw Error(std::string("Неверный диапазон ") + (rows ? "строк" : "столбцов") + ": " +
                    std::to_string(span.first) + "–" + std::to_string(span.last));
}

// `what`: "строкам" or "столбцам"; `one`: "строка" or "столбец".
std::vector<std::int64_t> checked_breaks(std::vector<std::int64_t> at, std::int64_t limit, const char* what,
                                         const char* one) {
    // std::unique drops only neighbours that are equal, so the sort has to come first: {9, 3, 9}
    // becomes {3, 9}. The count is tested afterwards, so repeats do not use up the limit.
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    if (at.size() > kMaxPageBreaks)
        throw Error(std::string("Слишком много разрывов страниц по ") + what + ": " + std::to_string(at.size()) +
                    " (не больше " + std::to_string(kMaxPageBreaks) + ")");
    // In a sorted list the first and last entries speak for all the others. If both are out of
    // range, the message names the lower one.
    if (!at.empty() && (at.front() < 2 || at.back() > limit))
        throw Error(std::string("Разрыв страницы вне листа: ") + one + " " +
                    std::to_string(at.front() < 2 ? at.front() : at.back()) + " (допустимо от 2 до " +
                    std::to_string(limit) + ")");
    return at;
}

}  // namespace

void Sheet::set_page_setup(const PageSetup& setup) {
    // Breaks in either direction rule out fitting to pages, so both lists are looked at. They have
    // to be emptied before such a setup is accepted.
    check_page_setup(setup, !data_->row_breaks.empty() || !data_->column_breaks.empty());
    data_->page_setup = setup;
}

const PageSetup& Sheet::page_setup() const noexcept { return data_->page_setup; }

// Three empty parts are stored as a header that is present but empty, so header() then returns a
// value and not an absent one.
void Sheet::set_header(HeaderFooter text) {
    check_header_footer(text, "верхнего колонтитула");
    data_->header = std::move(text);
}

void Sheet::set_footer(HeaderFooter text) {
    check_header_footer(text, "нижнего колонтитула");
    data_->footer = std::move(text);
}

const std::optional<HeaderFooter>& Sheet::header() const noexcept { return data_->header; }
const std::optional<HeaderFooter>& Sheet::footer() const noexcept { return data_->footer; }

// Rows and columns to repeat are kept apart: setting one leaves the other, and clear_print_titles
// drops both.
void Sheet::repeat_rows(const Span& rows) {
    check_span(rows, true);
    data_->repeated_rows = rows;
}

void Sheet::repeat_columns(const Span& columns) {
    check_span(columns, false);
    data_->repeated_columns = columns;
}

void Sheet::clear_print_titles() noexcept {
    data_->repeated_rows.reset();
    data_->repeated_columns.reset();
}

const std::optional<Span>& Sheet::repeated_rows() const noexcept { return data_->repeated_rows; }
const std::optional<Span>& Sheet::repeated_columns() const noexcept { return data_->repeated_columns; }

void Sheet::set_row_breaks(std::vector<std::int64_t> rows) {
    // An empty list is let through even on a fitted sheet, since it only removes breaks.
    if (!rows.empty() && data_->page_setup.fit_to)
        throw Error("Разрывы страниц не действуют на листе, вписанном в число страниц");
    // The new list replaces the old one and is not added to it. If checked_breaks throws, the
    // assignment does not happen and the old breaks remain.
    data_->row_breaks = checked_breaks(std::move(rows), kMaxRows, "строкам", "строка");
}

void Sheet::set_column_breaks(std::vector<std::int64_t> columns) {
    if (!columns.empty() && data_->page_setup.fit_to)
        throw Error("Разрывы страниц не действуют на листе, вписанном в число страниц");
    data_->column_breaks = checked_breaks(std::move(columns), kMaxColumns, "столбцам", "столбец");
}

const std::vector<std::int64_t>& Sheet::row_breaks() const noexcept { return data_->row_breaks; }
const std::vector<std::int64_t>& Sheet::column_breaks() const noexcept { return data_->column_breaks; }

// Unlike the autofilter, the print area does not extend the sheet, so it has no effect on where
// append_row continues.
void Sheet::set_print_area(const CellRange& range) {
    check_range(range);
    data_->print_area = range;
}

const std::optional<CellRange>& Sheet::print_area() const noexcept { return data_->print_area; }

// The extent covers cells in use, merges and the autofilter. Row heights, column widths, page
// breaks and conditional formats do not count, so they may lie beyond it.
std::int64_t Sheet::max_row() const noexcept { return data_->max_row; }
std::int64_t Sheet::max_col() const noexcept { return data_->max_col; }

Workbook::Workbook() : data_(std::make_unique<detail::WorkbookData>()) {
    // A workbook starts with one sheet, and nothing here removes sheets. sheet() without an index
    // relies on that when it takes the front of the list.
    data_->sheets.push_back(std::unique_ptr<Sheet>(new Sheet(data_.get())));
}
Workbook::~Workbook() = default;
// Moving hands over the pointer to the data while the data stays where it is, so the `book`
// pointers in the sheets and references to sheets remain good. The workbook moved from has no data
// left and must be assigned to before it is used again.
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

Sheet& Workbook::sheet() noexcept { return *data_->sheets.front(); }
const Sheet& Workbook::sheet() const noexcept { return *data_->sheets.front(); }

Sheet& Workbook::add_sheet(std::string title) {
    // Held by its own pointer until the title is accepted; if set_title throws, the new sheet is
    // destroyed and the list is unchanged. Since the list holds pointers, adding a sheet does not
    // move the existing ones.
    auto added = std::unique_ptr<Sheet>(new Sheet(data_.get()));
    added->set_title(std::move(title));  // checked against the others before it joins them
    data_->sheets.push_back(std::move(added));
    return *data_->sheets.back();
}

std::size_t Workbook::sheet_count() const noexcept { return data_->sheets.size(); }

Sheet& Workbook::sheet(std::size_t index) {
    // Shares the bounds check with the const version. Casting const away is valid because this
    // workbook is not const.
    return const_cast<Sheet&>(static_cast<const Workbook&>(*this).sheet(index));
}

const Sheet& Workbook::sheet(std::size_t index) const {
    if (index >= data_->sheets.size())
        throw Error("В книге нет листа с номером " + std::to_string(index + 1) +
                    " (листов: " + std::to_string(data_->sheets.size()) + ")");
    return *data_->sheets[index];
}

void Workbook::define_name(std::string name, std::string refers_to) {
    if (!is_name(name))
        throw Error("Недопустимое имя " + in_quotes(name) +
                    " (имя начинается с буквы или «_», состоит из букв, цифр, «_» и «.» и не похоже на адрес ячейки)");
    // This limit is in bytes, so a Cyrillic letter, two bytes in UTF-8, counts twice.
    if (name.size() > kMaxDefinedNameBytes || refers_to.size() > kMaxDefinedNameBytes)
        throw Error("Имя " + in_quotes(name) + " или то, на что оно ссылается, длиннее " +
                    std::to_string(kMaxDefinedNameBytes) + " байт");
    // What the name refers to has to be written as a formula, with the leading "=", even if it is
    // just a range.
    check_formula(refers_to, " (имя " + in_quotes(name) + ")");
    const std::u32string key = without_case(name);
    // Names compare without letter case, so "Ставка" and "СТАВКА" clash. An existing name is not
    // redefined: the second definition fails.
    for (const DefinedName& other : data_->defined_names)
        if (without_case(other.name) == key) throw Error("Имя " + in_quotes(other.name) + " в книге уже определено");
    data_->defined_names.push_back({std::move(name), std::move(refers_to)});
}

const std::vector<DefinedName>& Workbook::defined_names() const noexcept { return data_->defined_names; }

std::string detail::header_footer_code(const HeaderFooter& text) {
    std::string code;
    // An empty part leaves out its mark as well: "Итог" on the left and "&P" on the right give
    // "&LИтог&R&P", and three empty parts give an empty text.
    if (!text.left.empty()) code += "&L" + text.left;
    if (!text.center.empty()) code += "&C" + text.center;
    if (!text.right.empty()) code += "&R" + text.right;
    return code;
}

std::string column_letters(std::int64_t col) {
    check_col(col);
    std::string letters;
    // Letters run from 1 to 26 with no zero, hence the col - 1 in both places. Column 28 gives 27
    // % 26 = 1, so B, then 27 / 26 = 1, so A in front: "AB". Column 26 gives Z, and 25 / 26 = 0
    // ends the loop.
    for (; col > 0; col = (col - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (col - 1) % 26));
    return letters;
}

}  // namespace caselift::workbook

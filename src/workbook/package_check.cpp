// Reading a written package back: a small zip reader over zlib (only what
// the writer produces: stored or deflated entries, no zip64), a streaming
// XML well-formedness check, and a comparison of the sheet's cells with the
// model.
#include "workbook/package_check.hpp"

#include "base/error.hpp"
#include "workbook/ooxml_text.hpp"
#include "workbook/sheet_data.hpp"
#include "workbook/utf8.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace caselift::workbook::detail {

namespace fs = std::filesystem;

namespace {

// Carries the part's name into the message. Since it does not return, a caller may use a value
// right after the test that guards it, as `check_characters` does with `sequence`.
[[noreturn]] void incomplete(const std::string& part, const std::string& what) {
    throw Error("часть «" + part + "» книги неполна или повреждена (" + what + ")");
}

// For faults of the archive as a container, such as its directory or its list of parts, rather
// than of one part's content.
[[noreturn]] void broken_zip(const std::string& what) {
    throw Error("архив книги неполон или поврежден (" + what + ")");
}

// Zip fields are little-endian and not aligned, so they are put together byte by byte. The caller
// must have two bytes at `p`; bytes 34 12 give 0x1234.
std::uint32_t le16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift: a top byte of 0x80 or more, promoted to a signed int,
// would not fit once shifted by 24.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// ---------------------------------------------------------------------------
// What the writer was asked to put into the sheet part, in file order.

class ExpectedSheet {
public:
    // Keeps a reference and a map iterator into `data`, which must therefore outlive this object
    // unchanged. The first `advance_cell` moves from A1 to the first cell that is written, so
    // `cell` is right from the start.
    explicit ExpectedSheet(const SheetData& data) : data_(data), height_(data.row_heights.begin()) { advance_cell(); }

    // The next row that gets a <row> element: one with a written cell or a height.
    std::int64_t next_row() const {
        // The largest integer stands for "no row left", which lets the two sources be merged with
        // a plain minimum. With a cell in row 5 and a height on row 2 the answer is 2, then 5 once
        // row 2 has been taken.
        std::int64_t r = std::numeric_limits<std::int64_t>::max();
        if (row_ <= rows()) r = row_;
        if (height_ != data_.row_heights.end()) r = std::min(r, height_->first);
        return r;
    }
    // Moves the height side only. The cell side leaves row `r` when its last written cell is
    // taken, so `next_row` keeps returning `r` until then, and a `<row>` that comes too early is
    // reported as a missing row `r`.
    void take_row(std::int64_t r) {
        if (height_ != data_.row_heights.end() && height_->first == r) ++height_;
    }
    // Rows that have only a height hold no cell, so the end of the cells does not prove the end of
    // the rows; `finish` asks for both.
    bool rows_done() const { return next_row() == std::numeric_limits<std::int64_t>::max(); }

    // The next written cell, or nullptr at the end.
    const Cell* cell() const {
        // `row_` and `col_` count from 1 as in the file, the vectors from 0. `advance_cell` leaves
        // `col_` on a written cell whenever `row_` is within the rows, so the index is valid
        // without a second test.
        return row_ <= rows() ? &data_.rows[static_cast<std::size_t>(row_ - 1)][col_ - 1] : nullptr;
    }
    std::int64_t row() const { return row_; }
    std::int64_t col() const { return static_cast<std::int64_t>(col_); }
    // To be called once the current cell has been matched. It steps past that cell first, as
    // `advance_cell` would otherwise stop on it again.
    void take_cell() {
        ++col_;
        advance_cell();
    }

private:
    std::int64_t rows() const { return static_cast<std::int64_t>(data_.rows.size()); }

    // As the writer decides: a value is always written; a cell without one
    // (or with an empty text) only when it has a style.
    static bool written(const Cell& c) {
        // This must stay in step with the writer's own choice: a cell counted here but not written
        // is reported as missing, and one written but not counted as surplus or out of order.
        if (!c.used()) return false;
        if (std::holds_alternative<double>(c.value) || std::holds_alternative<std::int64_t>(c.value) ||
            std::holds_alternative<Formula>(c.value))
            return true;
        if (const auto* text = std::get_if<std::string>(&c.value); text && !text->empty()) return true;
        // An empty text without a style leaves no trace in the file, so it must not be expected
        // there; with a style the cell is written for the style's sake.
        return c.style != kNoStyle;
    }

    // Stops at the first written cell at or after the current position, going along a row and then
    // down, which is the order of the cells in the sheet part. At the end `row_` is one past the
    // last row.
    void advance_cell() {
        while (row_ <= rows()) {
            const auto& cells = data_.rows[static_cast<std::size_t>(row_ - 1)];
            while (col_ <= cells.size() && !written(cells[col_ - 1])) ++col_;
            if (col_ <= cells.size()) return;
            ++row_;
            // The column restarts with each row; without this the leading cells of the next row
            // would be passed over.
            col_ = 1;
        }
    }

    const SheetData& data_;
    // The next row height not yet met. The map is sorted by row number, so one forward pass
    // follows the order of the file.
    std::map<std::int64_t, double>::const_iterator height_;
    std::int64_t row_ = 1;
    std::size_t col_ = 1;
};

// The number a number cell, or a formula cell's stored result, holds.
double number_of(const CellValue& value) {
    // The value must be a double, a `Formula` or an integer: for any other kind the last
    // `std::get` throws. An integer is compared as a double, the form in which `read_number` gives
    // the stored one.
    if (const auto* number = std::get_if<double>(&value)) return *number;
    if (const auto* formula = std::get_if<Formula>(&value)) return formula->result();
    return static_cast<double>(std::get<std::int64_t>(value));
}

// (row, col) of a reference such as "AB12", or {0, 0}.
std::pair<std::int64_t, std::int64_t> parse_reference(std::string_view ref) {
    // Letters are digits of base 26 that run from 1 to 26 without a zero. For "AB12", A gives 1
    // and B gives 1 * 26 + 2 = 28, so the result is {12, 28}. At most three letters are taken; a
    // fourth is left to the number parse, which fails on it.
    std::int64_t col = 0;
    std::size_t i = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i < 3) col = col * 26 + (ref[i++] - 'A' + 1);
    std::int64_t row = 0;
    // Both the letters and the digits must be there. {0, 0} matches no cell, as `ExpectedSheet`
    // counts from 1, so a bad reference ends up as a failed comparison.
    if (i == 0 || i == ref.size()) return {0, 0};
    const auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
    if (ec != std::errc() || end != ref.data() + ref.size()) return {0, 0};
    return {row, col};
}

// A stored number as a reader takes it: one beyond the range of doubles is
// infinite. Absent when the text is no number.
std::optional<double> read_number(std::string_view text) {
    // Most stored numbers are short decimals ("1234.56"): with at most 15
    // digits the digits form an exact integer and 10^k (k <= 22) is exact, so
    // one division gives the correctly rounded value, as a full parse would.
    {
        // The sign is skipped here and applied at the end, so "-0" still gives negative zero. A
        // lone "-" leaves `plain` false and goes on to the full parse, which rejects it.
        std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
        std::uint64_t digits = 0;
        int count = 0, decimals = 0;
        bool point = false, plain = i < text.size();
        // For "1234.56" the loop ends with digits = 123456, count = 6 and decimals = 2, and the
        // result is 123456 / 100. An exponent or a second point clears `plain`. Longer digit runs
        // may wrap `digits`, but the limit on `count` then discards it.
        for (; i < text.size() && plain; ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9') {
                digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
                ++count;
                if (point) ++decimals;
            } else if (c == '.' && !point) {
                point = true;
            } else {
                plain = false;
            }
        }
        // Leading zeros count as digits too, which only sends a few more texts to the full parse.
        // As `decimals` cannot exceed `count`, the index into the table stays at 15 or below.
        if (plain && count > 0 && count <= 15) {
            static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
            const double magnitude = static_cast<double>(digits) / kPowers[decimals];
            return text[0] == '-' ? -magnitude : magnitude;
        }
    }
    double value = 0;
    // `from_chars` ignores the locale, so the decimal sign is a point on every system. The end is
    // compared as well, or "12abc" would pass as 12.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size() || text.empty()) return std::nullopt;
    // On this error `value` is left unchanged, so the result is made by hand. A negative exponent
    // means the number was too small and becomes zero; otherwise it was too large, as
    // "1.797693134862316e+308" is, and becomes infinite.
    if (ec == std::errc::result_out_of_range) {
        const bool tiny = text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return text.front() == '-' ? -magnitude : magnitude;
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// The column is given as a number, not in letters, and both counts start at 1.
std::string cell_where(std::int64_t row, std::int64_t col) {
    return "строка " + std::to_string(row) + ", столбец " + std::to_string(col);
}

// ---------------------------------------------------------------------------
// The streaming XML check. Bytes arrive in pieces; complete markup and the
// text before it are consumed, the rest waits for the next piece.

class XmlCheck {
public:
    // `sheet` is null for parts other than the sheet, which are then checked for form alone. Both
    // pointers are borrowed and must stay valid until `finish` has returned.
    XmlCheck(std::string part, ExpectedSheet* sheet, PackageCheck* result)
        : part_(std::move(part)), sheet_(sheet), result_(result) {}

    // Pieces may be cut anywhere, even inside a tag or a character. After "<v>12" the "12" stays
    // pending, and with "34</v>" the text is handled as a whole "1234".
    void feed(const char* data, std::size_t size) {
        pending_.append(data, size);
        consume(false);
    }

    // To be called once, after the last piece. Markup still pending has no end, and an empty
    // document is caught by `root_seen_`. The cells and rows left in the model come last, since a
    // part can be well-formed and still lack its final rows.
    void finish() {
        consume(true);
        if (!pending_.empty()) fail("документ обрывается");
        if (!root_seen_ || !open_.empty()) fail("документ обрывается");
        if (sheet_ != nullptr) {
            if (sheet_->cell() != nullptr) fail("нет ячейки " + cell_where(sheet_->row(), sheet_->col()));
            if (!sheet_->rows_done()) fail("нет строки " + std::to_string(sheet_->next_row()));
        }
    }

private:
    [[noreturn]] void fail(const std::string& what) const { incomplete(part_, what); }

    // One pass over `pending_`: `pos` is the end of what has been dealt with, and all before it is
    // erased on the way out. The views given to `text`, `collect` and `tag` point into `pending_`,
    // so nothing may be appended or erased inside the loop.
    void consume(bool at_end) {
        std::size_t pos = 0;
        for (;;) {
            const std::size_t lt = pending_.find('<', pos);
            if (lt == std::string::npos) break;
            text(std::string_view(pending_).substr(pos, lt - pos));
            // The text before this '<' has been passed on. Moving `pos` past it keeps it from
            // being collected a second time if the markup that follows has to wait for more bytes.
            pos = lt;
            const std::string_view rest = std::string_view(pending_).substr(lt);
            std::size_t end = std::string::npos;
            // "<![CDATA[" is nine bytes long. With fewer, a cut "<!" could still become a comment
            // or CDATA, and would be refused below as an unexpected declaration; so it waits,
            // unless no more bytes will come.
            if (rest.size() < 9 && !at_end && (rest.substr(0, 2) == "<!" || rest.substr(0, 2) == "<?")) break;
            if (rest.substr(0, 2) == "<?") {
                const std::size_t close = rest.find("?>");
                if (close != std::string::npos) end = close + 2;
            } else if (rest.substr(0, 4) == "<!--") {
                // The search starts behind the opening mark, or the two hyphens of "<!-->" would
                // serve for the closing one as well.
                const std::size_t close = rest.find("-->", 4);
                if (close != std::string::npos) end = close + 3;
            } else if (rest.substr(0, 9) == "<![CDATA[") {
                const std::size_t close = rest.find("]]>", 9);
                if (close != std::string::npos) {
                    // CDATA counts as content even when it is blank, so unlike white space it is
                    // refused outside the root. Inside, it goes straight to `collect`, because '&'
                    // has no special meaning there.
                    if (open_.empty()) fail("данные вне корневого элемента");
                    collect(rest.substr(9, close - 9));
                    end = close + 3;
                }
            } else if (rest.substr(0, 2) == "<!") {
                // This refuses a DOCTYPE, and with it entity declarations, so `decode` needs to
                // know no more than the five predefined names.
                fail("неожиданное объявление");
            } else {
                end = tag_end(rest);
                if (end != std::string::npos) tag(rest.substr(0, end));
            }
            if (end == std::string::npos) {
                // Only the consumed bytes are checked. They end at a '<', while the bytes kept
                // back may stop in the middle of a UTF-8 sequence that the next piece completes.
                check_characters(std::string_view(pending_).substr(0, pos));
                pending_.erase(0, pos);
                return;
            }
            pos = lt + end;
        }
        // No markup left: the text waits for the '<' that ends it, unless it
        // is the end of the document.
        if (at_end) {
            // Behind the root element this may only be white space. Inside an open element the
            // text is still taken, and `finish` then fails on the element left open.
            text(std::string_view(pending_).substr(pos));
            pos = pending_.size();
        }
        check_characters(std::string_view(pending_).substr(0, pos));
        pending_.erase(0, pos);
    }

    // The end of a tag that starts `rest` (after its '>'), or npos.
    static std::size_t tag_end(std::string_view rest) {
        // Quotes are followed because '>' may stand inside an attribute value: in `<a b="1>2">`
        // the tag ends at the second '>'. An unclosed quote gives npos, so the tag waits and in
        // the end fails as cut off.
        char quote = 0;
        for (std::size_t i = 1; i < rest.size(); ++i) {
            const char c = rest[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i + 1;
            }
        }
        return std::string::npos;
    }

    // Every byte must be well-formed UTF-8 and a character XML allows.
    void check_characters(std::string_view s) const {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* const end = p + s.size();
        while (p < end) {
            const unsigned char b = *p;
            // Plain ASCII, the bulk of a sheet, is passed with one test per byte; only bytes from
            // 0x80 up need the sequence decoder.
            if (b >= 0x20 && b < 0x80) {
                ++p;
                continue;
            }
            if (b < 0x20) {
                if (b != '\t' && b != '\n' && b != '\r') fail("недопустимый управляющий символ");
                ++p;
                continue;
            }
            const auto sequence = detail::utf8_sequence(p, end);
            if (!sequence) fail("текст не в кодировке UTF-8");
            if (sequence->code_point == 0xFFFE || sequence->code_point == 0xFFFF)
                fail("недопустимый символ U+FFFE или U+FFFF");
            // The decoded length is the step, so the next test falls on the first byte of a
            // character and not on a continuation byte.
            p += sequence->length;
        }
    }

    // Replaces references by their characters; fails on a bad one.
    std::string decode(std::string_view s) const {
        std::string out;
        out.reserve(s.size());
        for (std::size_t i = 0; i < s.size();) {
            if (s[i] != '&') {
                out += s[i++];
                continue;
            }
            // `text` hands over whole runs between tags, so a missing ';' is an error here and not
            // the effect of a piece cut short.
            const std::size_t semi = s.find(';', i);
            if (semi == std::string_view::npos) fail("незавершенная ссылка на символ");
            const std::string_view name = s.substr(i + 1, semi - i - 1);
            if (name == "lt") out += '<';
            else if (name == "gt")
                out += '>';
            else if (name == "amp")
                out += '&';
            else if (name == "quot")
                out += '"';
            else if (name == "apos")
                out += '\'';
            else if (name.size() > 1 && name[0] == '#') {
                const bool hex = name[1] == 'x';
                const std::string_view digits = name.substr(hex ? 2 : 1);
                std::uint32_t cp = 0;
                // The unsigned type refuses a minus sign, and a number too large for 32 bits is an
                // error rather than a wrapped value. The ranges leave out surrogates and the
                // control characters XML forbids: "&#xD;" gives a CR, "&#x1;" fails.
                const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
                if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
                    !((cp == 0x9 || cp == 0xA || cp == 0xD) || (cp >= 0x20 && cp <= 0xD7FF) ||
                      (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF)))
                    fail("недопустимая ссылка на символ");
                append_utf8(out, cp);
            } else {
                fail("неизвестная ссылка на символ");
            }
            // The scan goes on behind the ';' and does not look at its own output, so "&amp;lt;"
            // becomes "&lt;" and not "<".
            i = semi + 1;
        }
        return out;
    }

    void text(std::string_view s) {
        if (s.empty()) return;
        if (open_.empty()) {
            // Between the declaration and the root, and after the root, only white space may
            // stand; it is dropped.
            if (s.find_first_not_of(" \t\r\n") != std::string_view::npos) fail("данные вне корневого элемента");
            return;
        }
        // Most runs hold no reference, so they go on as a view without a copy. The search for a
        // single ']' comes first because it is the cheaper one and usually settles the matter.
        if (s.find('&') == std::string_view::npos) {
            if (s.find(']') != std::string_view::npos && s.find("]]>") != std::string_view::npos)
                fail("недопустимая последовательность ]]>");
            collect(s);
        } else {
            collect(decode(s));
        }
    }

    static bool is_name_char(char c) {
        // Every byte from 0x80 up is let through, so names in other scripts pass without a table
        // of letters; whether the bytes form UTF-8 is left to `check_characters`.
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == ':' || c == '-' || c == '.';
    }

    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Reads the name at `i` and leaves `i` behind it. The characters that may stand inside a name
    // but not begin it, digits, '-' and '.', are refused in first place. The result is a view into
    // the tag.
    std::string_view name_at(std::string_view t, std::size_t& i) const {
        const std::size_t start = i;
        while (i < t.size() && is_name_char(t[i])) ++i;
        if (i == start || (t[start] >= '0' && t[start] <= '9') || t[start] == '-' || t[start] == '.')
            fail("неверное имя элемента или атрибута");
        return t.substr(start, i - start);
    }

    // A start tag, an empty-element tag or an end tag, '<' to '>' inclusive.
    void tag(std::string_view t) {
        // `tag_end` returns the position behind a '>' beyond the first character, so `t` has at
        // least two characters and this index is valid.
        if (t[1] == '/') {
            std::size_t i = 2;
            const std::string_view name = name_at(t, i);
            while (i < t.size() - 1 && is_space(t[i])) ++i;
            if (i != t.size() - 1) fail("неверный закрывающий тег");
            // XML elements nest strictly: an end tag must name the element opened last. The
            // element is taken off before `end_element` is told of it.
            if (open_.empty() || open_.back() != name) fail("теги не согласованы");
            open_.pop_back();
            end_element(name);
            return;
        }
        std::size_t i = 1;
        const std::string_view name = name_at(t, i);
        // In "<c/>" the character before '>' is the slash. `stop` leaves out the "/>" or ">", so
        // the attribute loop cannot run into the end of the tag.
        const bool empty = t[t.size() - 2] == '/';
        const std::size_t stop = t.size() - (empty ? 2 : 1);
        if (open_.empty()) {
            if (root_seen_) fail("второй корневой элемент");
            root_seen_ = true;
        }
        std::string_view ref, type;
        // The writer's tags have a handful of attributes: a list is cheaper
        // than a set for telling a repeated one.
        std::array<std::string_view, 16> seen{};
        std::size_t seen_count = 0;
        for (;;) {
            const std::size_t before = i;
            while (i < stop && is_space(t[i])) ++i;
            if (i >= stop) break;
            // `before` tells whether any space was skipped, which catches `a="1"b="2"`, where the
            // second name follows the quote directly.
            if (i == before) fail("нет пробела между атрибутами");
            const std::string_view attribute = name_at(t, i);
            if (std::find(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(seen_count), attribute) !=
                seen.begin() + static_cast<std::ptrdiff_t>(seen_count))
                fail("повторный атрибут");
            if (seen_count < seen.size()) seen[seen_count++] = attribute;
            while (i < stop && is_space(t[i])) ++i;
            if (i >= stop || t[i] != '=') fail("у атрибута нет значения");
            ++i;
            while (i < stop && is_space(t[i])) ++i;
            if (i >= stop || (t[i] != '"' && t[i] != '\'')) fail("значение атрибута не в кавычках");
            const char quote = t[i];
            const std::size_t close = t.find(quote, i + 1);
            // A closing quote must lie before `stop`; the first matching quote ends the value, so
            // the other kind of quote may occur inside it.
            if (close == std::string_view::npos || close >= stop) fail("значение атрибута не закрыто");
            const std::string_view value = t.substr(i + 1, close - i - 1);
            if (value.find('<') != std::string_view::npos) fail("знак < в значении атрибута");
            // Called for its checks: it throws on a bad reference and its result is dropped. `ref`
            // and `type` below keep the value as it is written in the tag.
            if (value.find('&') != std::string_view::npos) (void)decode(value);
            if (attribute == "r") ref = value;
            if (attribute == "t") type = value;
            i = close + 1;
        }
        if (i != stop) fail("неверный тег");
        // Makes a copy of the name, since `name` is a view into `pending_`, which is erased before
        // the end tag may arrive.
        open_.emplace_back(name);
        start_element(name, ref, type);
        // An empty element goes through the same two calls as a start and an end tag, so a styled
        // cell written as "<c .../>" is compared as well.
        if (empty) {
            open_.pop_back();
            end_element(name);
        }
    }

    // ---- the sheet's cells against the model

    void start_element(std::string_view name, std::string_view ref, std::string_view type) {
        if (sheet_ == nullptr) return;
        if (name == "row") {
            std::int64_t r = 0;
            // `ref` is empty when the row has no "r" attribute. The parse then fails, and the row
            // is reported as one without a number.
            const auto [end, ec] = std::from_chars(ref.data(), ref.data() + ref.size(), r);
            if (ec != std::errc() || end != ref.data() + ref.size()) fail("строка без номера");
            // Rows must come in the model's order with none left out or added. Since `next_row`
            // also waits for the cells of the row before, a cell missing at the end of a row is
            // noticed here at the latest.
            if (r != sheet_->next_row()) fail("нет строки " + std::to_string(sheet_->next_row()));
            sheet_->take_row(r);
        } else if (name == "c") {
            // All that was gathered for the cell before is reset, or its text would be added to
            // this one's. `type` is copied because the view ends with the tag.
            in_cell_ = true;
            cell_ref_ = parse_reference(ref);
            cell_type_ = std::string(type);
            cell_text_.clear();
            has_value_ = false;
        } else if (in_cell_ && (name == "v" || name == "t")) {
            collecting_ = true;
            has_value_ = true;
        }
    }

    void collect(std::string_view s) {
        // Text and CDATA arrive here in turn and are joined. What stands in other elements of a
        // cell, such as a formula's own text, is dropped.
        if (collecting_) cell_text_ += s;
    }

    void end_element(std::string_view name) {
        if (sheet_ == nullptr) return;
        if (name == "v" || name == "t") {
            collecting_ = false;
        } else if (name == "c" && in_cell_) {
            in_cell_ = false;
            compare_cell();
        }
    }

    // Runs at the end of each cell and compares it with the one the model has next. As both go in
    // the same order, one position is enough and no lookup by reference is needed.
    void compare_cell() {
        const Cell* expected = sheet_->cell();
        const auto [row, col] = cell_ref_;
        if (expected == nullptr || row != sheet_->row() || col != sheet_->col()) {
            // A cell is surplus only when the model has none left. In the other cases the position
            // is off, and the cell that should have come is the one reported.
            if (expected == nullptr) fail("лишняя ячейка " + cell_where(row, col));
            fail("нет ячейки " + cell_where(sheet_->row(), sheet_->col()));
        }
        const auto where = [&] { return cell_where(row, col); };  // built only for a failure
        const CellValue& value = expected->value;
        // The order of steps undoes the writer's: XML references were resolved while collecting,
        // and `unescape_text` then turns the "_xHHHH_" groups back, before the comparison with the
        // model's text.
        if (const auto* text = std::get_if<std::string>(&value); text && !text->empty()) {
            if (cell_type_ != "inlineStr" || !has_value_ || unescape_text(cell_text_) != *text)
                fail("текст ячейки (" + where() + ") записан не полностью");
        } else if (std::holds_alternative<double>(value) || std::holds_alternative<std::int64_t>(value) ||
                   std::holds_alternative<Formula>(value)) {
            // A formula's stored result is checked as a number cell is.
            const double wanted = number_of(value);
            const std::optional<double> stored = read_number(cell_text_);
            // A missing type counts as "n", the default for a cell. The value must be there and be
            // a number to its last character, so a cut text such as "12e" fails.
            if (!(cell_type_.empty() || cell_type_ == "n") || !has_value_ || !stored)
                fail("число ячейки (" + where() + ") записано не полностью");
            // 0.1 + 0.2 is 0.30000000000000004 and is written as 0.3, so the two differ. Printing
            // the wanted value with 16 digits gives 0.3 again, which shows the difference to be
            // rounding alone; any other stored number is an error.
            if (*stored != wanted) {
                // The writer prints 16 significant digits: a value that needs
                // 17 arrives as its 16-digit neighbour (the largest doubles
                // as a number beyond the range).
                char form[64];
                const auto printed = std::to_chars(form, form + sizeof form, wanted, std::chars_format::general, 16);
                if (read_number(std::string_view(form, static_cast<std::size_t>(printed.ptr - form))) != *stored)
                    fail("число ячейки (" + where() + ") записано неверно");
                // Entries are added in file order, row by row and from left to right.
                // `store_exact_numbers` depends on this, as it searches the sheet forwards only.
                result_->inexact.push_back({row, col});
            }
        } else if (has_value_ && !cell_text_.empty()) {
            fail("в пустой ячейке (" + where() + ") оказалось значение");
        }
        // Comes last because the messages above need the expected position, and each failure
        // leaves by an exception before it.
        sheet_->take_cell();
    }

    std::string part_;
    ExpectedSheet* sheet_;
    PackageCheck* result_;
    // Bytes received but not yet consumed. Its start is the start of a tag or of a run of text,
    // which bounds its size by the longest single one plus a piece.
    std::string pending_;
    // Names of the elements now open, the root first. The last one is what the next end tag must
    // name, and an empty list means outside the root.
    std::vector<std::string> open_;
    bool root_seen_ = false;
    bool in_cell_ = false, collecting_ = false, has_value_ = false;
    std::pair<std::int64_t, std::int64_t> cell_ref_{};
    std::string cell_type_;
    std::string cell_text_;
};

// ---------------------------------------------------------------------------
// The zip container.

struct Entry {
    std::string name;
    // As listed in the directory: `packed` is the size in the file, `size` the size once inflated,
    // `local_offset` the place of the part's own header.
    std::uint32_t method = 0, crc = 0, packed = 0, size = 0, local_offset = 0;
};

// `directory` must be called before `read_entry`: it sets `dir_offset_`, the limit that part data
// must not cross. While that is still zero, every entry would be refused.
class ZipFile {
public:
    explicit ZipFile(const fs::path& file) : in_(file, std::ios::binary) {
        if (!in_) broken_zip("файл не открывается для чтения");
        in_.seekg(0, std::ios::end);
        size_ = static_cast<std::uint64_t>(in_.tellg());
    }

    std::vector<Entry> directory() {
        // The end record: at most 64 KiB of comment after it.
        constexpr std::uint64_t kEndRecord = 22;
        if (size_ < kEndRecord) broken_zip("файл слишком короткий");
        // The comment's length is a 16-bit field, so the record lies within the last 22 + 65535
        // bytes and no more needs to be read.
        const std::uint64_t tail = std::min<std::uint64_t>(size_, kEndRecord + 0xFFFF);
        std::vector<unsigned char> buf = read(size_ - tail, static_cast<std::size_t>(tail));
        std::size_t at = std::string::npos;
        // Goes backwards from the last place where 22 bytes fit; the decrement in the condition
        // makes the first `i` equal to size - 22. The comment length must lead exactly to the end
        // of the file, so the same four bytes inside a comment are not taken for the record.
        for (std::size_t i = buf.size() - kEndRecord + 1; i-- > 0;)
            if (le32(&buf[i]) == 0x06054b50u && i + kEndRecord + le16(&buf[i + 20]) == buf.size()) {
                at = i;
                break;
            }
        if (at == std::string::npos) broken_zip("нет оглавления архива");
        const unsigned char* end = &buf[at];
        const std::uint32_t count = le16(end + 10);
        const std::uint32_t dir_size = le32(end + 12);
        const std::uint32_t dir_offset = le32(end + 16);
        const std::uint64_t end_offset = size_ - tail + at;
        // The archive must be in one volume, and the directory must end where the end record
        // begins. The sum is made in 64 bits, or two large fields could wrap round to a matching
        // value.
        if (le16(end + 8) != count || le16(end + 4) != 0 || le16(end + 6) != 0 ||
            std::uint64_t{dir_offset} + dir_size != end_offset)
            broken_zip("неверное оглавление архива");

        const std::vector<unsigned char> dir = read(dir_offset, dir_size);
        std::vector<Entry> entries;
        std::size_t p = 0;
        for (std::uint32_t n = 0; n < count; ++n) {
            // The fixed 46 bytes are tested before any field is read, and the variable tail again
            // below once its lengths are known.
            if (p + 46 > dir.size() || le32(&dir[p]) != 0x02014b50u) broken_zip("неверное оглавление архива");
            Entry e;
            e.method = le16(&dir[p + 10]);
            e.crc = le32(&dir[p + 16]);
            e.packed = le32(&dir[p + 20]);
            e.size = le32(&dir[p + 24]);
            const std::size_t name_len = le16(&dir[p + 28]);
            const std::size_t extra = le16(&dir[p + 30]) + std::size_t{le16(&dir[p + 32])};
            e.local_offset = le32(&dir[p + 42]);
            if (p + 46 + name_len + extra > dir.size()) broken_zip("неверное оглавление архива");
            e.name.assign(reinterpret_cast<const char*>(&dir[p + 46]), name_len);
            if ((le16(&dir[p + 8]) & 1u) != 0) broken_zip("зашифрованная часть");
            p += 46 + name_len + extra;
            entries.push_back(std::move(e));
        }
        // The directory must be used up exactly; bytes left over mean that the count and the size
        // disagree.
        if (p != dir.size()) broken_zip("неверное оглавление архива");
        dir_offset_ = dir_offset;
        return entries;
    }

    // Reads the entry's data, checks its size and CRC and passes what it
    // holds to `sink` piece by piece.
    template <class Sink>
    void read_entry(const Entry& e, Sink&& sink) {
        const std::vector<unsigned char> local = read(e.local_offset, 30);
        if (le32(local.data()) != 0x04034b50u) incomplete(e.name, "нет заголовка части");
        // The local header has lengths of its own for name and extra field, and the extra field
        // may differ from the directory's, so the start of the data is worked out from the local
        // ones.
        const std::uint64_t data_offset = std::uint64_t{e.local_offset} + 30 + le16(&local[26]) + le16(&local[28]);
        if (le16(&local[8]) != e.method || data_offset + e.packed > dir_offset_)
            incomplete(e.name, "заголовок части не совпадает с оглавлением");
        const std::vector<unsigned char> local_name = read(std::uint64_t{e.local_offset} + 30, le16(&local[26]));
        if (std::string_view(reinterpret_cast<const char*>(local_name.data()), local_name.size()) != e.name)
            incomplete(e.name, "заголовок части не совпадает с оглавлением");

        // `read` has moved the stream, so it is placed again at the data. From here on the stream
        // is read in sequence, and `sink` must not use this object for reading.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(data_offset));
        std::uint32_t crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
        std::uint64_t produced = 0;
        std::uint64_t left = e.packed;
        std::vector<unsigned char> input(1u << 16), output(1u << 16);
        // Adds each piece to the CRC and the total before handing it on. An excess over the listed
        // size stops at once. `sink` sees bytes before the CRC of the whole is known, so what it
        // gathers counts only when `read_entry` returns normally.
        const auto emit = [&](const unsigned char* data, std::size_t n) {
            crc = static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(n)));
            produced += n;
            if (produced > e.size) incomplete(e.name, "размер не совпадает");
            sink(reinterpret_cast<const char*>(data), n);
        };
        if (e.method == 0) {
            if (e.packed != e.size) incomplete(e.name, "размер не совпадает");
            while (left > 0) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
                if (!in_.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(n)))
                    incomplete(e.name, "данные обрываются");
                emit(input.data(), n);
                left -= n;
            }
        } else if (e.method == 8) {
            z_stream z{};
            // A negative window size means raw deflate data: zip keeps its own CRC and has no zlib
            // header around the data.
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw Error("недостаточно памяти для проверки книги");
            // Frees the zlib state on every way out, including the exceptions thrown by
            // `incomplete`, `emit` and the sink.
            struct End {
                z_stream* z;
                ~End() { inflateEnd(z); }
            } end{&z};
            int status = Z_OK;
            while (status != Z_STREAM_END) {
                // Input is refilled only when zlib has used all of it, since one block of input
                // may fill the output many times over. Needing more when `left` is zero means the
                // stream has no end mark.
                if (z.avail_in == 0) {
                    if (left == 0) incomplete(e.name, "сжатые данные обрываются");
                    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
                    if (!in_.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(n)))
                        incomplete(e.name, "данные обрываются");
                    left -= n;
                    z.next_in = input.data();
                    z.avail_in = static_cast<uInt>(n);
                }
                z.next_out = output.data();
                z.avail_out = static_cast<uInt>(output.size());
                status = inflate(&z, Z_NO_FLUSH);
                if (status != Z_OK && status != Z_STREAM_END) incomplete(e.name, "сжатые данные повреждены");
                // What was produced is the buffer's size less the room left. This also runs for
                // the last round, where the end mark and the final bytes come together.
                emit(output.data(), output.size() - z.avail_out);
            }
            // The deflate stream knows its own end; it must agree with the packed size from the
            // directory, both in the file and in the buffer.
            if (left != 0 || z.avail_in != 0) incomplete(e.name, "лишние данные после сжатой части");
        } else {
            incomplete(e.name, "неизвестный способ сжатия");
        }
        // `emit` catches too many bytes, this test too few. An empty part passes with no call of
        // `emit`, its CRC being the initial value.
        if (produced != e.size) incomplete(e.name, "размер не совпадает");
        if (crc != e.crc) incomplete(e.name, "контрольная сумма не совпадает");
    }

private:
    std::vector<unsigned char> read(std::uint64_t offset, std::size_t n) {
        std::vector<unsigned char> buf(n);
        // An earlier read may have left the stream in a failed state, in which seeking would not
        // work.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        if (offset + n > size_ || !in_.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(n)))
            broken_zip("файл обрывается");
        return buf;
    }

    std::ifstream in_;
    std::uint64_t size_ = 0;
    std::uint64_t dir_offset_ = 0;
};

bool is_xml_part(std::string_view name) { return name.ends_with(".xml") || name.ends_with(".rels"); }

}  // namespace

// Stops with an exception at the first defect. A normal return means that the parts were read and
// the cells matched, and the result lists the numbers that were stored rounded.
PackageCheck check_package(const fs::path& file, const SheetData& data) {
    PackageCheck result;
    ZipFile zip(file);
    const std::vector<Entry> entries = zip.directory();
    std::set<std::string> names;
    for (const Entry& e : entries) {
        if (!names.insert(e.name).second) broken_zip("часть «" + e.name + "» записана дважды");
        if (is_xml_part(e.name)) {
            std::optional<ExpectedSheet> sheet;
            // Made only for the sheet part, and inside the loop, so it starts at the first cell.
            // It is declared before `xml`, which keeps a pointer to it.
            if (e.name == kSheetPart) sheet.emplace(data);
            XmlCheck xml(e.name, sheet ? &*sheet : nullptr, &result);
            zip.read_entry(e, [&](const char* p, std::size_t n) { xml.feed(p, n); });
            // Called after `read_entry`, when size and CRC are known to match, so damaged data is
            // reported as such and not as a missing cell.
            xml.finish();
        } else {
            // The bytes are not needed, but reading them checks the size and CRC of the part.
            zip.read_entry(e, [](const char*, std::size_t) {});
        }
    }
    for (const char* required : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                 "xl/styles.xml", kSheetPart})
        if (names.count(required) == 0) broken_zip("нет части «" + std::string(required) + "»");
    return result;
}

namespace {

// The reverse of the letter part of `parse_reference`. The 1 is taken off because the digits run
// from 1 to 26: 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1, "A", together "AB".
std::string column_letters(std::int64_t col) {
    std::string letters;
    for (; col > 0; col = (col - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (col - 1) % 26));
    return letters;
}

// Overwrites bytes that are already there, so the header keeps its length and the fields after it
// their places.
void put16(std::string& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
std::uint32_t get16(const std::string& b, std::size_t at) {
    return le16(reinterpret_cast<const unsigned char*>(&b[at]));
}
std::uint32_t get32(const std::string& b, std::size_t at) {
    return le32(reinterpret_cast<const unsigned char*>(&b[at]));
}

std::string read_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that does not open leaves the stream failed but not at its end, which is the case
    // reported here.
    if (!in && !in.eof()) throw Error("не удалось прочитать записанный файл книги");
    return bytes;
}

// Inflates in one call into a buffer of the size listed in the directory. The stream must end and
// fill the buffer exactly, so a wrong size fails in both directions.
std::string inflate_raw(std::string_view packed, std::size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw Error("недостаточно памяти для записи книги");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (status != Z_STREAM_END || z.avail_out != 0) incomplete(kSheetPart, "сжатые данные повреждены");
    return out;
}

std::string deflate_raw(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error("недостаточно памяти для записи книги");
    // `deflateBound` gives the largest size the result can have, so a single call with Z_FINISH
    // completes; the unused rest is cut off afterwards.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw Error("не удалось сжать лист книги");
    return out;
}

}  // namespace

// Rewrites the package with the listed cells in their shortest exact form and copies the other
// parts unchanged. `inexact` must be in file order, as `check_package` gives it, and `data` must
// be the model that was checked.
void store_exact_numbers(const fs::path& file, const SheetData& data, const std::vector<InexactNumber>& inexact) {
    // The package has just been checked, so its structure can be trusted.
    const std::string old = read_whole(file);
    const std::size_t end = old.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || old.size() - end < 22) broken_zip("нет оглавления архива");
    const std::uint32_t count = get16(old, end + 10);
    const std::size_t dir_offset = get32(old, end + 16);

    std::string out;
    std::string directory;
    out.reserve(old.size() + 1024);
    std::size_t p = dir_offset;
    for (std::uint32_t n = 0; n < count; ++n) {
        // A directory record is 46 fixed bytes plus name, extra field and comment; the copy takes
        // all three, so only the fields changed below differ from the old one.
        std::string central = old.substr(p, 46 + get16(old, p + 28) + get16(old, p + 30) + get16(old, p + 32));
        p += central.size();
        const std::string name = central.substr(46, get16(central, 28));
        // Both the offset and the packed size are those of the old file, so they must be read
        // before the fields are overwritten further down.
        const std::size_t local = get32(central, 42);
        const std::size_t header = 30 + get16(old, local + 26) + get16(old, local + 28);
        std::string head = old.substr(local, header);
        std::string_view body(old.data() + local + header, get32(central, 20));
        // Declared outside the branch because `body` may come to refer to it and is still used at
        // the end of the round.
        std::string replaced;
        if (name == kSheetPart) {
            const std::string written =
                get32(central, 10) == 0 ? std::string(body) : inflate_raw(body, get32(central, 24));
            // Copied piece by piece around the numbers replaced: a sheet may
            // hold hundreds of thousands of them, too many to replace in place.
            std::string sheet;
            sheet.reserve(written.size() + inexact.size() * 2);
            std::size_t at = 0;
            for (const InexactNumber& cell : inexact) {
                // The closing quote is part of the pattern, or "A1" would also be found in "A12".
                // The pattern expects "r" as the first attribute of the cell.
                const std::string open = "<c r=\"" + column_letters(cell.col) + std::to_string(cell.row) + "\"";
                // Starting from `at` makes the whole job one pass over the sheet. A "not found" is
                // handed on through the next two searches, so one test covers all three.
                const std::size_t c_at = written.find(open, at);
                const std::size_t v = c_at == std::string::npos ? c_at : written.find("<v>", c_at);
                const std::size_t v_end = v == std::string::npos ? v : written.find("</v>", v);
                if (v_end == std::string::npos) incomplete(kSheetPart, "нет ячейки " + cell_where(cell.row, cell.col));
                const Cell& c =
                    data.rows[static_cast<std::size_t>(cell.row - 1)][static_cast<std::size_t>(cell.col - 1)];
                const double value = number_of(c.value);
                char form[64];
                const auto printed = std::to_chars(form, form + sizeof form, value);  // shortest round trip
                // Copies up to and including "<v>", which is 3 bytes long. The old number is
                // skipped, and `at` is left on "</v>", which goes out with the next piece. So 0.3
                // becomes 0.30000000000000004 and the rest stays as it was.
                sheet.append(written, at, v + 3 - at);
                sheet.append(form, static_cast<std::size_t>(printed.ptr - form));
                at = v_end;
            }
            sheet.append(written, at);
            // Zip takes the CRC over the inflated data, so it is computed from the new sheet
            // before compression.
            const auto crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(sheet.data()),
                                   static_cast<uInt>(sheet.size()));
            replaced = deflate_raw(sheet);
            // The new data is deflated even if the old was stored, so the method is set too. The
            // local header and the directory record hold the same fields, two bytes apart, and
            // must agree, as `read_entry` compares the method of both.
            put16(head, 8, 8);
            put32(head, 14, static_cast<std::uint32_t>(crc));
            put32(head, 18, static_cast<std::uint32_t>(replaced.size()));
            put32(head, 22, static_cast<std::uint32_t>(sheet.size()));
            put16(central, 10, 8);
            put32(central, 16, static_cast<std::uint32_t>(crc));
            put32(central, 20, static_cast<std::uint32_t>(replaced.size()));
            put32(central, 24, static_cast<std::uint32_t>(sheet.size()));
            body = replaced;
        }
        // Set for every part, changed or not, because a sheet of a new size moves all that follow.
        // It must come before `head` is added, while `out` still ends where this part begins.
        put32(central, 42, static_cast<std::uint32_t>(out.size()));
        out += head;
        out += body;
        directory += central;
    }
    std::string tail = old.substr(end);
    // The number of entries is the same, so only the directory's size and place change. The place
    // is the length of `out` before the directory is added; an archive comment is kept with the
    // tail.
    put32(tail, 12, static_cast<std::uint32_t>(directory.size()));
    put32(tail, 16, static_cast<std::uint32_t>(out.size()));
    out += directory;
    out += tail;

    // Opening empties the file, so this waits until the new package is complete in memory.
    std::ofstream write(file, std::ios::binary | std::ios::trunc);
    write.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Flushing before the test brings a failed write to light here, where it can still be
    // reported, and not in the destructor.
    write.flush();
    if (!write) throw Error("не удалось записать файл книги заново");
}

}  // namespace caselift::workbook::detail

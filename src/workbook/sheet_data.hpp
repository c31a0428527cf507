// The storage behind a Sheet and a Workbook, shared by the model
// (workbook.cpp) and the writer (xlsx_writer.cpp).
//
// A sheet of a stream report is a few hundred rows of a few thousand cells,
// so cells are kept densely: one vector per row, indexed by column. A cell is
// 16 bytes: a number in place, or the position of its text or formula in the
// sheet's own lists, and the id of its style (a CellValue in every cell would
// triple the memory of a sheet of numbers). Styles are interned, each
// distinct combination of font, fill, alignment, number format and border
// stored once.
#pragma once

#include "workbook/workbook.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace caselift::workbook::detail {

inline constexpr std::uint32_t kNoStyle = 0;                                         // the empty style
inline constexpr std::uint32_t kUnused = std::numeric_limits<std::uint32_t>::max();  // no cell here

struct Cell {
    // What the cell holds: the alternatives of CellValue.
    enum class Kind : std::uint8_t { None, Text, Whole, Number, Formula };
    union {
        double number;
        std::int64_t whole;
        std::size_t index = 0;  // Text: into SheetData::texts; Formula: into SheetData::formulas
    };
    std::uint32_t style = kUnused;  // kUnused: the position holds no cell
    Kind kind = Kind::None;
    bool used() const noexcept { return style != kUnused; }
};
static_assert(sizeof(Cell) == 16);

// One id per distinct value of each style attribute; 0 means "not set".
struct StyleKey {
    std::uint32_t font = 0, fill = 0, alignment = 0, number_format = 0, border = 0;
    friend bool operator==(const StyleKey&, const StyleKey&) = default;

    static constexpr int kAttributes = 5;
    static constexpr int index_of(std::uint32_t StyleKey::*member) {
        return member == &StyleKey::font            ? 0
               : member == &StyleKey::fill          ? 1
               : member == &StyleKey::alignment     ? 2
               : member == &StyleKey::number_format ? 3
                                                    : 4;
    }
};

// A change of one attribute: style `from` given attribute id `attribute`
// became style `to`.
struct Restyle {
    std::uint32_t from = kUnused, attribute = 0, to = 0;
};

struct StyleKeyHash {
    std::size_t operator()(const StyleKey& k) const noexcept {
        std::size_t h = k.font;
        for (std::uint32_t part : {k.fill, k.alignment, k.number_format, k.border}) h = h * 1'000'003u ^ part;
        return h;
    }
};

// Interns values of one attribute kind. Ids start at 1. Consecutive requests
// for the same value (a whole row given one fill) are answered without
// hashing.
template <class T>
class InternTable {
public:
    // `make_key` gives a text that tells values of T apart.
    template <class MakeKey>
    std::uint32_t intern(const T& value, MakeKey make_key) {
        if (last_ != 0 && items_[last_ - 1] == value) return last_;
        auto [it, added] = index_.try_emplace(make_key(value), 0);
        if (added) {
            items_.push_back(value);
            it->second = static_cast<std::uint32_t>(items_.size());
        }
        last_ = it->second;
        return last_;
    }
    const T& at(std::uint32_t id) const { return items_[id - 1]; }

private:
    std::vector<T> items_;
    std::unordered_map<std::string, std::uint32_t> index_;
    std::uint32_t last_ = 0;
};

struct WorkbookData;

struct SheetData {
    std::string title = "Лист1";
    // The workbook the sheet belongs to, whose other sheets' titles it must
    // not take.
    const WorkbookData* book = nullptr;

    std::vector<std::vector<Cell>> rows;  // rows[r - 1][c - 1]
    // The texts and formulas of the cells. A text given to a cell that holds
    // one takes its place; a cell that stops holding a text leaves its place
    // behind, emptied.
    std::vector<std::string> texts;
    std::vector<Formula> formulas;

    // Style id -> the attributes and the full style it stands for. Id 0 is the
    // empty style.
    std::vector<StyleKey> style_keys{StyleKey{}};
    std::vector<Style> styles{Style{}};
    std::unordered_map<StyleKey, std::uint32_t, StyleKeyHash> style_ids{{StyleKey{}, kNoStyle}};

    InternTable<Font> fonts;
    InternTable<Fill> fills;
    InternTable<Alignment> alignments;
    InternTable<std::string> number_formats;
    InternTable<Border> borders;
    Restyle last_restyle[StyleKey::kAttributes];
    // The style last given whole (set_cell) and its id: a run of cells in one
    // style is answered by a comparison.
    Style last_whole_style;
    std::uint32_t last_whole_style_id = kUnused;

    std::vector<Sheet::Merge> merges;
    // (row, first_col) -> the merge covering that row from first_col, one
    // entry for each row a merge covers
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> merge_index;

    std::map<std::int64_t, double> row_heights;
    std::map<std::int64_t, double> column_widths;
    std::optional<std::pair<std::int64_t, std::int64_t>> frozen;
    std::optional<CellRange> autofilter;
    std::vector<ConditionalFormat> conditional_formats;

    PageSetup page_setup;
    std::optional<HeaderFooter> header, footer;
    std::optional<Span> repeated_rows, repeated_columns;
    std::vector<std::int64_t> row_breaks, column_breaks;
    std::optional<CellRange> print_area;

    std::int64_t max_row = 0;
    std::int64_t max_col = 0;
    std::int64_t last_appended = 0;  // append_row's cursor may pass max_row
};

// A header's or footer's text as the file holds it: "&L", "&C", "&R" before
// the parts that are not empty.
std::string header_footer_code(const HeaderFooter& text);

struct WorkbookData {
    std::vector<std::unique_ptr<Sheet>> sheets;  // never empty
    std::vector<DefinedName> defined_names;
};

}  // namespace caselift::workbook::detail

// The material balance's tables, filled with values and styles, then laid
// out on pages. Every number is converted from the reference unit it was
// read in through the one unit table.
#include "reports/material_balance.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "base/text.hpp"
#include "reports/balance_style.hpp"
#include "reports/column_fitter.hpp"
#include "reports/design_pages.hpp"
#include "reports/report_texts.hpp"

namespace caselift::reports {

namespace {

namespace texts = balance;
namespace style = balance_style;
using workbook::CellValue;
using workbook::Sheet;
using workbook::Style;

// The rows of the table of quantities that the balance needs beyond the
// template's own.
constexpr std::string_view kMassFlow = "mass_flow";
constexpr std::string_view kComponentMassFlows = "component_mass_flows";
constexpr std::string_view kMassFractions = "mass_fractions";
constexpr std::string_view kComponentMolarFlows = "component_molar_flows";
constexpr std::string_view kMolarFractions = "molar_fractions";
constexpr std::string_view kComponentMolarMass = "component_molecular_weight";
constexpr std::string_view kDuty = "energy_stream_duty";
// Each of these keys is looked up again when the tables are filled. balance_quantities adds them
// to what is to be read, so a new lookup by key needs an entry here too, or a snapshot read from
// that list has no row for it and its cells show «—».
constexpr std::string_view kNeeds[] = {kMassFlow,       kComponentMassFlows, kMassFractions, kComponentMolarFlows,
                                       kMolarFractions, kComponentMolarMass, kDuty};

// «Потоки» and «Состав»: two header rows, two label columns.
constexpr std::int64_t kHeaderRows = 2;
// Stream columns start right after these, in column 3, on both sheets; value_col and group_col
// count from here.
constexpr std::int64_t kLabelColumns = 2;
constexpr std::int64_t kGroupColumns = 4;  // a stream on «Состав»

// The index found in stream_quantities() is used in kStreamQuantities, so both must list the rows
// in the same order.
const StreamQuantity& table_row(std::string_view key) { return kStreamQuantities[row_of(stream_quantities(), key)]; }

// What is read for a need: as the template spells that quantity where a row
// or block of it does, else as the table does.
StreamQuantity need(const BalanceTemplate& tmpl, std::string_view key) {
    // The first match wins, table rows before composition blocks. The list of quantities to read
    // and the filling of the tables both come through this function, so the two agree on the
    // source, member and unit of a key even where the template spells it its own way.
    for (const BalanceRow& r : tmpl.rows)
        if (r.quantity->key == key) return r.read();
    for (const BalanceRow& r : tmpl.composition)
        if (r.quantity->key == key) return r.read();
    return table_row(key);
}

// Two quantities are the same read when source, member and unit agree. Key, name and decimals are
// left out, so rows that differ only in how they are shown share one row of the snapshot.
bool same_read(const StreamQuantity& a, const StreamQuantity& b) {
    return a.source == b.source && a.member == b.member && a.unit == b.unit;
}

std::string number_text(double value) {
    char text[64];
    const auto printed = std::to_chars(text, text + sizeof text, value);
    std::string out(text, printed.ptr);
    std::replace(out.begin(), out.end(), '.', ',');  // as a Russian text writes it
    return out;
}

// A stream of the balance's table: where the snapshot has it, and the number
// shown above its name.
struct Column {
    // Points into the snapshot, which must outlive the column.
    const StreamSnapshot* stream;
    // Kept as text, since a template may give its own in place of the position.
    std::string number;
};

// The snapshot's values by what was read.
class Values {
public:
    explicit Values(const CaseSnapshot& snapshot) : snapshot_(snapshot) {}

    // The index returned here is the position of the quantity in the snapshot, and the accessors
    // below use it for stream values, arrays and component values alike. A quantity that was not
    // read gives no index, which the accessors turn into an absent value, so callers need no test
    // of their own.
    std::optional<std::size_t> row(const StreamQuantity& q) const {
        for (std::size_t r = 0; r < snapshot_.quantities.size(); ++r)
            if (same_read(snapshot_.quantities[r], q)) return r;
        return std::nullopt;
    }

    // A value list shorter than the list of quantities counts as lacking the value, so the index
    // is checked against each stream.
    static std::optional<double> property(const StreamSnapshot& s, std::optional<std::size_t> r) {
        if (!r || *r >= s.values.size()) return std::nullopt;
        return s.values[*r];
    }

    // Indexed by quantity first and component second; both are checked, since an array may be
    // empty or shorter than the list of components.
    static std::optional<double> element(const StreamSnapshot& s, std::optional<std::size_t> r, std::size_t c) {
        if (!r || *r >= s.arrays.size() || c >= s.arrays[*r].size()) return std::nullopt;
        return s.arrays[*r][c];
    }

    // The order is reversed here: the component picks the entry, and the quantity's index picks
    // the value within it.
    std::optional<double> component(std::size_t c, std::optional<std::size_t> r) const {
        const auto& list = snapshot_.component_values;
        if (!r || c >= list.size() || *r >= list[c].values.size()) return std::nullopt;
        return list[c].values[*r];
    }

private:
    const CaseSnapshot& snapshot_;
};

// An absent value stays absent, so it reaches the cell as «—» and is not converted as if it were
// 0.
std::optional<double> shown(std::optional<double> value, const units::Unit& unit) {
    if (!value) return std::nullopt;
    return unit.from_reference(*value);
}

// A total: the sum when every part is a number.
std::optional<double> sum(const std::vector<std::optional<double>>& parts) {
    // One absent part makes the whole total absent, so an incomplete sum is not shown as a total:
    // 10, absent and 5 give nothing, while 10 and 5 give 15. An empty list gives 0.
    double total = 0.0;
    for (const auto& p : parts) {
        if (!p) return std::nullopt;
        total += *p;
    }
    return total;
}

// The styles of a table and the cells it writes, each column's width fitted
// to its entries as they are set.
class Cells {
public:
    // The fixed styles are made once here and shared by the cells of the sheet. Number styles
    // depend on the decimals and are made when first needed.
    Cells(Sheet& sheet, std::size_t columns) : sheet_(sheet), fitter_(sheet, columns, 0) {
        header_ = make(style::header_font, style::header_fill, style::header_alignment);
        label_ = make(std::nullopt, std::nullopt, style::label_alignment);
        caption_ = make(style::header_font, style::caption_fill, style::label_alignment);
        note_ = make(std::nullopt, std::nullopt, style::wrapped_alignment);
        centred_ = make(std::nullopt, std::nullopt, style::center_alignment);
        absent_beyond_ = make(style::beyond_font, style::beyond_fill, style::center_alignment);
    }

    Sheet& sheet() { return sheet_; }

    // A header cell: its text wraps, and does not widen its column.
    void header(std::int64_t row, std::int64_t col, std::string text) {
        sheet_.set_cell(row, col, std::move(text), header_);
    }
    void label(std::int64_t row, std::int64_t col, std::string text) { fitter_.put(row, col, std::move(text), label_); }
    void caption(std::int64_t row, std::int64_t col, std::string text) {
        fitter_.put(row, col, std::move(text), caption_);
    }
    // Writes a cell without a value but with the caption's fill and border, so that the caption
    // band runs unbroken across the row and under merges.
    void caption_blank(std::int64_t row, std::int64_t col) { sheet_.set_cell(row, col, std::monostate{}, caption_); }
    void blank(std::int64_t row, std::int64_t col) { sheet_.set_cell(row, col, std::monostate{}, label_); }
    void centred(std::int64_t row, std::int64_t col, std::string text) {
        fitter_.put(row, col, std::move(text), centred_);
    }
    // A note wraps within its column.
    void note(std::int64_t row, std::int64_t col, std::string text) {
        sheet_.set_cell(row, col, std::move(text), note_);
    }

    // A number with `decimals`, or «—» where it is absent; `beyond` marks a
    // closure beyond its tolerance.
    void number(std::int64_t row, std::int64_t col, std::optional<double> value, int decimals, bool beyond = false) {
        // Absent and beyond can hold together: closure_line asks for this when there is an outflow
        // but no inflow, where a share cannot be formed and the row must still be marked.
        if (!value) {
            fitter_.put(row, col, std::string(texts::kAbsent), beyond ? absent_beyond_ : centred_);
            return;
        }
        // The cell keeps the full double and only its format rounds it, so the width is counted
        // from the length at these decimals and not from the digits stored.
        fitter_.count(col, shown_length(*value, decimals));
        sheet_.set_cell(row, col, CellValue(std::in_place_type<double>, *value), number_style(decimals, beyond));
    }

    // Column `col`'s width, its longest entry fitted within [least, most].
    double fit(std::int64_t col, double least, double most) {
        // Call this after the column's entries are set, since the width comes from what the fitter
        // has counted so far. `least` must not exceed `most`, as std::clamp requires. The width is
        // returned because callers need it to work out how many lines a header wraps to.
        const double width = std::clamp(static_cast<double>(fitter_.width(col)), least, most);
        sheet_.set_column_width(col, width);
        return width;
    }

private:
    static Style make(std::optional<workbook::Font> font, std::optional<workbook::Fill> fill,
                      const workbook::Alignment& alignment, std::optional<std::string> format = std::nullopt) {
        Style s;
        s.font = std::move(font);
        s.fill = std::move(fill);
        s.alignment = alignment;
        s.number_format = std::move(format);
        // Set for every style made here, so blank cells carry the grid as well.
        s.border = style::thin_border;
        return s;
    }

    // `decimals` is the index into the list and must be 0 or more. The list grows up to it: a
    // first request for 3 makes the styles for 0, 1, 2 and 3, and a later one for 2 finds its own
    // ready. The reference returned holds only until the list grows again, so it is used at once
    // and not kept.
    const Style& number_style(int decimals, bool beyond) {
        auto& list = beyond ? beyond_numbers_ : numbers_;
        const auto d = static_cast<std::size_t>(decimals);
        while (list.size() <= d) {
            const int next = static_cast<int>(list.size());
            list.push_back(
                beyond ? make(style::beyond_font, style::beyond_fill, style::number_alignment, fixed_format(next))
                       : make(std::nullopt, std::nullopt, style::number_alignment, fixed_format(next)));
        }
        return list[d];
    }

    Sheet& sheet_;
    ColumnFitter fitter_;
    Style header_, label_, caption_, note_, centred_, absent_beyond_;
    std::vector<Style> numbers_, beyond_numbers_;
};

// Row `row` made high enough for `text` in a column `width` wide.
void fit_text(Sheet& sheet, std::int64_t row, std::string_view text, double width, std::int64_t& lines) {
    // `lines` carries the greatest count for the row from call to call, so a short text fitted
    // after a long one does not lower the row. Start it once per row, not once per text. The width
    // is cut to a whole number, which errs towards more lines: 24.7 is taken as 24.
    lines = std::max(lines, wrapped_lines(text, static_cast<std::int64_t>(width)));
    fit_height(sheet, row, lines);
}

// Builds the tables of one balance from a snapshot and a template, both held by reference, so they
// must outlive the object. Construction settles which streams take part; lay_out then fills the
// sheets from that choice.
class Tables {
public:
    Tables(const CaseSnapshot& snapshot, const BalanceTemplate& tmpl)
        : snapshot_(snapshot), tmpl_(tmpl), values_(snapshot) {
        // Runs here so that a stream the snapshot lacks throws before a single sheet exists.
        choose_streams();
    }

    workbook::Workbook lay_out() {
        workbook::Workbook tables;
        streams(tables.sheet());
        composition(tables.add_sheet(std::string(texts::kCompositionSheet)));
        energy(tables.add_sheet(std::string(texts::kEnergySheet)));
        // Each entry gives a sheet's header rows, label columns and columns to a group, and must
        // match how that sheet is filled below. The sheet numbers follow the order of creation
        // above. Both columns of the energy table count as label columns. These pointers are taken
        // before the closure sheet is added, so they rely on the workbook keeping its sheets in
        // place as it grows.
        std::vector<design::Table> list{{&tables.sheet(0), kHeaderRows, kLabelColumns, 1},
                                        {&tables.sheet(1), kHeaderRows, kLabelColumns, kGroupColumns},
                                        {&tables.sheet(2), 1, 2, 1}};
        if (tmpl_.closure) {
            closure(tables.add_sheet(std::string(texts::kClosureSheet)));
            list.push_back({&tables.sheet(3), 1, 1, 1});
        }
        return design::lay_out_pages(tmpl_.document, list);
    }

private:
    const StreamSnapshot* find(const BalanceStream& wanted) const {
        // Names are compared exactly, and the first stream of that name is taken. The error
        // carries the line of the template that asked for it.
        for (const StreamSnapshot& s : snapshot_.streams)
            if (s.name == wanted.name) return &s;
        throw TemplateError(tmpl_.message(wanted.line, "в кейсе нет потока " + in_quotes(wanted.name)));
    }

    // The table's streams, and every inlet and outlet found, before anything
    // is built.
    void choose_streams() {
        // A template that lists no streams takes them all in snapshot order, numbered from 1.
        if (tmpl_.streams.empty()) {
            for (std::size_t s = 0; s < snapshot_.streams.size(); ++s)
                columns_.push_back({&snapshot_.streams[s], std::to_string(s + 1)});
        } else {
            // The template's order is kept. A stream without its own number gets its position:
            // after a first stream numbered "10", a second without one is "2", not "11".
            for (std::size_t s = 0; s < tmpl_.streams.size(); ++s) {
                const BalanceStream& wanted = tmpl_.streams[s];
                columns_.push_back({find(wanted), wanted.number.empty() ? std::to_string(s + 1) : wanted.number});
            }
        }
        // Inlets and outlets are looked up in the whole snapshot, so they need not be among the
        // table's columns.
        if (tmpl_.closure) {
            for (const BalanceStream& s : tmpl_.closure->inlets) inlets_.push_back(find(s));
            for (const BalanceStream& s : tmpl_.closure->outlets) outlets_.push_back(find(s));
        }
    }

    std::int64_t value_col(std::size_t s) const { return kLabelColumns + 1 + static_cast<std::int64_t>(s); }

    void streams(Sheet& sheet) {
        sheet.set_title(std::string(texts::kStreamsSheet));
        // The fitter is told the full number of columns up front: with 3 streams that is 2 + 3 =
        // 5.
        Cells cells(sheet, static_cast<std::size_t>(kLabelColumns) + columns_.size());
        const std::string conditions =
            std::string(texts::kConditionsCaption) + std::string(tmpl_.volume_unit->conditions);
        cells.header(1, 1, conditions);
        // The covered cell is written too, in the header style, before the two are merged.
        cells.header(1, 2, {});
        sheet.merge(1, 1, 2);
        cells.header(2, 1, std::string(texts::kParameterHeader));
        cells.header(2, 2, std::string(texts::kUnitHeader));
        for (std::size_t s = 0; s < columns_.size(); ++s) {
            cells.header(1, value_col(s), columns_[s].number);
            cells.header(2, value_col(s), columns_[s].stream->name);
        }

        // `r` is the last row written and is raised before each use, so the first quantity lands
        // on row 3. With 5 quantities and a block of 3 components, the block's caption is row 8
        // and its components are rows 9 to 11.
        std::int64_t r = kHeaderRows;
        for (const BalanceRow& row : tmpl_.rows) {
            ++r;
            // Looked up once for the whole row. Where the snapshot has no such quantity, every
            // stream's cell in the row shows «—».
            const auto at = values_.row(row.read());
            cells.label(r, 1, row.label);
            cells.centred(r, 2, std::string(row.unit->label));
            for (std::size_t s = 0; s < columns_.size(); ++s)
                cells.number(r, value_col(s), shown(Values::property(*columns_[s].stream, at), *row.unit),
                             row.decimals);
        }
        // A block is a caption row followed by one row for each component of the snapshot. The
        // component's position in that list is also its index in the streams' arrays, so the two
        // must keep the same order.
        for (const BalanceRow& block : tmpl_.composition) {
            ++r;
            const auto at = values_.row(block.read());
            cells.caption(r, 1, block.label);
            cells.caption_blank(r, 2);
            sheet.merge(r, 1, 2);
            for (std::size_t s = 0; s < columns_.size(); ++s) cells.caption_blank(r, value_col(s));
            for (std::size_t c = 0; c < snapshot_.components.size(); ++c) {
                ++r;
                cells.label(r, 1, snapshot_.components[c]);
                cells.centred(r, 2, std::string(block.unit->label));
                for (std::size_t s = 0; s < columns_.size(); ++s)
                    cells.number(r, value_col(s), shown(Values::element(*columns_[s].stream, at, c), *block.unit),
                                 block.decimals);
            }
        }

        // Widths come first and heights after, because the line count of a header depends on the
        // final width of its column.
        const double label_width = cells.fit(1, style::kLeastValueWidth, style::kMostLabelWidth);
        // Header cells do not widen their column, so the header's own length sets the least width
        // here. size() counts bytes, and a Cyrillic letter takes two in UTF-8, hence the halving;
        // 2 is spare room.
        const double unit_width =
            cells.fit(2, std::max(static_cast<double>(texts::kUnitHeader.size()) / 2 + 2, 8.0), style::kMostLabelWidth);
        // One running count for each header row. Row 1 is shared by the conditions, which have the
        // width of both label columns, and the stream numbers; row 2 holds the names.
        std::int64_t lines[2] = {1, 1};
        fit_text(sheet, 1, conditions, label_width + unit_width, lines[0]);
        for (std::size_t s = 0; s < columns_.size(); ++s) {
            const double width = cells.fit(value_col(s), style::kLeastValueWidth, style::kMostValueWidth);
            fit_text(sheet, 1, columns_[s].number, width, lines[0]);
            fit_text(sheet, 2, columns_[s].stream->name, width, lines[1]);
        }
    }

    // The molar mass of component c: its own, or its mass flow over its
    // molar flow, summed over the streams that give both.
    std::optional<double> molar_mass(std::size_t c, std::optional<std::size_t> own, std::optional<std::size_t> mass,
                                     std::optional<std::size_t> moles) const {
        // The component's own value is preferred, and the flows are used only when it is absent.
        if (const auto m = values_.component(c, own)) return m;
        // Sums first and divides once, so larger flows weigh more than smaller ones. Masses of 160
        // and 80 with molar flows of 10 and 5 give 240 / 15 = 16. It goes over all streams of the
        // snapshot, including those the template does not show.
        double mass_sum = 0.0, mole_sum = 0.0;
        for (const StreamSnapshot& s : snapshot_.streams) {
            const auto m = Values::element(s, mass, c);
            const auto n = Values::element(s, moles, c);
            // A stream counts only with both flows present and a positive molar flow; taking the
            // mass without the moles would raise the result.
            if (!m || !n || *n <= 0.0) continue;
            mass_sum += *m;
            mole_sum += *n;
        }
        // No stream qualified, so there is nothing to divide by and the cell shows «—».
        if (mole_sum <= 0.0) return std::nullopt;
        return mass_sum / mole_sum;
    }

    void composition(Sheet& sheet) {
        const std::size_t components = snapshot_.components.size();
        // Two label columns and four for each stream: 2 streams make 10.
        Cells cells(sheet, static_cast<std::size_t>(kLabelColumns) +
                               static_cast<std::size_t>(kGroupColumns) * columns_.size());
        const StreamQuantity& molar_mass_row = table_row(kComponentMolarMass);
        // The mass flow and molar mass columns are headed with the reference units, which is why
        // their values are written below without conversion.
        const units::Unit& mass_unit = units::reference_unit(units::Quantity::MassFlow);
        const units::Unit& molar_mass_unit = units::reference_unit(units::Quantity::MolarMass);
        // Dereferenced at once, so the unit table must hold "%" for fractions.
        const units::Unit& percent = *units::find_unit(units::Quantity::Fraction, "%");
        const units::Unit& volume = *tmpl_.volume_unit;
        const std::string molar_mass_header =
            std::string(molar_mass_row.name) + ", " + std::string(molar_mass_unit.label);

        cells.header(1, 1, std::string(texts::kComponentHeader));
        cells.header(2, 1, {});
        sheet.merge({1, 1, 2, 1});
        cells.header(1, 2, molar_mass_header);
        cells.header(2, 2, {});
        sheet.merge({1, 2, 2, 2});
        // The order mass, mass %, volume, volume % is shared by this list, the values and decimals
        // of a component row, the decimals of the total row and the least widths below. Change
        // them together.
        const std::string group_units[kGroupColumns] = {std::string(mass_unit.label), std::string(texts::kMassPercent),
                                                        std::string(volume.label), std::string(texts::kVolumePercent)};
        for (std::size_t s = 0; s < columns_.size(); ++s) {
            const std::int64_t first = group_col(s);
            cells.header(1, first,
                         columns_[s].number + std::string(texts::kNumberSeparator) + columns_[s].stream->name);
            for (std::int64_t u = 0; u < kGroupColumns; ++u) {
                if (u > 0) cells.header(1, first + u, {});
                cells.header(2, first + u, group_units[u]);
            }
            // Only the stream's name in row 1 is merged over its group; the units in row 2 keep a
            // cell each.
            sheet.merge(1, first, first + kGroupColumns - 1);
        }

        // Kept whole, not just as an index, because its decimals are also used for the mass
        // column.
        const StreamQuantity mass_read = need(tmpl_, kComponentMassFlows);
        const auto own = values_.row(need(tmpl_, kComponentMolarMass));
        const auto mass = values_.row(mass_read);
        const auto fractions = values_.row(need(tmpl_, kMassFractions));
        const auto moles = values_.row(need(tmpl_, kComponentMolarFlows));
        const auto molar_fractions = values_.row(need(tmpl_, kMolarFractions));
        // Per stream and column of its group, the values down the table, for the totals.
        std::vector<std::vector<std::optional<double>>> columns(columns_.size() * kGroupColumns);
        for (std::size_t c = 0; c < components; ++c) {
            const std::int64_t r = kHeaderRows + 1 + static_cast<std::int64_t>(c);
            cells.label(r, 1, snapshot_.components[c]);
            cells.number(r, 2, molar_mass(c, own, mass, moles), molar_mass_row.decimals);
            for (std::size_t s = 0; s < columns_.size(); ++s) {
                const StreamSnapshot& stream = *columns_[s].stream;
                // The fractions and the molar flow are converted to the units in their headers;
                // the mass flow is already in its own.
                const std::optional<double> group[kGroupColumns] = {
                    Values::element(stream, mass, c), shown(Values::element(stream, fractions, c), percent),
                    shown(Values::element(stream, moles, c), volume),
                    shown(Values::element(stream, molar_fractions, c), percent)};
                const int decimals[kGroupColumns] = {mass_read.decimals, style::kPercentDecimals,
                                                     style::kVolumeDecimals, style::kPercentDecimals};
                for (std::int64_t u = 0; u < kGroupColumns; ++u) {
                    cells.number(r, group_col(s) + u, group[u], decimals[u]);
                    // Each stream has four lists in a row, so stream index 1 and column index 2
                    // use list 1 * 4 + 2 = 6. The converted, unrounded values are kept, so a total
                    // adds up what the cells hold. Absent values are kept as well, so that they
                    // make their total absent.
                    columns[s * kGroupColumns + static_cast<std::size_t>(u)].push_back(group[u]);
                }
            }
        }
        // The row after the last component: 5 components fill rows 3 to 7 and the total is row 8.
        // With no components it is row 3, and its totals are 0.
        const std::int64_t total_row = kHeaderRows + 1 + static_cast<std::int64_t>(components);
        cells.caption(total_row, 1, std::string(texts::kTotal));
        cells.caption_blank(total_row, 2);
        for (std::size_t s = 0; s < columns_.size(); ++s) {
            const int decimals[kGroupColumns] = {mass_read.decimals, style::kPercentDecimals, style::kVolumeDecimals,
                                                 style::kPercentDecimals};
            for (std::int64_t u = 0; u < kGroupColumns; ++u)
                cells.number(total_row, group_col(s) + u, sum(columns[s * kGroupColumns + static_cast<std::size_t>(u)]),
                             decimals[u]);
        }

        cells.fit(1, style::kLeastValueWidth, style::kMostLabelWidth);
        const double mass_width = cells.fit(2, style::kLeastMolarMassWidth, style::kMostValueWidth);
        // Row 2 first: the units; the molar mass's caption, merged over both
        // rows, takes what row 2 leaves of its lines from row 1.
        std::int64_t lines[2] = {1, 1};
        std::vector<double> group_widths;
        for (std::size_t s = 0; s < columns_.size(); ++s) {
            double group_width = 0.0;
            for (std::int64_t u = 0; u < kGroupColumns; ++u) {
                // Index 2 is the volume column, which has a least width of its own.
                const double least = u == 2 ? style::kLeastVolumeWidth : style::kLeastValueWidth;
                const double width = cells.fit(group_col(s) + u, least, style::kMostValueWidth);
                group_width += width;
                fit_text(sheet, 2, group_units[u], width, lines[1]);
            }
            group_widths.push_back(group_width);
        }
        // If the caption wraps to 4 lines and row 2 is 1 line high, row 1 must give the other 3.
        // It keeps at least 1 even when row 2 alone is high enough.
        lines[0] = std::max<std::int64_t>(1, wrapped_lines(molar_mass_header, static_cast<std::int64_t>(mass_width)) -
                                                 lines[1]);
        // Needed apart from the loop below, which does not run when there are no streams.
        fit_height(sheet, 1, lines[0]);
        for (std::size_t s = 0; s < columns_.size(); ++s)
            fit_text(sheet, 1, columns_[s].number + std::string(texts::kNumberSeparator) + columns_[s].stream->name,
                     group_widths[s], lines[0]);
    }

    // The first column of a stream's group: 3 for the first stream, 7 for the second, 11 for the
    // third.
    std::int64_t group_col(std::size_t s) const {
        return kLabelColumns + 1 + static_cast<std::int64_t>(s) * kGroupColumns;
    }

    void energy(Sheet& sheet) {
        Cells cells(sheet, 2);
        const StreamQuantity& duty = table_row(kDuty);
        const std::string header = std::string(duty.name) + ", " + std::string(tmpl_.energy_unit->label);
        cells.header(1, 1, std::string(texts::kEnergyStreamHeader));
        cells.header(1, 2, header);
        const auto at = values_.row(need(tmpl_, kDuty));
        std::int64_t r = 1;
        // Every energy stream of the snapshot gets a row; the template's choice of streams does
        // not apply here.
        for (const ElementSnapshot& e : snapshot_.energy_streams) {
            ++r;
            cells.label(r, 1, e.name);
            // Energy streams keep their values under the same quantity index as material streams,
            // so `at` serves here too, checked against each stream's own list.
            const std::optional<double> value =
                at && *at < e.values.size() ? shown(e.values[*at], *tmpl_.energy_unit) : std::nullopt;
            cells.number(r, 2, value, tmpl_.energy_decimals);
        }
        const double name_width = cells.fit(1, 24.0, style::kMostLabelWidth);
        const double duty_width = cells.fit(2, 16.0, style::kMostValueWidth);
        // Both headers stand in row 1, so they share one line count and the taller sets the
        // height.
        std::int64_t lines = 1;
        fit_text(sheet, 1, texts::kEnergyStreamHeader, name_width, lines);
        fit_text(sheet, 1, header, duty_width, lines);
    }

    // One line of the closure: the flows in and out (one per inlet and
    // outlet), their totals, difference, share and what it means.
    void closure_line(Cells& cells, std::int64_t r, const std::vector<std::optional<double>>& in,
                      const std::vector<std::optional<double>>& out) {
        // Requires a closure in the template. `in` and `out` must run parallel to inlets_ and
        // outlets_, because an absent flow is named by its position.
        const double tolerance = tmpl_.closure->tolerance_percent;
        std::vector<std::string> lacking;
        for (std::size_t i = 0; i < in.size(); ++i)
            if (!in[i]) lacking.push_back(inlets_[i]->name);
        for (std::size_t i = 0; i < out.size(); ++i)
            if (!out[i]) lacking.push_back(outlets_[i]->name);
        // Each side is totalled by itself, so a complete side still shows its total when the other
        // lacks a flow.
        const auto total_in = sum(in), total_out = sum(out);
        constexpr int d = style::kClosureDecimals;
        cells.number(r, 2, total_in, d);
        cells.number(r, 3, total_out, d);
        // With a flow missing, the difference and share stay «—» without the mark for exceeding
        // the tolerance, and the note names the streams. Past this return no part is absent, so
        // both totals hold a number and can be dereferenced.
        if (!lacking.empty()) {
            cells.number(r, 4, std::nullopt, d);
            cells.number(r, 5, std::nullopt, style::kShareDecimals);
            cells.note(r, 6, std::string(texts::kCannotCompute) + quoted_list(lacking));
            return;
        }
        const double difference = *total_in - *total_out;
        std::optional<double> share;
        bool beyond = false;
        std::string note;
        if (*total_in != 0.0) {
            // The share is relative to the inflow and positive when more goes in than comes out.
            // With 1000 in and 990 out the difference is 10 and the share 1 %, which is beyond a
            // tolerance of 0.5. The magnitude is compared, so an excess at the outlets counts
            // equally, and a share exactly at the tolerance is within it.
            share = difference / *total_in * 100.0;
            beyond = std::fabs(*share) > tolerance;
        } else if (difference != 0.0) {
            // Outflow without inflow: no share can be formed, so the line is marked beyond
            // whatever the tolerance, and the share cell shows «—».
            beyond = true;
            note = std::string(texts::kNoInlet);
        } else {
            // Nothing in and nothing out closes exactly, as for a component that these streams do
            // not carry.
            share = 0.0;
        }
        // The note about a missing inflow is already set in its own case and must not be replaced
        // by the one about the tolerance.
        if (beyond && note.empty())
            note = std::string(texts::kBeyondTolerance) + number_text(tolerance) + " " + std::string(texts::kShareUnit);
        cells.number(r, 4, difference, d, beyond);
        cells.number(r, 5, share, style::kShareDecimals, beyond);
        if (note.empty()) {
            cells.blank(r, 6);
        } else {
            cells.note(r, 6, note);
        }
    }

    void closure(Sheet& sheet) {
        Cells cells(sheet, 6);
        const std::string mass_unit(units::reference_unit(units::Quantity::MassFlow).label);
        const std::string headers[] = {std::string(texts::kClosureItemHeader),
                                       std::string(texts::kInletsHeader) + ", " + mass_unit,
                                       std::string(texts::kOutletsHeader) + ", " + mass_unit,
                                       std::string(texts::kDifferenceHeader) + ", " + mass_unit,
                                       std::string(texts::kDifferenceHeader) + ", " + std::string(texts::kShareUnit),
                                       std::string(texts::kNoteHeader)};
        // Columns count from 1 and the array from 0. The same array is read again below for the
        // header's height.
        for (std::int64_t c = 1; c <= 6; ++c) cells.header(1, c, headers[c - 1]);
        const auto caption_row = [&](std::int64_t r, std::string_view text) {
            cells.caption(r, 1, std::string(text));
            for (std::int64_t c = 2; c <= 6; ++c) cells.caption_blank(r, c);
        };
        // The total line uses the streams' own mass flows and the component lines use the
        // component flows. The total is therefore not the sum of the lines under it, and one can
        // be absent while the others have values.
        const auto flow_at = values_.row(need(tmpl_, kMassFlow));
        const auto component_at = values_.row(need(tmpl_, kComponentMassFlows));

        // As on the streams sheet, `r` is raised before each use. With 2 inlets and 1 outlet, the
        // captions are rows 2 and 5, the inlets 3 and 4, the outlet 6, the total 7, the component
        // caption 8, and the components start at row 9.
        std::int64_t r = 1;
        caption_row(++r, texts::kInletsCaption);
        std::vector<std::optional<double>> in, out;
        for (const StreamSnapshot* s : inlets_) {
            // Filled in the order of inlets_, which closure_line depends on to name a stream that
            // lacks its flow.
            in.push_back(Values::property(*s, flow_at));
            cells.label(++r, 1, s->name);
            cells.number(r, 2, in.back(), style::kClosureDecimals);
            // Written though empty, so that the row keeps its borders up to the note column.
            for (std::int64_t c = 3; c <= 6; ++c) cells.blank(r, c);
        }
        caption_row(++r, texts::kOutletsCaption);
        for (const StreamSnapshot* s : outlets_) {
            out.push_back(Values::property(*s, flow_at));
            cells.label(++r, 1, s->name);
            cells.blank(r, 2);
            cells.number(r, 3, out.back(), style::kClosureDecimals);
            for (std::int64_t c = 4; c <= 6; ++c) cells.blank(r, c);
        }
        // Only the first cell is a caption here; closure_line fills columns 2 to 6 of the same
        // row.
        cells.caption(++r, 1, std::string(texts::kMassTotal));
        closure_line(cells, r, in, out);
        // Collects the rows that closure_line wrote, the only ones that can hold a note, so that
        // their heights can be fitted once the note column has its width.
        std::vector<std::int64_t> note_rows{r};
        caption_row(++r, texts::kByComponent);
        for (std::size_t c = 0; c < snapshot_.components.size(); ++c) {
            std::vector<std::optional<double>> component_in, component_out;
            for (const StreamSnapshot* s : inlets_) component_in.push_back(Values::element(*s, component_at, c));
            for (const StreamSnapshot* s : outlets_) component_out.push_back(Values::element(*s, component_at, c));
            cells.label(++r, 1, snapshot_.components[c]);
            closure_line(cells, r, component_in, component_out);
            note_rows.push_back(r);
        }

        cells.fit(1, 24.0, style::kMostLabelWidth);
        std::int64_t header_lines = 1;
        for (std::int64_t c = 2; c <= 5; ++c)
            fit_text(sheet, 1, headers[c - 1], cells.fit(c, 12.0, style::kMostValueWidth), header_lines);
        const double note_width = style::kMostNoteWidth;
        // A note does not widen its column, so the width is set outright.
        sheet.set_column_width(6, note_width);
        for (const std::int64_t row : note_rows) {
            // The note is read back from the sheet. A row without one holds no text there and
            // keeps its height.
            const CellValue value = sheet.value(row, 6);
            if (const auto* text = std::get_if<std::string>(&value)) {
                // Started afresh for each row, since a count carried over would make every later
                // row as high as the longest note before it.
                std::int64_t lines = 1;
                fit_text(sheet, row, *text, note_width, lines);
            }
        }
    }

    const CaseSnapshot& snapshot_;
    const BalanceTemplate& tmpl_;
    Values values_;
    // The pointers here and in the inlet and outlet lists refer to streams inside the snapshot.
    std::vector<Column> columns_;
    std::vector<const StreamSnapshot*> inlets_, outlets_;
};

}  // namespace

std::vector<StreamQuantity> balance_quantities(const BalanceTemplate& tmpl) {
    std::vector<StreamQuantity> out;
    const auto add = [&](const StreamQuantity& q) {
        // A quantity read in the same way as an earlier one is dropped, and the earlier entry
        // stays with its own name and decimals. The order is that of first appearance.
        for (const StreamQuantity& have : out)
            if (same_read(have, q)) return;
        out.push_back(q);
    };
    for (const BalanceRow& r : tmpl.rows) add(r.read());
    for (const BalanceRow& r : tmpl.composition) add(r.read());
    // Where the template already spells a needed quantity, need() returns that same read, and
    // nothing is added.
    for (const std::string_view key : kNeeds) add(need(tmpl, key));
    return out;
}

// The reverse of balance_quantities: given one read, it lists the places in the workbook that
// depend on it, each as "sheet: row or column". It goes through the same need() and same_read() as
// the tables, so a new use of a quantity in a table needs its line here too.
std::vector<std::string> balance_rows_of(const BalanceTemplate& tmpl, const StreamQuantity& read) {
    std::vector<std::string> out;
    const auto on = [&](std::string_view sheet, std::string_view what) {
        std::string text = std::string(sheet) + ": " + std::string(what);
        // Uses that come out as the same text, such as two rows with one label, are listed once.
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
    };
    for (const BalanceRow& r : tmpl.rows)
        if (same_read(r.read(), read)) on(texts::kStreamsSheet, r.label);
    for (const BalanceRow& r : tmpl.composition)
        if (same_read(r.read(), read)) on(texts::kStreamsSheet, r.label);
    const auto needed = [&](std::string_view key) { return same_read(need(tmpl, key), read); };
    if (needed(kComponentMassFlows))
        on(texts::kCompositionSheet, units::reference_unit(units::Quantity::MassFlow).label);
    if (needed(kMassFractions)) on(texts::kCompositionSheet, texts::kMassPercent);
    if (needed(kComponentMolarFlows)) on(texts::kCompositionSheet, tmpl.volume_unit->label);
    if (needed(kMolarFractions)) on(texts::kCompositionSheet, texts::kVolumePercent);
    // The suffix goes with the component's own molar mass, for which molar_mass has the flows as a
    // second source.
    if (needed(kComponentMolarMass))
        on(texts::kCompositionSheet,
           std::string(table_row(kComponentMolarMass).name) + std::string(texts::kMolarMassFromFlows));
    if (needed(kDuty)) on(texts::kEnergySheet, table_row(kDuty).name);
    // The total and the component lines rest on different reads, but either is reported under the
    // total's name, and only when the template asks for a closure.
    if (tmpl.closure && (needed(kMassFlow) || needed(kComponentMassFlows))) on(texts::kClosureSheet, texts::kMassTotal);
    return out;
}

std::string quoted_list(const std::vector<std::string>& names) {
    std::string out;
    // The separator goes before each name but the first; an empty list gives an empty text.
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + in_quotes(n);
    return out;
}

workbook::Workbook make_material_balance(const CaseSnapshot& snapshot, const BalanceTemplate& tmpl) {
    // The snapshot should hold what balance_quantities lists for the same template, since a
    // quantity it lacks shows as «—» and raises no error. A stream named in the template but not
    // in the snapshot throws a TemplateError.
    return Tables(snapshot, tmpl).lay_out();
}

}  // namespace caselift::reports

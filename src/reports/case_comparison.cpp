// The comparison of cases: matching streams and components by name, the
// differences, and the workbook that shows them.
//
// Δ and Δ % are formulas with their results stored. The results are worked
// out as an office suite works them out when it recalculates: a difference of
// two numbers that agree to within 2^-48 is 0, and a comparison takes such
// numbers for equal. So the stored numbers, the count of differing values and
// the highlighting stay what they are after a recalculation.
#include "reports/case_comparison.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/error.hpp"
#include "base/text.hpp"
#include "reports/case_comparison_style.hpp"
#include "reports/column_fitter.hpp"
#include "reports/report_texts.hpp"
#include "simulation/labels.hpp"

namespace caselift::reports {

namespace {

namespace style = comparison_style;
namespace texts = comparison;
using workbook::CellValue;
using workbook::Formula;
using workbook::Sheet;
using workbook::Style;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The three header rows of a comparison sheet: case titles, case files, the
// column headers.
constexpr std::int64_t kTitleRow = 1;
constexpr std::int64_t kFileRow = 2;
constexpr std::int64_t kHeaderRow = 3;
constexpr std::int64_t kFirstDataRow = 4;
constexpr std::int64_t kStreamCol = 1;
constexpr std::int64_t kParameterCol = 2;
constexpr std::int64_t kBaseCol = 3;
// A title widens its columns by at most this many characters a column, and
// wraps beyond.
constexpr std::int64_t kTitleFitLength = 24;

// The columns of changed case k (from 1): its value, Δ, Δ %.
constexpr std::int64_t value_col(std::size_t k) { return kBaseCol + 3 * static_cast<std::int64_t>(k) - 2; }
constexpr std::int64_t delta_col(std::size_t k) { return value_col(k) + 1; }
constexpr std::int64_t percent_col(std::size_t k) { return value_col(k) + 2; }
static_assert(percent_col(kMaxChangedCases) <= workbook::kMaxColumns &&
              percent_col(kMaxChangedCases + 1) > workbook::kMaxColumns);

// ---------------------------------------------------------------------------
// Arithmetic as office suites do it when they recalculate.

bool office_equal(double a, double b) {
    if (a == b) return true;
    return std::abs(a - b) < std::abs(a) * 0x1p-48;
}

double office_difference(double a, double b) {
    if (((a < 0.0 && b < 0.0) || (a > 0.0 && b > 0.0)) && office_equal(a, b)) return 0.0;
    return a - b;
}

// A relative change that counts: not 0, and at least the tolerance.
bool beyond(double relative, double tolerance) {
    const double magnitude = std::abs(relative);
    return relative != 0.0 && (magnitude >= tolerance || office_equal(magnitude, tolerance));
}

// ---------------------------------------------------------------------------
// Matching by name.

// The streams (or components) of all cases in the table's order: the base's,
// then those that only later cases have, in the order met. A name that comes
// twice in a case is matched with the same rank of that name elsewhere.
struct Matched {
    std::vector<std::string> names;
    std::vector<std::vector<std::size_t>> index;  // [case][item] -> position in that case, or kNone
};

template <class NamesOf>
Matched match(std::span<const CaseSnapshot> cases, NamesOf names_of) {
    Matched matched;
    std::map<std::pair<std::string, std::size_t>, std::size_t> item_of;                 // (name, rank) -> item
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> found(cases.size());  // (item, position)
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::unordered_map<std::string_view, std::size_t> ranks;
        std::size_t position = 0;
        for (const std::string& name : names_of(cases[c])) {
            const std::size_t rank = ranks[name]++;
            auto [it, added] = item_of.try_emplace({std::string(name), rank}, matched.names.size());
            if (added) matched.names.push_back(name);
            found[c].emplace_back(it->second, position++);
        }
    }
    matched.index.assign(cases.size(), std::vector<std::size_t>(matched.names.size(), kNone));
    for (std::size_t c = 0; c < cases.size(); ++c)
        for (const auto& [item, position] : found[c]) matched.index[c][item] = position;
    return matched;
}

std::vector<std::string> stream_names(const CaseSnapshot& snapshot) {
    std::vector<std::string> names;
    names.reserve(snapshot.streams.size());
    for (const StreamSnapshot& s : snapshot.streams) names.push_back(s.name);
    return names;
}

// Whether an item is new against the base, gone from some changed case, or
// in every case.
enum class Presence { Everywhere, Added, Removed };

Presence presence_of(const Matched& matched, std::size_t item) {
    if (matched.index[0][item] == kNone) return Presence::Added;
    for (std::size_t c = 1; c < matched.index.size(); ++c)
        if (matched.index[c][item] == kNone) return Presence::Removed;
    return Presence::Everywhere;
}

// ---------------------------------------------------------------------------
// Cells.

// What a case has in one row: nothing (no such stream or component), a value
// the simulator could not give, or a number.
struct Entry {
    enum class Kind { Missing, Absent, Number } kind = Kind::Missing;
    double value = 0.0;
};

Entry entry_of(const std::optional<double>& value) {
    return value ? Entry{Entry::Kind::Number, *value} : Entry{Entry::Kind::Absent, 0.0};
}

std::string percent_format(int decimals) { return "0." + std::string(static_cast<std::size_t>(decimals), '0') + "%"; }

Style make_style(std::optional<workbook::Fill> fill, const workbook::Alignment& alignment,
                 std::optional<std::string> number_format = std::nullopt,
                 std::optional<workbook::Font> font = std::nullopt) {
    Style s;
    s.font = std::move(font);
    s.fill = std::move(fill);
    s.alignment = alignment;
    s.number_format = std::move(number_format);
    return s;
}

// The styles of the data rows of one presence: the labels, «нет», an empty
// Δ or Δ %, the values of a property row and of a fraction row, and Δ % by
// its decimals.
struct RowStyles {
    Style label, missing, blank, property, fraction;
    std::vector<Style> percent;  // by decimals

    explicit RowStyles(std::optional<workbook::Fill> fill)
        : label(make_style(fill, style::left_alignment)),
          missing(make_style(fill, style::center_alignment)),
          blank(missing),
          property(make_style(fill, style::center_alignment, fixed_format(style::kPropertyDecimals))),
          fraction(make_style(fill, style::center_alignment, fixed_format(style::kFractionDecimals))) {
        for (int d = 0; d <= style::kMaxPercentDecimals; ++d)
            percent.push_back(make_style(fill, style::center_alignment, percent_format(d)));
    }
};

std::string file_name_of(const std::string& source) {
    const std::string name = utf8_of(path_from_utf8(source).filename());
    return name.empty() ? source : name;
}

std::string case_header(std::size_t k) { return std::string(texts::kCaseHeader) + std::to_string(k); }

std::string quoted_sheet(const std::string& title) {
    std::string out = "'";
    for (const char c : title) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// ---------------------------------------------------------------------------
// The comparison sheets.

struct SheetRows {
    Sheet* sheet;
    std::int64_t last_row;  // kHeaderRow when it has no data row
};

class ComparisonSheets {
public:
    ComparisonSheets(workbook::Workbook& book, std::span<const CaseSnapshot> cases, std::int64_t max_rows)
        : book_(book), cases_(cases), max_rows_(max_rows) {
        start(book.sheet());
    }

    // Before a block of `rows` rows that belong together (a stream's): a new
    // sheet when they do not fit on this one and would on an empty one.
    void begin_block(std::int64_t rows) {
        const std::int64_t left = max_rows_ - current().last_row;
        if (rows > left && current().last_row >= kFirstDataRow && rows <= max_rows_ - kHeaderRow) next_sheet();
    }

    // The next row to fill, on a new sheet when this one is full.
    std::int64_t next_row() {
        if (current().last_row >= max_rows_) next_sheet();
        return ++current().last_row;
    }

    Sheet& sheet() { return *current().sheet; }
    ColumnFitter& fitter() { return fitters_.back(); }
    const std::vector<SheetRows>& sheets() const { return sheets_; }

    // Widths, the frozen headers, the autofilter and the highlighting, on
    // every sheet; `differing` is the conditional format's style.
    void finish(const Style& differing) {
        for (std::size_t i = 0; i < sheets_.size(); ++i) {
            Sheet& sheet = *sheets_[i].sheet;
            ColumnFitter& fitter = fitters_[i];
            fit_titles(sheet, fitter);
            fitter.set_widths();
            sheet.freeze(kFirstDataRow, kBaseCol);
            sheet.set_autofilter({kHeaderRow, kStreamCol, sheets_[i].last_row, columns()});
            if (sheets_[i].last_row < kFirstDataRow) continue;
            for (std::size_t k = 1; k < cases_.size(); ++k)
                sheet.add_conditional_format({{kFirstDataRow, percent_col(k), sheets_[i].last_row, percent_col(k)},
                                              differing_rule(k),
                                              differing});
        }
    }

    std::int64_t columns() const { return percent_col(cases_.size() - 1); }

private:
    SheetRows& current() { return sheets_.back(); }

    void next_sheet() {
        const std::string title =
            std::string(texts::kComparisonSheet) + " (" + std::to_string(sheets_.size() + 1) + ")";
        start(book_.add_sheet(title));
    }

    void start(Sheet& sheet) {
        if (sheets_.empty()) sheet.set_title(std::string(texts::kComparisonSheet));
        sheets_.push_back({&sheet, kHeaderRow});
        fitters_.emplace_back(sheet, static_cast<std::size_t>(columns()), 0);
        write_headers(sheet, fitters_.back());
    }

    void write_headers(Sheet& sheet, ColumnFitter& fitter) {
        const Style header = make_style(style::header_fill, style::center_alignment, std::nullopt, style::header_font);
        const Style header_label =
            make_style(style::header_fill, style::left_alignment, std::nullopt, style::header_font);
        const Style title = make_style(style::header_fill, style::header_alignment, std::nullopt, style::header_font);
        fitter.put(kTitleRow, kStreamCol, std::string(texts::kTitleLabel), header_label);
        fitter.put(kFileRow, kStreamCol, std::string(texts::kFileLabel), header_label);
        for (const std::int64_t row : {kTitleRow, kFileRow}) sheet.set_cell(row, kParameterCol, {}, header);
        fitter.put(kHeaderRow, kStreamCol, std::string(texts::kStreamHeader), header);
        fitter.put(kHeaderRow, kParameterCol, std::string(reports::kParameterHeader), header);
        fitter.put(kHeaderRow, kBaseCol, std::string(texts::kBaseHeader), header);
        for (std::size_t k = 0; k < cases_.size(); ++k) {
            // The title and the file name stand over the case's columns and
            // wrap there; their widths and the rows' heights are seen to in
            // fit_titles.
            const auto [first, last] = title_columns(k);
            for (const std::int64_t row : {kTitleRow, kFileRow}) {
                sheet.set_cell(row, first, row == kTitleRow ? cases_[k].title : file_name_of(cases_[k].source), title);
                if (first == last) continue;
                for (std::int64_t col = first + 1; col <= last; ++col) sheet.set_cell(row, col, {}, title);
                sheet.merge(row, first, last);
            }
            if (k == 0) continue;
            fitter.put(kHeaderRow, value_col(k), case_header(k), header);
            fitter.put(kHeaderRow, delta_col(k), std::string(texts::kDeltaHeader), header);
            fitter.put(kHeaderRow, percent_col(k), std::string(texts::kDeltaPercentHeader), header);
        }
    }

    // The columns over which case k's title and file name stand: the base's
    // one column, a changed case's three.
    static std::pair<std::int64_t, std::int64_t> title_columns(std::size_t k) {
        return k == 0 ? std::pair{kBaseCol, kBaseCol} : std::pair{value_col(k), percent_col(k)};
    }

    // A case's title and file name widen its columns (evenly, and only so far:
    // kTitleFitLength characters a column) and wrap in what they get. Their
    // rows are made as high as the most lines need, which a reader does not
    // work out itself for merged cells.
    void fit_titles(Sheet& sheet, ColumnFitter& fitter) const {
        const auto max_width = static_cast<std::int64_t>(stream_workbook::kMaxColumnWidth);
        const auto margin = static_cast<std::int64_t>(stream_workbook::kColumnMargin);
        std::int64_t lines[2] = {1, 1};
        for (std::size_t k = 0; k < cases_.size(); ++k) {
            const auto [first, last] = title_columns(k);
            const std::int64_t count = last - first + 1;
            const auto longest = static_cast<std::int64_t>(std::max(
                workbook::display_length(cases_[k].title), workbook::display_length(file_name_of(cases_[k].source))));
            std::int64_t have = 0;
            for (std::int64_t col = first; col <= last; ++col) have += static_cast<std::int64_t>(fitter.width(col));
            std::int64_t need = std::min(longest, kTitleFitLength * count) + margin * count - have;
            for (std::int64_t col = first; need > 0 && col <= last; ++col) {
                const auto width = static_cast<std::int64_t>(fitter.width(col));
                const std::int64_t more = std::min((need + last - col) / (last - col + 1), max_width - width);
                fitter.count(col, static_cast<std::size_t>(width + more - margin));
                need -= more;
                have += more;
            }
            lines[0] = std::max(lines[0], wrapped_lines(cases_[k].title, have));
            lines[1] = std::max(lines[1], wrapped_lines(file_name_of(cases_[k].source), have));
        }
        fit_height(sheet, kTitleRow, lines[0]);
        fit_height(sheet, kFileRow, lines[1]);
    }

    // True for a Δ % cell of case k whose value differs, written for the
    // range's first row: a relative change at least the tolerance; else, with
    // Δ but no Δ % (a base of 0), a change; else a value that only one of the
    // two cases gives («нет», a text, is neither).
    std::string differing_rule(std::size_t k) const {
        const std::string r = std::to_string(kFirstDataRow);
        const std::string base = "$" + workbook::column_letters(kBaseCol) + r;
        const std::string value = workbook::column_letters(value_col(k)) + r;
        const std::string delta = workbook::column_letters(delta_col(k)) + r;
        const std::string percent = workbook::column_letters(percent_col(k)) + r;
        const std::string tolerance(texts::kToleranceName);
        return "=OR(AND(ISNUMBER(" + percent + ")," + percent + "<>0,ABS(" + percent + ")>=" + tolerance +
               "),AND(NOT(ISNUMBER(" + percent + ")),ISNUMBER(" + delta + ")," + delta + "<>0),AND(ISNUMBER(" + base +
               ")+ISNUMBER(" + value + ")=1,NOT(ISTEXT(" + base + ")),NOT(ISTEXT(" + value + "))))";
    }

    workbook::Workbook& book_;
    std::span<const CaseSnapshot> cases_;
    std::int64_t max_rows_;
    std::vector<SheetRows> sheets_;
    std::vector<ColumnFitter> fitters_;
};

// ---------------------------------------------------------------------------
// The comparison itself.

class Comparer {
public:
    Comparer(std::span<const CaseSnapshot> cases, const ComparisonOptions& options, CaseComparison& out)
        : cases_(cases),
          tolerance_(options.tolerance_percent / 100.0),
          streams_(match(cases, stream_names)),
          components_(
              match(cases, [](const CaseSnapshot& s) -> const std::vector<std::string>& { return s.components; })),
          sheets_(out.workbook, cases, options.max_sheet_rows),
          out_(out),
          row_styles_{RowStyles(std::nullopt), RowStyles(style::added_fill), RowStyles(style::removed_fill)} {
        out_.cases.resize(cases.size() - 1);
        list_added_and_removed(streams_, &CaseDifferences::streams_added, &CaseDifferences::streams_removed);
        list_added_and_removed(components_, &CaseDifferences::components_added, &CaseDifferences::components_removed);
    }

    void run() {
        const auto property_labels = labels::property_labels(cases_[0].pressure_unit);
        const auto block = static_cast<std::int64_t>(labels::kPropertyCount + components_.names.size());
        std::vector<std::string> fraction_labels;
        fraction_labels.reserve(components_.names.size());
        for (const std::string& component : components_.names)
            fraction_labels.push_back(std::string(texts::kFractionParameter) + component);
        for (std::size_t s = 0; s < streams_.names.size(); ++s) {
            sheets_.begin_block(block);
            const Presence stream_presence = presence_of(streams_, s);
            for (std::size_t p = 0; p < labels::kPropertyCount; ++p)
                row(s, property_labels[p], stream_presence, style::kPropertyDecimals,
                    [&](std::size_t c, const StreamSnapshot& stream) {
                        return entry_of(cases_[c].workbook_property(stream, p));
                    });
            for (std::size_t u = 0; u < components_.names.size(); ++u) {
                const Presence presence =
                    stream_presence != Presence::Everywhere ? stream_presence : presence_of(components_, u);
                row(s, fraction_labels[u], presence, style::kFractionDecimals,
                    [&](std::size_t c, const StreamSnapshot& stream) {
                        const std::size_t position = components_.index[c][u];
                        if (position == kNone) return Entry{};
                        const auto fractions = cases_[c].mass_fractions(stream);
                        return entry_of(position < fractions.size() ? fractions[position] : std::nullopt);
                    });
            }
        }
        Style differing;
        differing.font = style::differing_font;
        differing.fill = style::differing_fill;
        sheets_.finish(differing);
    }

    const std::vector<SheetRows>& sheets() const { return sheets_.sheets(); }

private:
    void list_added_and_removed(const Matched& matched, std::vector<std::string> CaseDifferences::*added,
                                std::vector<std::string> CaseDifferences::*removed) {
        for (std::size_t item = 0; item < matched.names.size(); ++item)
            for (std::size_t c = 1; c < cases_.size(); ++c) {
                const bool in_base = matched.index[0][item] != kNone, in_case = matched.index[c][item] != kNone;
                if (in_case && !in_base) (out_.cases[c - 1].*added).push_back(matched.names[item]);
                if (in_base && !in_case) (out_.cases[c - 1].*removed).push_back(matched.names[item]);
            }
    }

    // One row: the stream, the parameter, the base's entry and each changed
    // case's entry with its Δ and Δ %. `entry` gives a case's entry from its
    // stream.
    template <class EntryOf>
    void row(std::size_t s, const std::string& parameter, Presence presence, int decimals, EntryOf entry) {
        const std::int64_t r = sheets_.next_row();
        Sheet& sheet = sheets_.sheet();
        ColumnFitter& fitter = sheets_.fitter();
        const RowStyles& styles = row_styles_[static_cast<std::size_t>(presence)];
        const Style& number = decimals == style::kPropertyDecimals ? styles.property : styles.fraction;
        const std::string& stream_name = streams_.names[s];
        fitter.put(r, kStreamCol, stream_name, styles.label);
        fitter.put(r, kParameterCol, parameter, styles.label);

        const auto entry_in = [&](std::size_t c) {
            const std::size_t position = streams_.index[c][s];
            return position == kNone ? Entry{} : entry(c, cases_[c].streams[position]);
        };
        const auto put_entry = [&](std::int64_t col, const Entry& e) {
            switch (e.kind) {
            case Entry::Kind::Missing: fitter.put(r, col, std::string(texts::kMissing), styles.missing); break;
            case Entry::Kind::Absent: fitter.put(r, col, CellValue{}, number, 0); break;
            case Entry::Kind::Number: fitter.put(r, col, e.value, number, shown_length(e.value, decimals)); break;
            }
        };

        const Entry base = entry_in(0);
        put_entry(kBaseCol, base);
        const std::string row_text = std::to_string(r);
        const std::string base_ref = "$" + workbook::column_letters(kBaseCol) + row_text;
        for (std::size_t k = 1; k < cases_.size(); ++k) {
            const Entry value = entry_in(k);
            put_entry(value_col(k), value);
            CaseDifferences& differences = out_.cases[k - 1];
            const bool base_number = base.kind == Entry::Kind::Number, value_number = value.kind == Entry::Kind::Number;
            if (base_number && value_number) {
                const double delta = office_difference(value.value, base.value);
                const std::string delta_ref = workbook::column_letters(delta_col(k)) + row_text;
                fitter.put(r, delta_col(k),
                           Formula("=" + workbook::column_letters(value_col(k)) + row_text + "-" + base_ref, delta),
                           number, shown_length(delta, decimals));
                if (base.value != 0.0) {
                    const double relative = delta / std::abs(base.value);
                    const int shown = percent_decimals(relative);
                    fitter.put(r, percent_col(k), Formula("=" + delta_ref + "/ABS(" + base_ref + ")", relative),
                               styles.percent[static_cast<std::size_t>(shown)],
                               shown_length(relative * 100.0, shown) + 1);
                    if (beyond(relative, tolerance_)) ++differences.values_differing;
                    if (relative != 0.0)
                        keep_if_large(differences, relative, [&] {
                            return ValueChange{stream_name, parameter, base.value, value.value, relative};
                        });
                } else {
                    sheet.set_cell(r, percent_col(k), {}, styles.blank);
                    if (delta != 0.0) ++differences.values_differing;
                }
            } else {
                sheet.set_cell(r, delta_col(k), {}, styles.blank);
                sheet.set_cell(r, percent_col(k), {}, styles.blank);
                const bool base_absent = base.kind == Entry::Kind::Absent,
                           value_absent = value.kind == Entry::Kind::Absent;
                if ((base_number && value_absent) || (base_absent && value_number)) ++differences.values_differing;
            }
        }
    }

    // Keeps the change among the largest; `change` makes it (names and all)
    // only when it is kept, which few of a case's changes are.
    template <class MakeChange>
    static void keep_if_large(CaseDifferences& differences, double relative, MakeChange change) {
        auto& kept = differences.largest_changes;
        const double magnitude = std::abs(relative);
        if (kept.size() == kLargestChangesKept && std::abs(kept.back().relative) >= magnitude) return;
        auto at = std::find_if(kept.begin(), kept.end(),
                               [&](const ValueChange& c) { return std::abs(c.relative) < magnitude; });
        kept.insert(at, change());
        if (kept.size() > kLargestChangesKept) kept.pop_back();
    }

    std::span<const CaseSnapshot> cases_;
    double tolerance_;
    Matched streams_;
    Matched components_;
    ComparisonSheets sheets_;
    CaseComparison& out_;
    RowStyles row_styles_[3];  // by Presence
};

// ---------------------------------------------------------------------------
// «Сводка».

constexpr std::int64_t kToleranceRow = 1;
constexpr std::int64_t kUnitRow = 2;
constexpr std::int64_t kMadeAtRow = 3;
constexpr std::int64_t kSummaryHeaderRow = 5;
constexpr std::int64_t kSummaryValueCol = 2;

// Names joined for one cell; a list too long for a cell says how many there
// are rather than end unseen.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string next = (i > 0 ? ", " : "") + names[i];
        const std::string rest = " … (всего " + std::to_string(names.size()) + ")";
        if (workbook::display_length(out + next) + rest.size() > workbook::kMaxTextLength) return out + rest;
        out += next;
    }
    return out;
}

// The Excel serial number of a calendar time: days since 1899-12-30 and the
// fraction of the day.
double serial_of(const CalendarTime& t) {
    using namespace std::chrono;
    const sys_days day{year{t.year} / month{static_cast<unsigned>(t.month)} /
                       std::chrono::day{static_cast<unsigned>(t.day)}};
    const sys_days epoch{year{1899} / December / 30};
    return static_cast<double>((day - epoch).count()) + (t.hour * 3600 + t.minute * 60 + t.second) / 86400.0;
}

// The count of differing values of case k as a formula over the comparison
// sheets, so it follows the tolerance cell as the highlighting does: the same
// three conditions, summed over the rows. A count too long to write as one
// formula is stored as the number it is.
CellValue differing_count(std::size_t k, std::size_t count, const std::vector<SheetRows>& sheets) {
    std::string formula = "=";
    for (const SheetRows& rows : sheets) {
        if (rows.last_row < kFirstDataRow) continue;
        const std::string prefix = quoted_sheet(rows.sheet->title()) + "!";
        const auto range = [&](std::int64_t col) {
            const std::string letters = "$" + workbook::column_letters(col) + "$";
            return prefix + letters + std::to_string(kFirstDataRow) + ":" + letters + std::to_string(rows.last_row);
        };
        const std::string base = range(kBaseCol), value = range(value_col(k)), delta = range(delta_col(k)),
                          percent = range(percent_col(k));
        const std::string tolerance(texts::kToleranceName);
        if (formula.size() > 1) formula += "+";
        formula += "SUMPRODUCT(ISNUMBER(" + percent + ")*(" + percent + "<>0)*(ABS(" + percent + ")>=" + tolerance +
                   ")+ISNUMBER(" + delta + ")*(" + delta + "<>0)*(1-ISNUMBER(" + percent + "))+(ISNUMBER(" + base +
                   ")+ISNUMBER(" + value + ")=1)*(1-ISTEXT(" + base + "))*(1-ISTEXT(" + value + ")))";
    }
    if (formula.size() == 1 || workbook::display_length(formula) > workbook::kMaxFormulaLength)
        return static_cast<std::int64_t>(count);
    return Formula(formula, static_cast<double>(count));
}

void write_summary(workbook::Workbook& book, std::span<const CaseSnapshot> cases, const ComparisonOptions& options,
                   const CaseComparison& comparison, const std::vector<SheetRows>& sheets) {
    Sheet& sheet = book.add_sheet(std::string(texts::kSummarySheet));
    ColumnFitter fitter(sheet, cases.size() + 1, 0);
    const Style label = make_style(std::nullopt, style::left_alignment, std::nullopt, style::label_font);
    const Style text = make_style(std::nullopt, style::left_alignment);
    const Style list = make_style(std::nullopt, style::wrap_alignment);
    const Style number = make_style(std::nullopt, style::center_alignment);
    const Style header = make_style(style::header_fill, style::center_alignment, std::nullopt, style::header_font);

    fitter.put(kToleranceRow, 1, std::string(texts::kToleranceLabel), label);
    fitter.put(kToleranceRow, kSummaryValueCol, options.tolerance_percent / 100.0,
               make_style(std::nullopt, style::left_alignment, std::string(style::kToleranceFormat)),
               shown_length(options.tolerance_percent, style::kPercentDecimals) + 1);
    fitter.put(kUnitRow, 1, std::string(texts::kPressureUnitLabel), label);
    fitter.put(kUnitRow, kSummaryValueCol, cases[0].pressure_unit, text);
    fitter.put(kMadeAtRow, 1, std::string(texts::kMadeAtLabel), label);
    fitter.put(kMadeAtRow, kSummaryValueCol, serial_of(options.made_at),
               make_style(std::nullopt, style::left_alignment, std::string(style::kTimestampFormat)),
               style::kTimestampFormat.size());
    book.define_name(std::string(texts::kToleranceName), "=" + quoted_sheet(sheet.title()) + "!$" +
                                                             workbook::column_letters(kSummaryValueCol) + "$" +
                                                             std::to_string(kToleranceRow));

    // One column per case, one row per fact, as the cases stand side by
    // side on «Сравнение».
    const std::vector<std::string_view> rows = {
        texts::kSummaryFileHeader,     texts::kSummaryTitleHeader,      texts::kSummaryPackageHeader,
        texts::kSummaryStreamsHeader,  texts::kSummaryComponentsHeader, texts::kStreamsAddedHeader,
        texts::kStreamsRemovedHeader,  texts::kComponentsAddedHeader,   texts::kComponentsRemovedHeader,
        texts::kDifferingHeader,       texts::kLargestChangeHeader,     texts::kLargestStreamHeader,
        texts::kLargestParameterHeader};
    fitter.put(kSummaryHeaderRow, 1, std::string(texts::kSummaryCaseHeader), header);
    for (std::size_t i = 0; i < rows.size(); ++i)
        fitter.put(kSummaryHeaderRow + 1 + static_cast<std::int64_t>(i), 1, std::string(rows[i]), label);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const auto col = static_cast<std::int64_t>(c + 2);
        const CaseSnapshot& snapshot = cases[c];
        std::int64_t r = kSummaryHeaderRow;
        fitter.put(r++, col, c == 0 ? std::string(texts::kBaseHeader) : case_header(c), header);
        fitter.put(r++, col, file_name_of(snapshot.source), text);
        fitter.put(r++, col, snapshot.title, list);
        fitter.put(r++, col, snapshot.property_package, text);
        fitter.put(r++, col, static_cast<std::int64_t>(snapshot.streams.size()), number);
        fitter.put(r++, col, static_cast<std::int64_t>(snapshot.components.size()), number);
        if (c == 0) continue;
        const CaseDifferences& differences = comparison.cases[c - 1];
        for (const auto* names : {&differences.streams_added, &differences.streams_removed,
                                  &differences.components_added, &differences.components_removed})
            fitter.put(r++, col, joined(*names), list);
        fitter.put(r++, col, differing_count(c, differences.values_differing, sheets), number);
        if (differences.largest_changes.empty()) continue;
        const ValueChange& largest = differences.largest_changes.front();
        const int shown = percent_decimals(largest.relative);
        fitter.put(r++, col, largest.relative, make_style(std::nullopt, style::center_alignment, percent_format(shown)),
                   shown_length(largest.relative * 100.0, shown) + 1);
        fitter.put(r++, col, largest.stream, text);
        fitter.put(r++, col, largest.parameter, text);
    }
    fitter.set_widths();
    // Titles and lists wrap within their column; their rows are made high
    // enough.
    for (std::int64_t r = kSummaryHeaderRow + 1; r <= kSummaryHeaderRow + static_cast<std::int64_t>(rows.size()); ++r) {
        std::int64_t lines = 1;
        for (std::size_t c = 0; c < cases.size(); ++c) {
            const auto col = static_cast<std::int64_t>(c + 2);
            const workbook::CellValue held = sheet.value(r, col);
            if (const auto* value = std::get_if<std::string>(&held); value && sheet.style(r, col) == list)
                lines = std::max(lines, wrapped_lines(*value, static_cast<std::int64_t>(fitter.width(col))));
        }
        fit_height(sheet, r, lines);
    }
    sheet.freeze(kSummaryHeaderRow + 1, 2);
}

}  // namespace

int percent_decimals(double relative) {
    const double percent = std::abs(relative) * 100.0;
    if (!(percent > 0.0) || !std::isfinite(percent)) return style::kPercentDecimals;
    const int first_digit = static_cast<int>(std::floor(std::log10(percent)));
    return std::clamp(1 - first_digit, style::kPercentDecimals, style::kMaxPercentDecimals);
}

CalendarTime local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

CalendarTime utc_time(std::int64_t seconds_since_epoch) {
    using namespace std::chrono;
    // 1900-01-01 and 10000-01-01, the range a workbook shows.
    constexpr std::int64_t kFirst = -2'208'988'800, kPastLast = 253'402'300'800;
    if (seconds_since_epoch < kFirst || seconds_since_epoch >= kPastLast)
        throw Error("Время " + std::to_string(seconds_since_epoch) +
                    " с от начала 1970 года вне лет 1900–9999, которые может показать книга");
    const sys_seconds moment{seconds{seconds_since_epoch}};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{moment - day};
    return {static_cast<int>(date.year()),
            static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())),
            static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()),
            static_cast<int>(time.seconds().count())};
}

CaseComparison compare_cases(std::span<const CaseSnapshot> cases, const ComparisonOptions& options) {
    if (cases.size() < 2) throw Error("Для сравнения нужны базовый кейс и хотя бы один измененный");
    for (const CaseSnapshot& c : cases)
        if (c.pressure_unit != cases[0].pressure_unit)
            throw Error("Кейсы прочитаны в разных единицах давления: " + in_quotes(cases[0].pressure_unit) + " и " +
                        in_quotes(c.pressure_unit));
    if (!std::isfinite(options.tolerance_percent) || options.tolerance_percent < 0.0)
        throw Error("Допуск должен быть неотрицательным числом процентов");
    if (cases.size() - 1 > kMaxChangedCases)
        throw Error("Слишком много кейсов для одного листа: " + std::to_string(cases.size()) +
                    " (на листе помещаются столбцы базы и " + std::to_string(kMaxChangedCases) + " измененных кейсов)");
    if (options.max_sheet_rows <= kHeaderRow || options.max_sheet_rows > workbook::kMaxRows)
        throw Error("Неверное число строк листа сравнения: " + std::to_string(options.max_sheet_rows));

    CaseComparison comparison;
    Comparer comparer(cases, options, comparison);
    comparer.run();
    write_summary(comparison.workbook, cases, options, comparison, comparer.sheets());
    return comparison;
}

}  // namespace caselift::reports

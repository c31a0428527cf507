// The comparison of cases: case snapshots (a base and one or more changed
// cases, each read once by read_case) into one workbook of stream-by-stream
// differences, and what differs, for a program to show or act on.
//
// The workbook has the sheet «Сравнение» (one row per stream and parameter,
// the base's value, then per changed case its value, Δ and Δ %), further
// sheets «Сравнение (2)», ... where the table would pass a sheet's row
// limit, and the sheet «Сводка» (the tolerance cell, named Допуск, which the
// highlighting of differing values refers to; per case its file, title,
// property package, counts, what was added or removed, the number of
// differing values and the largest relative change; the time the comparison
// was made). DOCUMENTATION.md has the layout and the formulas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "simulation/case_snapshot.hpp"
#include "workbook/workbook.hpp"

namespace caselift::reports {

inline constexpr double kDefaultTolerancePercent = 1.0;
// The largest relative changes kept per case.
inline constexpr std::size_t kLargestChangesKept = 5;
// The most changed cases one sheet holds: three columns each (value, Δ,
// Δ %) after the stream, parameter and base columns.
inline constexpr auto kMaxChangedCases = static_cast<std::size_t>((workbook::kMaxColumns - 3) / 3);

// A moment as a calendar and a clock show it.
struct CalendarTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    friend bool operator==(const CalendarTime&, const CalendarTime&) = default;
};
// Now, in the computer's time zone.
CalendarTime local_time_now();
// A moment given in seconds since 1970-01-01 00:00 UTC, in UTC. Fails with
// caselift::Error outside the years 1900 to 9999, which a workbook cannot show.
CalendarTime utc_time(std::int64_t seconds_since_epoch);

struct ComparisonOptions {
    // The relative change, in percent, from which a value counts as
    // differing; finite and not negative.
    double tolerance_percent = kDefaultTolerancePercent;
    // When the comparison was made: «Сводка» shows it.
    CalendarTime made_at;
    // Rows of a comparison sheet, its three header rows included. The
    // format's limit; a table that would pass it goes on over further sheets,
    // at a stream's first row wherever the stream fits on the next sheet.
    std::int64_t max_sheet_rows = workbook::kMaxRows;
};

// A value that changed, with its relative change (value - base) / |base|:
// ±∞ where that, or the difference itself, overflows (no double holds it).
struct ValueChange {
    std::string stream;
    std::string parameter;
    double base = 0.0;
    double value = 0.0;
    double relative = 0.0;
};

// What one changed case has that the base has not, and the other way round.
struct CaseDifferences {
    // Values that differ: a relative change at least the tolerance, a change
    // from 0, a difference or relative change that overflows, or a value
    // that only one of the two cases gives.
    std::size_t values_differing = 0;
    // Names, in the order of the table's rows.
    std::vector<std::string> streams_added, streams_removed;
    std::vector<std::string> components_added, components_removed;
    // The largest relative changes (by magnitude, none of them 0, none that
    // overflowed), largest first, at most kLargestChangesKept; earlier rows
    // first among equals.
    std::vector<ValueChange> largest_changes;
    // Every value whose difference or relative change overflowed, in the
    // order of the table's rows.
    std::vector<ValueChange> overflowed;

    bool any() const noexcept {
        return values_differing > 0 || !streams_added.empty() || !streams_removed.empty() ||
               !components_added.empty() || !components_removed.empty();
    }
};

struct CaseComparison {
    std::vector<CaseDifferences> cases;  // one per changed case, in order
    workbook::Workbook workbook;         // not saved yet

    bool any_difference() const noexcept {
        for (const CaseDifferences& c : cases)
            if (c.any()) return true;
        return false;
    }
};

// Compares cases[1..] with the base cases[0]. Streams are matched by name, and
// components likewise (a name that comes twice in a case is matched with its
// namesake of the same rank). Fails with caselift::Error when there are fewer
// than two cases, the cases were read in different pressure units, the
// tolerance is negative or not finite, there are more cases than a sheet has
// columns for, or max_sheet_rows leaves no row for the table.
CaseComparison compare_cases(std::span<const CaseSnapshot> cases, const ComparisonOptions& options = {});

// The decimals with which a relative change is shown in percent: 2, or as
// many more as its first two significant digits need, up to 10.
int percent_decimals(double relative);
// A finite relative change in percent with those decimals ("-12.50" for
// -0.125), however large: the digits are worked out from the ratio itself,
// so no product with 100 overflows.
std::string percent_text(double relative);

}  // namespace caselift::reports

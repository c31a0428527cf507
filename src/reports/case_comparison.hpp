// The comparison of cases: case snapshots (a base and one or more changed
// cases, each read once by read_case) in, what differs out, for a program to
// show or act on. No workbook is built for it: comparison_workbook
// (reports/comparison_workbook.hpp) lays the same comparison out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/calendar.hpp"
#include "base/export.h"
#include "simulation/case_snapshot.hpp"
#include "workbook/workbook.hpp"

namespace caselift::reports {

inline constexpr double kDefaultTolerancePercent = 1.0;
// The largest relative changes kept per case.
inline constexpr std::size_t kLargestChangesKept = 5;

struct CASELIFT_API ComparisonOptions {
    // The relative change, in percent, from which a value counts as
    // differing; finite and not negative (-0 is 0).
    double tolerance_percent = kDefaultTolerancePercent;
    // For the workbook. When the comparison was made: «Сводка» shows it.
    CalendarTime made_at;
    // For the workbook. Rows of a comparison sheet, its three header rows
    // included. The format's limit; a table that would pass it goes on over
    // further sheets, at a stream's first row wherever the stream fits on
    // the next sheet.
    std::int64_t max_sheet_rows = workbook::kMaxRows;
};

// A value that changed, with its relative change (value - base) / |base|:
// ±∞ where that, or the difference itself, overflows (no double holds it).
struct CASELIFT_API ValueChange {
    std::string stream;
    std::string parameter;
    double base = 0.0;
    double value = 0.0;
    double relative = 0.0;
};

// What one changed case has that the base has not, and the other way round.
struct CASELIFT_API CaseDifferences {
    // Values that differ: a relative change at least the tolerance, a change
    // from 0, a difference or relative change that overflows, or a value
    // that only one of the two cases gives (reports/differing_rule.hpp).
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

struct CASELIFT_API CaseComparison {
    std::vector<CaseDifferences> cases;  // one per changed case, in order

    bool any_difference() const noexcept {
        for (const CaseDifferences& c : cases)
            if (c.any()) return true;
        return false;
    }
};

// Compares cases[1..] with the base cases[0]. Streams are matched by name, and
// components likewise (a name that comes twice in a case is matched with its
// namesake of the same rank). Fails with caselift::Error when there are fewer
// than two cases, the cases were read in different pressure units, or the
// tolerance is negative or not finite.
CASELIFT_API CaseComparison compare_cases(std::span<const CaseSnapshot> cases, const ComparisonOptions& options = {});

// The tolerance of `options` as a ratio (0.01 for 1 %).
CASELIFT_API double tolerance_ratio(const ComparisonOptions& options);

// The decimals with which a relative change is shown in percent: 2, or as
// many more as its first two significant digits need, up to 10.
CASELIFT_API int percent_decimals(double relative);
// A finite relative change in percent with those decimals ("-12.50" for
// -0.125), however large: the digits are worked out from the ratio itself,
// so no product with 100 overflows.
CASELIFT_API std::string percent_text(double relative);

}  // namespace caselift::reports

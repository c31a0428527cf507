// The workbook of a comparison of cases (reports/case_comparison.hpp): the
// sheet «Сравнение» (one row per stream and parameter, the base's value,
// then per changed case its value, Δ and Δ %), further sheets
// «Сравнение (2)», ... where the table would pass a sheet's row limit, and
// the sheet «Сводка» (the tolerance cell, named Допуск, which the
// highlighting of differing values and their count refer to; per case its
// file, title, property package, counts, what was added or removed, the
// number of differing values, the largest relative change and the values
// that overflowed; the time the comparison was made). DOCUMENTATION.md has
// the layout and the formulas.
#pragma once

#include <cstddef>
#include <span>

#include "base/export.h"
#include "reports/case_comparison.hpp"
#include "simulation/case_snapshot.hpp"
#include "workbook/workbook.hpp"

namespace caselift::reports {

// The most changed cases one sheet holds: three columns each (value, Δ,
// Δ %) after the stream, parameter and base columns.
inline constexpr auto kMaxChangedCases = static_cast<std::size_t>((workbook::kMaxColumns - 3) / 3);

// The workbook of `comparison`, which compare_cases made of `cases` with
// `options` (not saved yet). Fails with caselift::Error when there are more
// changed cases than a sheet has columns for, or max_sheet_rows leaves no
// row for the table.
CASELIFT_API workbook::Workbook comparison_workbook(std::span<const CaseSnapshot> cases,
                                                    const CaseComparison& comparison,
                                                    const ComparisonOptions& options = {});

}  // namespace caselift::reports

// What makes a value of a changed case differ from the base's, written once
// and rendered in the three forms that must agree: the test of a row in C++
// (the count a program gets, and caselift-report --check), the count formula
// on «Сводка» and the conditional format over the Δ % cells, both of which
// follow the workbook's tolerance cell.
//
// A value differs when its relative change (Δ %) is not 0 and at least the
// tolerance in magnitude; when it has no Δ % (a base of 0) and a Δ that is
// not 0; when its Δ or Δ % overflows (no double holds it: the cell has a
// formula and no result, which a recalculation makes an error); or when one
// case gives no value (an empty cell; «нет», a text, is no value either way)
// and the other gives a number.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "base/export.h"

namespace caselift::reports::differing {

// What one cell of a comparison row holds, as the rule reads it.
struct CASELIFT_API Cell {
    // Overflow: a Δ or Δ % that no double holds (its number is ±∞).
    enum class Kind { Empty, Text, Number, Overflow } kind = Kind::Empty;
    double number = 0.0;

    static Cell empty() { return {}; }
    static Cell text() { return {Kind::Text, 0.0}; }
    // A number, or an overflow where `value` is not finite.
    static Cell of(double value) { return {std::isfinite(value) ? Kind::Number : Kind::Overflow, value}; }
};

// The cells of a row that the rule reads, for one changed case: the base's
// value, the case's value, Δ and Δ %.
struct CASELIFT_API Row {
    Cell base, value, delta, percent;
};

// 1 when the value of `row` differs at `tolerance`, a ratio (0.01 for 1 %),
// and 0 when not: the count_expression below for one row, as the workbook's
// formulas give it when they are recalculated (numbers are compared as
// office suites compare them).
CASELIFT_API int count(const Row& row, double tolerance);

// References to the cells the rule reads: ranges of the same rows on one
// sheet (for a count) or the cells of one row (for the conditional format).
struct CASELIFT_API References {
    std::string base, value, delta, percent;
};

// A formula expression (no "=") whose value is the number of rows of
// `cells` whose value differs at the tolerance in the cell named
// `tolerance_name`. For the cells of one row it is 1 where the value differs
// and 0 where not. It is built of COUNTIFS, which Excel, LibreOffice and
// Gnumeric evaluate alike over a range: it passes over what its criteria do
// not take (a text for a numeric criterion, an error) and compares numbers
// as the suite does everywhere else; an overflow is counted as the cells
// that hold something other than a number.
CASELIFT_API std::string count_expression(const References& cells, std::string_view tolerance_name);

}  // namespace caselift::reports::differing

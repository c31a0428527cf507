// Arithmetic as office suites (Excel, LibreOffice) do it when they
// recalculate a workbook, so that results stored with formulas are the ones
// a recalculation gives.
#pragma once

#include "base/export.h"

namespace caselift::reports {

// Whether an office suite takes `a` and `b` for equal: the same number, or
// so close that their difference is below 2^-48 of each of them (which also
// keeps numbers of different signs, and a number and 0, apart), except that
// two different whole numbers that a double holds exactly (up to 2^53 - 1)
// are never equal.
CASELIFT_API bool office_equal(double a, double b);

// a - b as an office suite subtracts: 0 for two numbers of one sign that it
// takes for equal.
CASELIFT_API double office_difference(double a, double b);

// a >= b and a <= b as an office suite compares: also when it takes them
// for equal.
CASELIFT_API bool office_at_least(double a, double b);
CASELIFT_API bool office_at_most(double a, double b);

}  // namespace caselift::reports

/*
 * Both ordered comparisons and the subtraction rest on one tolerant equality test, so they agree
 * on which numbers count as equal.
 */
#include "reports/office_arithmetic.hpp"

#include <cmath>

namespace caselift::reports {

namespace {
// A whole number that a double holds exactly and apart from its neighbours.
bool representable_integer(double magnitude) { return magnitude <= 0x1p53 - 1.0 && magnitude == std::floor(magnitude); }
}  // namespace

bool office_equal(double a, double b) {
    if (a == b) return true;
    const double d = std::abs(a - b), x = std::abs(a), y = std::abs(b);
    // Without this, 2^50 and 2^50 + 1 would pass for equal: they differ by 1, below the tolerance
    // of about 4.
    if (representable_integer(d) && representable_integer(x) && representable_integer(y)) return false;
    return d < x * 0x1p-48 && d < y * 0x1p-48;
}

double office_difference(double a, double b) {
    if (((a < 0.0 && b < 0.0) || (a > 0.0 && b > 0.0)) && office_equal(a, b)) return 0.0;
    return a - b;
}

bool office_at_least(double a, double b) { return a > b || office_equal(a, b); }
bool office_at_most(double a, double b) { return a < b || office_equal(a, b); }

}  // namespace caselift::reports

// The rule of what differs, without a workbook. What it counts for each kind
// of change is tested through compare_cases; the formulas it renders are
// recalculated by LibreOffice and Gnumeric (check_comparison_workbook.py).

#include "reports/differing_rule.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "reports/office_arithmetic.hpp"

namespace {

using caselift::reports::office_difference;
using caselift::reports::differing::Cell;
using caselift::reports::differing::count;
using caselift::reports::differing::Row;

// The count formula adds up the rule's terms, and the conditional format
// takes a sum above 0: the two agree only when no row meets two terms. Every
// row the comparison can make: each of the two cases with no value, «нет» or
// a number, and Δ and Δ % as the comparison writes them (overflows among
// them).
TEST(DifferingRule, NoRowCountsTwice) {
    std::vector<Cell> entries = {Cell::empty(), Cell::text()};
    constexpr double kMax = std::numeric_limits<double>::max(), kLeast = std::numeric_limits<double>::denorm_min();
    for (const double v : {-kMax, -1.0, -0.01, -1e-9, 0.0, kLeast, 1e-9, 0.01, 0.0100001, 1.0, kMax})
        entries.push_back(Cell::of(v));
    for (const double tolerance : {0.0, 0.01, 2.0}) {
        for (const Cell& base : entries)
            for (const Cell& value : entries) {
                Row row{base, value, {}, {}};
                if (base.kind == Cell::Kind::Number && value.kind == Cell::Kind::Number) {
                    row.delta = Cell::of(office_difference(value.number, base.number));
                    if (base.number != 0.0) row.percent = Cell::of(row.delta.number / std::abs(base.number));
                }
                SCOPED_TRACE(testing::Message()
                             << "tolerance " << tolerance << ", base " << static_cast<int>(base.kind) << " "
                             << base.number << ", value " << static_cast<int>(value.kind) << " " << value.number);
                EXPECT_LE(count(row, tolerance), 1);
            }
    }
}

}  // namespace

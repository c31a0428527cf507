// The comparison of cases without a workbook: what compare_cases finds
// (runs under Wine too, as nothing is read back).

#include "reports/case_comparison.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comparison_fixture.hpp"

namespace {

using caselift::CaseSnapshot;
using caselift::StreamSnapshot;
using caselift::reports::CaseComparison;
using caselift::reports::compare_cases;
using caselift::reports::ComparisonOptions;
using namespace caselift::testing::comparison;

// A value differs when its relative change is at least the tolerance (also
// exactly at it), when it changed from 0, or when only one case gives it.
TEST(Comparison, WhatCountsAsDiffering) {
    // One base and case value for the same quantity, with the verdict expected at that tolerance
    // in percent.
    struct Case {
        std::string label;
        double tolerance;
        Value base, value;
        bool differs;
    };
    // From 100 to 100.99 is 0.99 %, under a tolerance of 1, while 101 meets it exactly. 0.4 to
    // 0.401 is exactly 0.25 % on paper, but neither number is exact in binary, so rounding must
    // not push it below the tolerance. The last rows use tolerance 0, leaving the near-zero rule
    // alone to decide. The pairs at 2^52 and 2^53 both change by 2^-52 of the base, and just the
    // whole-number exception makes the first one differ.
    const std::vector<Case> cases = {
        {"exactly the tolerance", 1.0, 100.0, 101.0, true},
        {"just below it", 1.0, 100.0, 100.99, false},
        {"exactly it, downwards", 1.0, 100.0, 99.0, true},
        {"a negative base", 1.0, -100.0, -101.0, true},
        {"a fraction of a percent", 0.25, 0.4, 0.401, true},
        {"no change at tolerance 0", 0.0, 5.0, 5.0, false},
        {"any change at tolerance 0", 0.0, 5.0, 5.000001, true},
        {"from 0", 50.0, 0.0, 1e-9, true},
        {"0 stays 0", 0.0, 0.0, 0.0, false},
        {"only the base gives it", 1.0, 3.0, std::nullopt, true},
        {"only the case gives it", 1.0, std::nullopt, 3.0, true},
        {"neither gives it", 1.0, std::nullopt, std::nullopt, false},
        // An office suite's subtraction: 0 below 2^-48 of both numbers,
        // except between whole numbers that a double holds exactly.
        {"1 and 1 + 2^-48", 0.0, 1.0, 1.0 + 0x1p-48, true},
        {"1 + 2^-48 and 1", 0.0, 1.0 + 0x1p-48, 1.0, true},
        {"2^52 and 2^52 + 1", 0.0, 0x1p52, 0x1p52 + 1.0, true},
        {"1e15 and 1e15 + 1", 0.0, 1e15, 1e15 + 1.0, true},
        {"1 and 1 + 2^-50", 0.0, 1.0, 1.0 + 0x1p-50, false},
        {"-1 and -(1 + 2^-50)", 0.0, -1.0, -(1.0 + 0x1p-50), false},
        {"2^53 and 2^53 + 2", 0.0, 0x1p53, 0x1p53 + 2.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The other five rows stay 1.0 on both sides, and there are no components or fractions, so
        // the count can only be 0 or 1.
        Properties base = all(1.0), value = all(1.0);
        base[0] = c.base;
        value[0] = c.value;
        const std::vector<CaseSnapshot> pair = {snapshot("a", "A", {}, {stream("S", base, {})}),
                                                snapshot("b", "B", {}, {stream("S", value, {})})};
        ComparisonOptions options;
        options.tolerance_percent = c.tolerance;
        const CaseComparison comparison = compare_cases(pair, options);
        // The first snapshot is the base, so cases[0] describes the second one.
        EXPECT_EQ(comparison.cases[0].values_differing, c.differs ? 1u : 0u);
        EXPECT_EQ(comparison.any_difference(), c.differs);
    }
}

TEST(Comparison, TheLargestChangesComeFirst) {
    std::vector<StreamSnapshot> base, changed;
    // The factors include two ties in magnitude: 0.5 with 1.5 (50 % down and up) and 1.3 twice. S2
    // keeps its value. S0 at +2 % and S7 at +1 % are the smallest changes and are not expected in
    // the list.
    const std::vector<double> factors = {1.02, 0.5, 1.0, 1.3, 0.9, 1.5, 1.3, 1.01};
    for (std::size_t i = 0; i < factors.size(); ++i) {
        base.push_back(stream("S" + std::to_string(i), all(100.0), {}));
        Properties p = all(100.0);
        // Row 1 alone changes, so each stream offers at most one entry to the list.
        p[1] = 100.0 * factors[i];
        changed.push_back(stream("S" + std::to_string(i), p, {}));
    }
    const CaseComparison comparison =
        compare_cases(std::vector<CaseSnapshot>{snapshot("a", "A", {}, base), snapshot("b", "B", {}, changed)});
    std::vector<std::string> order;
    for (const auto& change : comparison.cases[0].largest_changes) order.push_back(change.stream);
    // By magnitude, the earlier row first among equals; no unchanged value.
    EXPECT_EQ(order, (std::vector<std::string>{"S1", "S5", "S3", "S6", "S4"}));
    const auto& largest = comparison.cases[0].largest_changes.front();
    EXPECT_EQ(largest.parameter, kLabels[1]);
    EXPECT_EQ(largest.base, 100.0);
    EXPECT_EQ(largest.value, 50.0);
    // The relative change is a signed fraction of the base, (50 - 100) / 100, and not a percentage
    // as the tolerance is.
    EXPECT_EQ(largest.relative, -0.5);
}

// Names that come twice in a case are matched with the same rank elsewhere.
TEST(Comparison, NamesThatComeTwiceAreMatchedByRank) {
    // The first S equals the S of the other case. Matching by the last of the name instead would
    // compare 2.0 with 1.0 and report differing values. The second S and the second X have no
    // partner, so each is listed once as removed, and their values do not add to values_differing.
    const std::vector<CaseSnapshot> cases = {
        snapshot("a", "A", {"X", "X"}, {stream("S", all(1.0), {0.2, 0.8}), stream("S", all(2.0), {0.3, 0.7})}),
        snapshot("b", "B", {"X"}, {stream("S", all(1.0), {0.2})})};
    const CaseComparison comparison = compare_cases(cases);
    EXPECT_EQ(comparison.cases[0].streams_removed, std::vector<std::string>{"S"});
    EXPECT_EQ(comparison.cases[0].components_removed, std::vector<std::string>{"X"});
    EXPECT_EQ(comparison.cases[0].values_differing, 0u);
}

TEST(PercentDecimals, TwoOrAsManyAsTwoSignificantDigitsNeed) {
    // The argument is a fraction, the decimals are for its percentage. 0.0005 is 0.05 %, written
    // 0.050 with 3 decimals; 2e-9 is 0.0000002 %, which needs 8. 1e-15 would need 14 but is held
    // at 10, and 40.0 still gets the minimum of 2.
    const std::vector<std::pair<double, int>> cases = {{0.0, 2},      {0.5, 2},  {-0.0123, 2}, {0.001, 2}, {0.0005, 3},
                                                       {-0.00004, 4}, {2e-9, 8}, {1e-15, 10},  {40.0, 2}};
    for (const auto& [relative, decimals] : cases) {
        SCOPED_TRACE(relative);
        EXPECT_EQ(caselift::reports::percent_decimals(relative), decimals);
    }
}

}  // namespace

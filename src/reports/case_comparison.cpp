// The comparison of cases without a workbook: the rows of the table
// (reports/comparison_table.hpp) compared case by case, counted by the rule
// of what differs, and the largest changes and the overflows kept.
#include "reports/case_comparison.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/error.hpp"
#include "base/text.hpp"
#include "reports/case_comparison_style.hpp"
#include "reports/comparison_table.hpp"
#include "reports/differing_rule.hpp"

namespace caselift::reports {

namespace {

using differing::Cell;

// Keeps the change among the largest; `change` makes it (names and all) only
// when it is kept, which few of a case's changes are.
template <class MakeChange>
void keep_if_large(CaseDifferences& differences, double relative, MakeChange change) {
    auto& kept = differences.largest_changes;
    const double magnitude = std::abs(relative);
    if (kept.size() == kLargestChangesKept && std::abs(kept.back().relative) >= magnitude) return;
    auto at =
        std::find_if(kept.begin(), kept.end(), [&](const ValueChange& c) { return std::abs(c.relative) < magnitude; });
    kept.insert(at, change());
    if (kept.size() > kLargestChangesKept) kept.pop_back();
}

}  // namespace

double tolerance_ratio(const ComparisonOptions& options) {
    return options.tolerance_percent == 0.0 ? 0.0 : options.tolerance_percent / 100.0;
}

CaseComparison compare_cases(std::span<const CaseSnapshot> cases, const ComparisonOptions& options) {
    if (cases.size() < 2) throw Error("Для сравнения нужны базовый кейс и хотя бы один измененный");
    for (const CaseSnapshot& c : cases)
        if (c.pressure_unit != cases[0].pressure_unit)
            throw Error("Кейсы прочитаны в разных единицах давления: " + in_quotes(cases[0].pressure_unit) + " и " +
                        in_quotes(c.pressure_unit));
    if (!std::isfinite(options.tolerance_percent) || options.tolerance_percent < 0.0)
        throw Error("Допуск должен быть неотрицательным числом процентов");

    const ComparisonTable table(cases);
    const double tolerance = tolerance_ratio(options);
    CaseComparison comparison;
    comparison.cases.resize(cases.size() - 1);
    for (std::size_t k = 1; k < cases.size(); ++k) {
        CaseDifferences& d = comparison.cases[k - 1];
        d.streams_added = table.streams_added(k);
        d.streams_removed = table.streams_removed(k);
        d.components_added = table.components_added(k);
        d.components_removed = table.components_removed(k);
    }
    for (std::size_t s = 0; s < table.streams().size(); ++s)
        for (std::size_t p = 0; p < table.parameter_count(); ++p) {
            const Cell base = table.entry(0, s, p);
            for (std::size_t k = 1; k < cases.size(); ++k) {
                const differing::Row row = compared(base, table.entry(k, s, p));
                CaseDifferences& d = comparison.cases[k - 1];
                d.values_differing += static_cast<std::size_t>(differing::count(row, tolerance));
                const auto change = [&] {
                    return ValueChange{table.streams()[s], table.parameter(p), row.base.number, row.value.number,
                                       row.percent.number};
                };
                if (row.percent.kind == Cell::Kind::Overflow) d.overflowed.push_back(change());
                else if (row.percent.kind == Cell::Kind::Number && row.percent.number != 0.0)
                    keep_if_large(d, row.percent.number, change);
            }
        }
    return comparison;
}

int percent_decimals(double relative) {
    namespace style = comparison_style;
    const double percent = std::abs(relative) * 100.0;
    if (!(percent > 0.0) || !std::isfinite(percent)) return style::kPercentDecimals;
    const int first_digit = static_cast<int>(std::floor(std::log10(percent)));
    return std::clamp(1 - first_digit, style::kPercentDecimals, style::kMaxPercentDecimals);
}

std::string percent_text(double relative) {
    // The ratio with two decimals more, the point then moved two places:
    // exactly the percentage, rounded once.
    char text[400];
    const auto printed =
        std::to_chars(text, text + sizeof text, relative, std::chars_format::fixed, percent_decimals(relative) + 2);
    if (printed.ec != std::errc()) return "?";
    std::string digits(text, printed.ptr);
    const std::size_t point = digits.find('.');
    digits.erase(point, 1);
    digits.insert(point + 2, 1, '.');
    const std::size_t first = digits[0] == '-' ? 1 : 0;
    while (digits.size() > first + 1 && digits[first] == '0' && digits[first + 1] != '.') digits.erase(first, 1);
    return digits;
}

}  // namespace caselift::reports

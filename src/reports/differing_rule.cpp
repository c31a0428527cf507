#include "reports/differing_rule.hpp"

#include <array>

#include "reports/office_arithmetic.hpp"

namespace caselift::reports::differing {

namespace {

enum class Column { Base, Value, Delta, Percent };

// What a criterion asks of its cell. The numeric ones take numbers only.
enum class Test {
    Positive,              // above 0
    Negative,              // below 0
    NotPositive,           // 0 or below
    AtLeastTolerance,      // at least the tolerance
    AtMostMinusTolerance,  // at most minus the tolerance
    Empty,                 // no value at all
    NoNumber,              // a value that is no number: a text, or an overflow
};

struct Criterion {
    Column column;
    Test test;
};

// A term of the rule: all its criteria hold (one or two). COUNTIFS counts a
// term of criteria it has; NoNumber, which it has not, stands alone in its
// term and is counted as COUNTA less COUNT.
struct Term {
    std::array<Criterion, 2> criteria;
    std::size_t size = 2;
};

// The rule: a row differs when one of its terms holds. No two terms hold for
// one row (the sign, an empty cell or one that is no number tells them
// apart), so a sum of the terms counts each differing row once.
constexpr std::array<Term, 9> kTerms = {{
    // A relative change at least the tolerance, either way.
    {{{{Column::Percent, Test::Positive}, {Column::Percent, Test::AtLeastTolerance}}}},
    {{{{Column::Percent, Test::Negative}, {Column::Percent, Test::AtMostMinusTolerance}}}},
    // A relative change that overflowed (or a Δ, and with it the Δ %).
    {{{{Column::Percent, Test::NoNumber}, {}}}, 1},
    // No relative change (a base of 0) and a change.
    {{{{Column::Percent, Test::Empty}, {Column::Delta, Test::Positive}}}},
    {{{{Column::Percent, Test::Empty}, {Column::Delta, Test::Negative}}}},
    // A number in one case, no value in the other.
    {{{{Column::Base, Test::Empty}, {Column::Value, Test::Positive}}}},
    {{{{Column::Base, Test::Empty}, {Column::Value, Test::NotPositive}}}},
    {{{{Column::Value, Test::Empty}, {Column::Base, Test::Positive}}}},
    {{{{Column::Value, Test::Empty}, {Column::Base, Test::NotPositive}}}},
}};

const Cell& cell_of(const Row& row, Column column) {
    switch (column) {
    case Column::Base: return row.base;
    case Column::Value: return row.value;
    case Column::Delta: return row.delta;
    case Column::Percent: break;
    }
    return row.percent;
}

// As COUNTIFS tests a cell: a numeric criterion takes numbers only.
bool holds(const Criterion& criterion, const Row& row, double tolerance) {
    const Cell& cell = cell_of(row, criterion.column);
    if (criterion.test == Test::Empty) return cell.kind == Cell::Kind::Empty;
    if (criterion.test == Test::NoNumber) return cell.kind == Cell::Kind::Text || cell.kind == Cell::Kind::Overflow;
    if (cell.kind != Cell::Kind::Number) return false;
    const double x = cell.number;
    switch (criterion.test) {
    case Test::Positive: return x > 0.0;
    case Test::Negative: return x < 0.0;
    case Test::NotPositive: return x <= 0.0;
    case Test::AtLeastTolerance: return office_at_least(x, tolerance);
    case Test::AtMostMinusTolerance: return office_at_most(x, -tolerance);
    case Test::Empty:
    case Test::NoNumber: break;
    }
    return false;
}

const std::string& reference_of(const References& cells, Column column) {
    switch (column) {
    case Column::Base: return cells.base;
    case Column::Value: return cells.value;
    case Column::Delta: return cells.delta;
    case Column::Percent: break;
    }
    return cells.percent;
}

// The criterion as COUNTIFS takes it.
std::string criterion_text(Test test, std::string_view tolerance_name) {
    switch (test) {
    case Test::Positive: return "\">0\"";
    case Test::Negative: return "\"<0\"";
    case Test::NotPositive: return "\"<=0\"";
    case Test::AtLeastTolerance: return "\">=\"&" + std::string(tolerance_name);
    case Test::AtMostMinusTolerance: return "\"<=\"&-" + std::string(tolerance_name);
    case Test::Empty:
    case Test::NoNumber: break;
    }
    return "\"\"";
}

}  // namespace

int count(const Row& row, double tolerance) {
    int terms = 0;
    for (const Term& term : kTerms) {
        bool all = true;
        for (std::size_t i = 0; i < term.size; ++i) all = all && holds(term.criteria[i], row, tolerance);
        terms += all ? 1 : 0;
    }
    return terms;
}

std::string count_expression(const References& cells, std::string_view tolerance_name) {
    std::string out;
    for (const Term& term : kTerms) {
        if (!out.empty()) out += '+';
        const Criterion& first = term.criteria[0];
        if (first.test == Test::NoNumber) {
            const std::string& range = reference_of(cells, first.column);
            out += "COUNTA(" + range + ")-COUNT(" + range + ")";
            continue;
        }
        out += "COUNTIFS(";
        for (std::size_t i = 0; i < term.size; ++i) {
            if (i > 0) out += ',';
            out += reference_of(cells, term.criteria[i].column) + "," +
                   criterion_text(term.criteria[i].test, tolerance_name);
        }
        out += ')';
    }
    return out;
}

}  // namespace caselift::reports::differing

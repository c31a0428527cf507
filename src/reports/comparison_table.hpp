// The rows of a comparison of cases, without a workbook: the streams and
// components of all cases matched by name, what each case gives in each row,
// and Δ and Δ % of a changed case's value against the base's. compare_cases
// counts the differences from it and comparison_workbook lays it out, so the
// two read the same rows.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "reports/differing_rule.hpp"
#include "simulation/case_snapshot.hpp"
#include "simulation/labels.hpp"

namespace caselift::reports {

// Whether a row's stream or component is in every case, new against the
// base, or gone from some changed case.
enum class Presence { Everywhere, Added, Removed };

class ComparisonTable {
public:
    // The base first, then the changed cases; `cases` must outlive the table.
    explicit ComparisonTable(std::span<const CaseSnapshot> cases);

    // In the table's order: the base's, then those only later cases have, in
    // the order met. A name that comes twice in a case is matched with the
    // same rank of that name in another.
    const std::vector<std::string>& streams() const noexcept { return streams_.names; }
    const std::vector<std::string>& components() const noexcept { return components_.names; }

    // Each stream has a row per parameter: the properties, then the mass
    // fraction of each component.
    std::size_t parameter_count() const noexcept { return parameters_.size(); }
    // Its label: a property's in the cases' pressure unit, or «Массовая доля
    // NAME».
    const std::string& parameter(std::size_t p) const { return parameters_[p]; }
    bool is_fraction(std::size_t p) const noexcept { return p >= labels::kPropertyCount; }

    Presence presence(std::size_t stream, std::size_t parameter) const;

    // What case `c` (0, the base, and on) gives in a row: a text («нет»)
    // where it has no such stream or component, nothing where the simulator
    // gave no value, or the number.
    differing::Cell entry(std::size_t c, std::size_t stream, std::size_t parameter) const;

    // The streams (components) that changed case `k` (from 1) has and the
    // base has not, and those the base has and it has not, in the table's
    // order.
    std::vector<std::string> streams_added(std::size_t k) const { return added(streams_, k); }
    std::vector<std::string> streams_removed(std::size_t k) const { return removed(streams_, k); }
    std::vector<std::string> components_added(std::size_t k) const { return added(components_, k); }
    std::vector<std::string> components_removed(std::size_t k) const { return removed(components_, k); }

private:
    struct Matched {
        std::vector<std::string> names;
        std::vector<std::vector<std::size_t>> index;  // [case][item] -> position in that case, or kNone
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    template <class NamesOf>
    static Matched match(std::span<const CaseSnapshot> cases, NamesOf names_of);
    static Presence presence_of(const Matched& matched, std::size_t item);
    static std::vector<std::string> added(const Matched& matched, std::size_t k);
    static std::vector<std::string> removed(const Matched& matched, std::size_t k);

    std::span<const CaseSnapshot> cases_;
    Matched streams_;
    Matched components_;
    std::vector<std::string> parameters_;
};

// A changed case's row against the base's: both entries, Δ (the value less
// the base's) and Δ % (Δ over the base's magnitude) worked out as an office
// suite works them out when it recalculates. Δ is there only where both are
// numbers, Δ % only where there is a Δ and the base is not 0; either
// overflows where no double holds it.
differing::Row compared(const differing::Cell& base, const differing::Cell& value);

}  // namespace caselift::reports

/*
 * Lines up the streams and components of several cases so that one row means the same thing in
 * each of them. The constructor matches names across the cases and builds the parameter list,
 * properties first and then one fraction per matched component. presence and entry use those
 * indexes to tell where an item exists and what a case holds for it. The free function compared
 * then turns a base cell and a changed cell into a difference row.
 */
#include "reports/comparison_table.hpp"

#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "reports/office_arithmetic.hpp"
#include "reports/report_texts.hpp"
#include "simulation/labels.hpp"

namespace caselift::reports {

// The snapshot's fields are read here and nowhere else in the comparison's
// rows: the names of streams and components, the properties and fractions.

template <class NamesOf>
ComparisonTable::Matched ComparisonTable::match(std::span<const CaseSnapshot> cases, NamesOf names_of) {
    // Names may repeat within a case, so the n-th "A" of one case is matched to the n-th "A" of
    // another. With a base of A, A, B and a changed case of A, C, B the items are A, A, B, C; the
    // base's index is 0, 1, 2, kNone and the changed case's is 0, kNone, 2, 1.
    Matched matched;
    std::map<std::pair<std::string, std::size_t>, std::size_t> item_of;                 // (name, rank) -> item
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> found(cases.size());  // (item, position)
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::unordered_map<std::string_view, std::size_t> ranks;
        std::size_t position = 0;
        for (const std::string& name : names_of(cases[c])) {
            const std::size_t rank = ranks[name]++;
            // The current size of `names` is the next free item number, so a name must be appended
            // exactly when its key is new.
            auto [it, added] = item_of.try_emplace({name, rank}, matched.names.size());
            if (added) matched.names.push_back(name);
            found[c].emplace_back(it->second, position++);
        }
    }
    // Filled in a second pass because the number of items is known only once every case has been
    // walked.
    matched.index.assign(cases.size(), std::vector<std::size_t>(matched.names.size(), kNone));
    for (std::size_t c = 0; c < cases.size(); ++c)
        for (const auto& [item, position] : found[c]) matched.index[c][item] = position;
    return matched;
}

ComparisonTable::ComparisonTable(std::span<const CaseSnapshot> cases)
    : cases_(cases),
      streams_(match(cases,
                     [](const CaseSnapshot& snapshot) {
                         std::vector<std::string> names;
                         names.reserve(snapshot.streams.size());
                         for (const StreamSnapshot& s : snapshot.streams) names.push_back(s.name);
                         return names;
                     })),
      components_(match(
          cases, [](const CaseSnapshot& snapshot) -> const std::vector<std::string>& { return snapshot.components; })) {
    // The unit in the labels comes from the first case alone. Fractions must follow the
    // properties, because presence and entry subtract labels::kPropertyCount from a parameter to
    // get its component item.
    const auto properties = labels::property_labels(cases.empty() ? std::string_view() : cases[0].pressure_unit);
    parameters_.assign(properties.begin(), properties.end());
    for (const std::string& component : components_.names)
        parameters_.push_back(std::string(comparison::kFractionParameter) + component);
}

Presence ComparisonTable::presence_of(const Matched& matched, std::size_t item) {
    // Needs at least one case. The base is checked first, so an item found only in case 1 of two
    // changed cases is Added, although case 2 lacks it too.
    if (matched.index[0][item] == kNone) return Presence::Added;
    for (std::size_t c = 1; c < matched.index.size(); ++c)
        if (matched.index[c][item] == kNone) return Presence::Removed;
    return Presence::Everywhere;
}

Presence ComparisonTable::presence(std::size_t stream, std::size_t parameter) const {
    const Presence of_stream = presence_of(streams_, stream);
    if (of_stream != Presence::Everywhere || !is_fraction(parameter)) return of_stream;
    return presence_of(components_, parameter - labels::kPropertyCount);
}

differing::Cell ComparisonTable::entry(std::size_t c, std::size_t stream, std::size_t parameter) const {
    const std::size_t at = streams_.index[c][stream];
    // Text marks a stream or component that this case does not have; an empty cell marks one it
    // has but without a value.
    if (at == kNone) return differing::Cell::text();
    const StreamSnapshot& snapshot = cases_[c].streams[at];
    std::optional<double> value;
    if (!is_fraction(parameter)) {
        value = cases_[c].workbook_property(snapshot, parameter);
    } else {
        const std::size_t position = components_.index[c][parameter - labels::kPropertyCount];
        if (position == kNone) return differing::Cell::text();
        const auto fractions = cases_[c].mass_fractions(snapshot);
        // The fraction list may be shorter than the component list, in which case the value stays
        // empty.
        if (position < fractions.size()) value = fractions[position];
    }
    // A snapshot's values are finite; one that is not reaches the workbook,
    // which refuses it naming its cell.
    return value ? differing::Cell{differing::Cell::Kind::Number, *value} : differing::Cell::empty();
}

std::vector<std::string> ComparisonTable::added(const Matched& matched, std::size_t k) {
    std::vector<std::string> names;
    for (std::size_t item = 0; item < matched.names.size(); ++item)
        if (matched.index[0][item] == kNone && matched.index[k][item] != kNone) names.push_back(matched.names[item]);
    return names;
}

std::vector<std::string> ComparisonTable::removed(const Matched& matched, std::size_t k) {
    std::vector<std::string> names;
    for (std::size_t item = 0; item < matched.names.size(); ++item)
        if (matched.index[0][item] != kNone && matched.index[k][item] == kNone) names.push_back(matched.names[item]);
    return names;
}

differing::Row compared(const differing::Cell& base, const differing::Cell& value) {
    differing::Row row{base, value, {}, {}};
    if (base.kind != differing::Cell::Kind::Number || value.kind != differing::Cell::Kind::Number) return row;
    const double delta = office_difference(value.number, base.number);
    row.delta = differing::Cell::of(delta);
    // Dividing by the magnitude keeps the sign of the change: a delta of 10 on a base of -50 gives
    // 0.2, not -0.2. The result is a ratio, and a zero base leaves it unset.
    if (base.number != 0.0) row.percent = differing::Cell::of(delta / std::abs(base.number));
    return row;
}

}  // namespace caselift::reports

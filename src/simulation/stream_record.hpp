// What the case importer collects from a material stream, on its own so that
// the reports can lay the records out without the importer and its
// simulator objects.
#pragma once

#include <optional>
#include <string_view>

#include "base/ordered_map.hpp"

namespace caselift {

// One material stream's record: the six property values under their Russian
// labels (labels::property_labels, in that order; a value that could not be
// read is absent) and the composition map, component name -> mass fraction,
// in component order.
struct StreamRecord {
    OrderedMap<std::optional<double>> properties;
    OrderedMap<double> composition;

    // The value stored under `label`, or nullptr when the record has no such
    // label. (A present label may still hold an absent value.)
    const std::optional<double>* find(std::string_view label) const { return properties.find(label); }
};

// Stream name -> record, in MatStreamList order.
using StreamData = OrderedMap<StreamRecord>;

}  // namespace caselift

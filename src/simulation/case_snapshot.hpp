// A case read whole and once: what a comparison of cases needs of each, so
// that only one case is open in the simulator at a time.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "simulation/labels.hpp"

namespace caselift {

class Caselift;

// One material stream's values as the simulator gives them, unrounded; a
// value the simulator cannot give is absent, never 0.
struct StreamSnapshot {
    std::string name;
    // In the order of labels::property_labels, the pressure in the case's
    // pressure unit.
    std::array<std::optional<double>, labels::kPropertyCount> properties;
    // One per component of the case, in its order: absent past the end of
    // the stream's sequence, where an element is no number, and for every
    // component when the sequence cannot be read.
    std::vector<std::optional<double>> mass_fractions;
};

struct CaseSnapshot {
    std::string source;  // the case as its reader was asked for it: a path, or the word active
    std::string title;
    std::string property_package;
    std::string pressure_unit;
    std::vector<std::string> components;
    std::vector<StreamSnapshot> streams;  // in the simulator's order
};

// Reads every material stream of the connected case: its six properties (the
// pressure converted into the importer's pressure_unit) and its mass
// fractions, each stream's fraction sequence once. A failed stream lookup or
// property object read, and a simulator that has gone, fail the whole read
// with the simulator's own failure; a value that cannot be read is absent.
// `source` is left empty for the caller. `stream_read(n)` is called once the
// n-th stream has been read (n from 1), for a progress display; an empty
// function is never called.
CaseSnapshot read_case_snapshot(const Caselift& importer, const std::function<void(std::size_t)>& stream_read = {});

}  // namespace caselift

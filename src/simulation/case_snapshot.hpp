// A case read whole and once: every value a table of quantities names, for
// the reports that are built from a case already read (the comparison of
// cases, the material balance), so that only one case is open in the
// simulator at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/export.h"
#include "simulation/stream_quantities.hpp"

namespace caselift {

class Caselift;

// One material stream's values as the simulator gives them, unrounded, each
// in the unit its row asked for. A value the simulator cannot give (its
// empty value, a failed read, a member it does not have) is absent, never 0.
struct CASELIFT_API StreamSnapshot {
    std::string name;
    // One per row of the snapshot's quantities: the value of a StreamProperty
    // row; absent for the other rows.
    std::vector<std::optional<double>> values;
    // One per row: for a StreamArray row one value per component of the
    // case, in its order (absent past the end of the stream's sequence and
    // where an element is no number); empty for the other rows.
    std::vector<std::vector<std::optional<double>>> arrays;
    // Every number the simulator gave for this stream was its empty value
    // (and it gave at least one): the stream is not solved.
    bool unsolved = false;
};

// A component or an energy stream with its values, one per row of the
// snapshot's quantities (absent for rows of another source).
struct CASELIFT_API ElementSnapshot {
    std::string name;
    std::vector<std::optional<double>> values;
};

// A member the simulator did not give: its property object or its sequence
// could not be read. Listed once per row, with everything it left empty.
struct CASELIFT_API MissingMember {
    std::size_t row = 0;             // of the snapshot's quantities
    std::vector<std::string> where;  // the streams, components or energy streams, in order
    std::string failure;             // the simulator's text, the first time
};

struct CASELIFT_API CaseSnapshot {
    std::string source;  // the case as its reader was asked for it: a path, or the word active
    std::string title;
    std::string property_package;
    std::string pressure_unit;  // of the stream data workbook's pressure (workbook_property)
    std::vector<std::string> components;
    std::vector<StreamSnapshot> streams;  // in the simulator's order
    // The rows read; the texts they view are the table's (or its caller's).
    std::vector<StreamQuantity> quantities;
    // One per component when a ComponentProperty row was read, else empty.
    std::vector<ElementSnapshot> component_values;
    // One per energy stream of the case, in its order.
    std::vector<ElementSnapshot> energy_streams;
    // In the order of the rows.
    std::vector<MissingMember> missing;

    // The position of the row `key` among `quantities`, or nothing.
    std::optional<std::size_t> row(std::string_view key) const noexcept;
    // The stream's value of the stream data workbook's property p (in the
    // order of labels::property_labels), the pressure converted into
    // pressure_unit; absent when the snapshot did not read it.
    std::optional<double> workbook_property(const StreamSnapshot& stream, std::size_t p) const;
    // The stream's mass fractions, one per component; empty when the
    // snapshot did not read them.
    std::span<const std::optional<double>> mass_fractions(const StreamSnapshot& stream) const;
    // The names of the streams that are not solved, in order.
    std::vector<std::string> unsolved_streams() const;
};

// What a property object that cannot be read means.
enum class PropertyObjectFailure : unsigned char {
    Missing,    // the member is missing for that stream: its values are absent and it is listed in `missing`
    FailsRead,  // the read fails with the simulator's own failure
};

// THE reading function: every row of `quantities` for the connected case,
// each value read once: per material stream one Item, per StreamProperty row
// one property object and one GetValue, per StreamArray row one read; per
// component (when a ComponentProperty row is asked for) one property object
// and one GetValue per such row, after one pass over Components; per energy
// stream (when an EnergyStreamProperty row is asked for) one Item, one
// property object and one GetValue per such row. The simulator's empty value
// is absent. A failed stream lookup and a simulator that has gone fail the
// whole read with the simulator's own failure; a sequence that cannot be read
// is a missing member; a property object that cannot be read is one too, or
// fails the read, as `on_property_failure` says. `source` is left empty for
// the caller. `streams_read`, when given, is told (done, total) before the
// first material stream and after each one, for a display of progress.
using StreamsRead = std::function<void(std::size_t done, std::size_t total)>;
CASELIFT_API CaseSnapshot read_case_snapshot(const Caselift& importer,
                                             std::span<const StreamQuantity> quantities = stream_quantities(),
                                             PropertyObjectFailure on_property_failure = PropertyObjectFailure::Missing,
                                             const StreamsRead& streams_read = {});

}  // namespace caselift

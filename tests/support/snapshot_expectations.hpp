// What a snapshot of every quantity must hold for a case file read through
// the stand-in, worked out from the file itself: the same check on Linux and
// through both COM servers under Wine.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simulation/case_snapshot.hpp"

namespace caselift::testing {

// The case file's number for a field; absent for null, a missing field, a
// stream that is not solved and the simulator's empty value.
inline std::optional<double> expected_number(const nlohmann::json& element, const std::string& field) {
    if (element.value("solved", true) == false) return std::nullopt;
    const auto it = element.find(field);
    if (it == element.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (v == -32767.0 || v == -32768.0) return std::nullopt;
    return v;
}

// The row of the snapshot's quantities that a case file field feeds: the
// row keys of the table are the stand-in's field names, but for the
// component's and the energy stream's own members.
inline std::string field_of(const StreamQuantity& row) {
    if (row.source == MemberSource::ComponentProperty) return "molecular_weight";
    if (row.source == MemberSource::EnergyStreamProperty) return "heat_flow";
    return std::string(row.key);
}

inline void expect_snapshot_of_case_file(const CaseSnapshot& snapshot, const nlohmann::json& file) {
    const auto& streams = file.at("material_streams");
    ASSERT_EQ(snapshot.streams.size(), streams.size());
    const std::size_t components = file.at("components").size();
    for (std::size_t s = 0; s < streams.size(); ++s) {
        const auto& expected = streams[s];
        const StreamSnapshot& read = snapshot.streams[s];
        SCOPED_TRACE(read.name);
        EXPECT_EQ(read.name, expected.at("name").get<std::string>());
        EXPECT_EQ(read.unsolved, expected.value("solved", true) == false);
        for (std::size_t r = 0; r < snapshot.quantities.size(); ++r) {
            const StreamQuantity& row = snapshot.quantities[r];
            SCOPED_TRACE(std::string(row.key));
            if (row.source == MemberSource::StreamProperty) {
                EXPECT_EQ(read.values[r], expected_number(expected, field_of(row)));
            } else if (row.source == MemberSource::StreamArray) {
                std::vector<std::optional<double>> want(components);
                const auto it = expected.find(field_of(row));
                const bool solved = expected.value("solved", true);
                for (std::size_t i = 0; solved && it != expected.end() && i < it->size() && i < components; ++i)
                    if ((*it)[i].is_number()) want[i] = (*it)[i].get<double>();
                EXPECT_EQ(read.arrays[r], want);
            }
        }
    }
    const auto& comps = file.at("components");
    const auto& energy = file.value("energy_streams", nlohmann::json::array());
    ASSERT_EQ(snapshot.energy_streams.size(), energy.size());
    for (std::size_t r = 0; r < snapshot.quantities.size(); ++r) {
        const StreamQuantity& row = snapshot.quantities[r];
        if (row.source == MemberSource::ComponentProperty) {
            ASSERT_EQ(snapshot.component_values.size(), comps.size());
            for (std::size_t c = 0; c < comps.size(); ++c)
                EXPECT_EQ(snapshot.component_values[c].values[r],
                          comps[c].is_object() ? expected_number(comps[c], field_of(row)) : std::nullopt)
                    << snapshot.components[c];
        } else if (row.source == MemberSource::EnergyStreamProperty) {
            for (std::size_t e = 0; e < energy.size(); ++e)
                EXPECT_EQ(snapshot.energy_streams[e].values[r],
                          energy[e].is_object() ? expected_number(energy[e], field_of(row)) : std::nullopt)
                    << snapshot.energy_streams[e].name;
        }
    }
}

}  // namespace caselift::testing

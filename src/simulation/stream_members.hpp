// The simulator's members behind a material stream's values: one property
// object per label of labels::property_labels, read in a fixed unit, and the
// sequence of mass fractions. The one table of them, for every reader.
#pragma once

#include <array>
#include <string_view>

#include "simulation/labels.hpp"

namespace caselift::stream_members {

// The property object's member and the unit its GetValue is asked for. The
// pressure is read in kPa and converted into the unit the user chose.
struct PropertySource {
    std::string_view member;
    std::string_view unit;
};
inline constexpr std::array<PropertySource, labels::kPropertyCount> kPropertySources = {{
    {"MassFlow", "kg/h"},
    {"MolarFlow", "kgmole/h"},
    {"ActualVolumeFlow", "m3/h"},
    {"Temperature", "C"},
    {"Pressure", "kPa"},
    {"MassDensity", "kg/m3"},
}};

// Numbers indexed from 0 in component order; may be shorter than the list.
inline constexpr std::string_view kMassFractions = "ComponentMassFractionValue";

}  // namespace caselift::stream_members

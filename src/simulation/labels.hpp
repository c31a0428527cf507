// The Russian labels of the stream data workbook's properties, in their
// fixed order, and the pressure units with their conversion factors from
// kilopascal. The labels themselves are rows of the one table of quantities
// (stream_quantities.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "simulation/stream_quantities.hpp"

namespace caselift::labels {

inline constexpr std::string_view kMassFlow = kStreamQuantities[0].label;
inline constexpr std::string_view kMolarFlow = kStreamQuantities[1].label;
inline constexpr std::string_view kActualVolumeFlow = kStreamQuantities[2].label;
inline constexpr std::string_view kTemperature = kStreamQuantities[3].label;
inline constexpr std::string_view kPressurePrefix = "Давление, ";
inline constexpr std::string_view kMassDensity = kStreamQuantities[5].label;
inline constexpr std::string_view kComposition = kStreamQuantities[kMassFractionsRow].label;

// "Давление, " followed by the unit identifier exactly as given.
inline std::string pressure(std::string_view unit) {
    std::string s{kPressurePrefix};
    s += unit;
    return s;
}

// The six property labels of a stream record, in their fixed order, with
// pressures in `pressure_unit` (shown as given): the one list that the
// importer fills and the workbooks show.
inline constexpr std::size_t kPropertyCount = kWorkbookPropertyCount;
inline constexpr std::size_t kPressureIndex = kPressureRow;
inline std::array<std::string, kPropertyCount> property_labels(std::string_view pressure_unit) {
    std::array<std::string, kPropertyCount> out;
    for (std::size_t i = 0; i < kPropertyCount; ++i)
        out[i] = i == kPressureIndex ? pressure(pressure_unit) : std::string(kStreamQuantities[i].label);
    return out;
}

// The four pressure unit identifiers, in the order the window offers them.
inline constexpr std::array<std::string_view, 4> kPressureUnits = {"kPa", "bar", "kg/cm2", "kg/cm2_g"};
inline constexpr std::string_view kDefaultPressureUnit = "kPa";

// Kilogram-force per square centimetre in one kilopascal.
inline constexpr double kKgfPerCm2PerKpa = 0.010197;
// The standard atmosphere: the zero of the gauge unit "kg/cm2_g".
inline constexpr double kStandardAtmosphereKpa = 101.325;

// A pressure given in kilopascal (absolute), expressed in `unit`. Identifiers
// match exactly, letter case included; any other text is no unit of the
// program and leaves the value in kilopascal. Not rounded.
inline double pressure_from_kpa(double kpa, std::string_view unit) noexcept {
    if (unit == "kPa") return kpa;
    if (unit == "bar") return kpa * 0.01;
    if (unit == "kg/cm2") return kpa * kKgfPerCm2PerKpa;
    if (unit == "kg/cm2_g") return (kpa - kStandardAtmosphereKpa) * kKgfPerCm2PerKpa;
    return kpa;
}

}  // namespace caselift::labels

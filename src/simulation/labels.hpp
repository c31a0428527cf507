// The Russian labels of the stream properties, in their fixed order, and the
// pressure units with their conversion factors from kilopascal. The one home
// of these texts.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace caselift::labels {

inline constexpr std::string_view kMassFlow = "Массовый расход, кг/ч";
inline constexpr std::string_view kMolarFlow = "Молярный расход, кгмоль/ч";
inline constexpr std::string_view kActualVolumeFlow = "Фактический объемный расход, м3/ч";
inline constexpr std::string_view kTemperature = "Температура, °C";
inline constexpr std::string_view kPressurePrefix = "Давление, ";
inline constexpr std::string_view kMassDensity = "Плотность массы, кг/м3";
inline constexpr std::string_view kComposition = "Состав, массовые доли";

// "Давление, " followed by the unit identifier exactly as given.
inline std::string pressure(std::string_view unit) {
    std::string s{kPressurePrefix};
    s += unit;
    return s;
}

// The six property labels of a stream record, in their fixed order, with
// pressures in `pressure_unit` (shown as given): the one list that the
// importer fills and the workbooks show.
inline constexpr std::size_t kPropertyCount = 6;
inline constexpr std::size_t kPressureIndex = 4;
inline std::array<std::string, kPropertyCount> property_labels(std::string_view pressure_unit) {
    return {std::string(kMassFlow),    std::string(kMolarFlow), std::string(kActualVolumeFlow),
            std::string(kTemperature), pressure(pressure_unit), std::string(kMassDensity)};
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

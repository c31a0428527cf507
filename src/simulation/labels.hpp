// The Russian labels of the stream properties, in their fixed order, and the
// pressure units with their conversion factors from kilopascal. The one home
// of these texts.
#pragma once

#include <array>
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

// The four pressure unit identifiers, in the order the window offers them.
inline constexpr std::array<std::string_view, 4> kPressureUnits = {"kPa", "bar", "kg/cm2", "kg/cm2_g"};
inline constexpr std::string_view kDefaultPressureUnit = "kPa";

} // namespace caselift::labels

// The units a report shows a quantity in: one table of (quantity, unit
// identifier, Russian label, factor, offset), the one home of these
// conversions. Values are read from the simulator in each quantity's
// reference unit (the first of its units here) and converted by the program.
//
// Gas volumes at reference conditions are units of the molar flow: the
// molar flow times the molar volume of an ideal gas at those conditions.
// Their labels always name the conditions, since a volume at 20 °C and one at
// 0 °C differ by 7 % and look alike.
//
// The pressure units of the stream data workbook (labels.hpp) are a table of
// their own, with their own identifiers and factors; this one does not
// replace it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/export.h"

namespace caselift::units {

enum class Quantity : std::uint8_t {
    Fraction,  // a share of a whole: vapour fraction, mass and molar fractions
    MassFlow,
    MolarFlow,
    VolumeFlow,
    Temperature,
    Pressure,
    MassDensity,
    MolarMass,
    MassEnthalpy,
    MolarEnthalpy,
    HeatFlow,
    MassHeatCapacity,
    Viscosity,
    ThermalConductivity,
};

// How a template or a table names a quantity: "mass_flow", ...
CASELIFT_API std::string_view quantity_name(Quantity q) noexcept;
CASELIFT_API std::optional<Quantity> quantity_from_name(std::string_view name) noexcept;

struct CASELIFT_API Unit {
    Quantity quantity;
    std::string_view id;     // "t/h": how a template names the unit (exact spelling)
    std::string_view label;  // "т/ч": how a report shows it
    double factor;           // value = value in the reference unit × factor + offset
    double offset;
    std::string_view conditions;  // a gas volume's reference conditions, as its label names them; else empty

    double from_reference(double value) const noexcept { return value * factor + offset; }
};

// Every unit, grouped by quantity in the order of Quantity, the reference
// unit of each first.
CASELIFT_API std::span<const Unit> unit_table() noexcept;
// The units of `q`, its reference unit first.
CASELIFT_API std::span<const Unit> units_of(Quantity q) noexcept;
CASELIFT_API const Unit& reference_unit(Quantity q) noexcept;
// The unit `id` of `q`, or nullptr.
CASELIFT_API const Unit* find_unit(Quantity q, std::string_view id) noexcept;

// The conditions gas volumes are given at: the pressure of the standard
// atmosphere and the molar gas constant, in kPa and kJ/(kmol·K).
inline constexpr double kReferencePressureKpa = 101.325;
inline constexpr double kGasConstant = 8.314462618;
inline constexpr double kZeroCelsiusKelvin = 273.15;
// The volume of one kilomole of an ideal gas at `celsius` and 101.325 kPa, m³.
constexpr double molar_volume(double celsius) noexcept {
    return kGasConstant * (celsius + kZeroCelsiusKelvin) / kReferencePressureKpa;
}

}  // namespace caselift::units

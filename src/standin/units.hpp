// Units of the stand-in simulator's stream properties.
//
// A case file holds every value in the unit the program asks for (kg/h,
// kgmole/h, m3/h, C, kPa, kg/m3, kJ/kg, ...; "" for a fraction and a
// molecular weight); GetValue converts within the quantity.
#pragma once

#include <optional>
#include <string_view>

#include "base/export.h"

namespace caselift::standin {

enum class Quantity {
    MassFlow,
    MolarFlow,
    VolumeFlow,
    Temperature,
    Pressure,
    MassDensity,
    Fraction,
    MolecularWeight,
    MassEnthalpy,
    MolarEnthalpy,
    HeatFlow,
    MassHeatCapacity,
    Viscosity,
    ThermalConductivity,
};

// The unit in which a case file holds values of `q`.
CASELIFT_STANDIN_API std::string_view stored_unit(Quantity q) noexcept;

// `stored` (in stored_unit(q)) expressed in `unit`, or nothing when `unit`
// is not a unit of this quantity. Unit strings match exactly: "MPa" and
// "mPa" are different units. The stored unit itself gives `stored` unchanged.
CASELIFT_STANDIN_API std::optional<double> convert(Quantity q, double stored, std::string_view unit) noexcept;

}  // namespace caselift::standin

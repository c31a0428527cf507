/*
 * Answers unit lookups from one constant table, whose rows each carry a scale and an offset from
 * the quantity's reference unit. The lookups lean on the order of the rows: units_of cuts out a
 * quantity's contiguous run, reference_unit takes the first row of it, and find_unit searches it
 * by id. Quantity names sit in a second table, indexed by the enumerator's value. Both tables are
 * constants, so the spans, references and pointers handed out stay valid for the whole run.
 */
#include "simulation/units.hpp"

#include <array>
#include <cstddef>
#include <iterator>

namespace caselift::units {

namespace {

constexpr std::string_view kQuantityNames[] = {
    "fraction",  "mass_flow",          "molar_flow", "volume_flow",          "temperature",
    "pressure",  "mass_density",       "molar_mass", "mass_enthalpy",        "molar_enthalpy",
    "heat_flow", "mass_heat_capacity", "viscosity",  "thermal_conductivity",
};
// Checks the count, not the order: each name must stand at its enumerator's position, and
// ThermalConductivity must stay the last enumerator.
static_assert(std::size(kQuantityNames) == static_cast<std::size_t>(Quantity::ThermalConductivity) + 1);

// Kilopascals are divided by this, so 98.0665 kPa gives 1 kg/cm2. The offset of the gauge row is
// divided by it too, because an offset is added after scaling, in the target unit.
constexpr double kKgfPerCm2Kpa = 98.0665;  // one kilogram-force per square centimetre
// Kilojoules in one kilocalorie: 4.1868e6 kJ/h is 1 Gcal/h.
constexpr double kKilocalorieKj = 4.1868;  // the international table calorie
constexpr double kHoursPerDay = 24.0;

// Factors from kgmole/h to m³/h of gas at each temperature. The daily rows multiply them by 24,
// then divide by 1e3 or 1e6 for thousands or millions of cubic metres.
constexpr double kV20 = molar_volume(20.0);
constexpr double kV0 = molar_volume(0.0);
constexpr double kV15 = molar_volume(15.0);

using Q = Quantity;

// Grouped by quantity, in the order of Quantity, the reference unit first.
constexpr Unit kUnits[] = {
    {Q::Fraction, "fraction", "доли", 1.0, 0.0, {}},
    {Q::Fraction, "%", "%", 100.0, 0.0, {}},

    {Q::MassFlow, "kg/h", "кг/ч", 1.0, 0.0, {}},
    {Q::MassFlow, "t/h", "т/ч", 1e-3, 0.0, {}},
    {Q::MassFlow, "kg/s", "кг/с", 1.0 / 3600.0, 0.0, {}},

    {Q::MolarFlow, "kgmole/h", "кгмоль/ч", 1.0, 0.0, {}},
    {Q::MolarFlow, "m3/h@20C", "ст. м³/ч (20 °C, 101,325 кПа)", kV20, 0.0, "20 °C, 101,325 кПа"},
    {Q::MolarFlow, "km3/d@20C", "тыс. ст. м³/сут (20 °C, 101,325 кПа)", kV20* kHoursPerDay / 1e3, 0.0,
     "20 °C, 101,325 кПа"},
    {Q::MolarFlow, "Mm3/d@20C", "млн ст. м³/сут (20 °C, 101,325 кПа)", kV20* kHoursPerDay / 1e6, 0.0,
     "20 °C, 101,325 кПа"},
    {Q::MolarFlow, "m3/h@0C", "нм³/ч (0 °C, 101,325 кПа)", kV0, 0.0, "0 °C, 101,325 кПа"},
    {Q::MolarFlow, "km3/d@0C", "тыс. нм³/сут (0 °C, 101,325 кПа)", kV0* kHoursPerDay / 1e3, 0.0, "0 °C, 101,325 кПа"},
    {Q::MolarFlow, "Mm3/d@0C", "млн нм³/сут (0 °C, 101,325 кПа)", kV0* kHoursPerDay / 1e6, 0.0, "0 °C, 101,325 кПа"},
    {Q::MolarFlow, "m3/h@15C", "ст. м³/ч (15 °C, 101,325 кПа)", kV15, 0.0, "15 °C, 101,325 кПа"},
    {Q::MolarFlow, "km3/d@15C", "тыс. ст. м³/сут (15 °C, 101,325 кПа)", kV15* kHoursPerDay / 1e3, 0.0,
     "15 °C, 101,325 кПа"},
    {Q::MolarFlow, "Mm3/d@15C", "млн ст. м³/сут (15 °C, 101,325 кПа)", kV15* kHoursPerDay / 1e6, 0.0,
     "15 °C, 101,325 кПа"},

    {Q::VolumeFlow, "m3/h", "м³/ч", 1.0, 0.0, {}},

    {Q::Temperature, "C", "°C", 1.0, 0.0, {}},
    {Q::Temperature, "K", "К", 1.0, kZeroCelsiusKelvin, {}},

    {Q::Pressure, "kPa", "кПа", 1.0, 0.0, {}},
    {Q::Pressure, "MPa", "МПа", 1e-3, 0.0, {}},
    {Q::Pressure, "bar", "бар", 1e-2, 0.0, {}},
    {Q::Pressure, "kg/cm2", "кгс/см² (абс.)", 1.0 / kKgfPerCm2Kpa, 0.0, {}},
    {Q::Pressure, "kg/cm2_g", "кгс/см² (изб.)", 1.0 / kKgfPerCm2Kpa, -kReferencePressureKpa / kKgfPerCm2Kpa, {}},

    {Q::MassDensity, "kg/m3", "кг/м³", 1.0, 0.0, {}},

    {Q::MolarMass, "kg/kgmole", "кг/кмоль", 1.0, 0.0, {}},

    {Q::MassEnthalpy, "kJ/kg", "кДж/кг", 1.0, 0.0, {}},
    {Q::MassEnthalpy, "kcal/kg", "ккал/кг", 1.0 / kKilocalorieKj, 0.0, {}},

    {Q::MolarEnthalpy, "kJ/kgmole", "кДж/кмоль", 1.0, 0.0, {}},
    {Q::MolarEnthalpy, "kcal/kgmole", "ккал/кмоль", 1.0 / kKilocalorieKj, 0.0, {}},

    {Q::HeatFlow, "kJ/h", "кДж/ч", 1.0, 0.0, {}},
    {Q::HeatFlow, "kW", "кВт", 1.0 / 3600.0, 0.0, {}},
    {Q::HeatFlow, "MW", "МВт", 1.0 / 3.6e6, 0.0, {}},
    {Q::HeatFlow, "Gcal/h", "Гкал/ч", 1.0 / (kKilocalorieKj * 1e6), 0.0, {}},

    {Q::MassHeatCapacity, "kJ/kg-C", "кДж/(кг·°C)", 1.0, 0.0, {}},

    {Q::Viscosity, "cP", "сП", 1.0, 0.0, {}},
    {Q::Viscosity, "mPa-s", "мПа·с", 1.0, 0.0, {}},

    {Q::ThermalConductivity, "W/m-K", "Вт/(м·К)", 1.0, 0.0, {}},
};

// From row to row the quantity's number may stay or rise by one. After 2, a 1 would reopen an
// earlier group, whose later rows units_of would miss, and a 4 would skip a quantity.
constexpr bool grouped_in_order() {
    std::size_t previous = 0;
    for (const Unit& u : kUnits) {
        const auto q = static_cast<std::size_t>(u.quantity);
        if (q < previous || q > previous + 1) return false;
        previous = q;
    }
    // Catches a table that stops before the last quantity.
    return previous == static_cast<std::size_t>(Quantity::ThermalConductivity);
}
static_assert(grouped_in_order(), "every quantity has units, grouped in the order of Quantity");

}  // namespace

// `q` must be a declared enumerator, as the index is not checked.
std::string_view quantity_name(Quantity q) noexcept { return kQuantityNames[static_cast<std::size_t>(q)]; }

// Names match exactly, letter case included.
std::optional<Quantity> quantity_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < std::size(kQuantityNames); ++i)
        if (kQuantityNames[i] == name) return static_cast<Quantity>(i);
    return std::nullopt;
}

std::span<const Unit> unit_table() noexcept { return kUnits; }

// Two scans find the run: for MassFlow, `first` stops at 2 and `end` at 5, giving three rows.
std::span<const Unit> units_of(Quantity q) noexcept {
    const std::span<const Unit> all(kUnits);
    std::size_t first = 0;
    while (first < all.size() && all[first].quantity != q) ++first;
    std::size_t end = first;
    while (end < all.size() && all[end].quantity == q) ++end;
    return all.subspan(first, end - first);
}

// front() needs a non-empty run, so a new quantity must bring at least its reference row.
const Unit& reference_unit(Quantity q) noexcept { return units_of(q).front(); }

// An id known only under another quantity is not found: "kg/h" with MolarFlow gives nullptr.
const Unit* find_unit(Quantity q, std::string_view id) noexcept {
    for (const Unit& u : units_of(q))
        if (u.id == id) return &u;
    return nullptr;
}

}  // namespace caselift::units

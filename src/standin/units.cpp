/*
 * Converts a stream value from its stored unit to a requested one through a fixed table per
 * quantity. units_of picks the table, whose first entry is the stored unit; convert returns that
 * unit's value as it is, and otherwise searches the remaining entries and applies scale and
 * offset. An unknown unit gives an empty result, not an error.
 */
#include "standin/units.hpp"

#include <span>

namespace caselift::standin {

namespace {

// value in unit = stored * scale + offset
struct Unit {
    std::string_view name;
    double scale;
    // Added after scaling, so it is expressed in the target unit; only temperatures need one.
    double offset;
};

constexpr double kPound = 0.45359237;                      // kg
constexpr double kPsi = 6.894757293168361;                 // kPa
constexpr double kAtmosphere = 101.325;                    // kPa
constexpr double kPoundPerCubicFoot = 16.01846337396014;   // kg/m3
constexpr double kKilocalorie = 4.1868;                    // kJ
constexpr double kBtu = 1.05505585262;                     // kJ
constexpr double kBtuPerHourFootFahrenheit = 1.730734666;  // W/(m·K)

// The first unit of each table is the stored one.
constexpr Unit kMassFlow[] = {
    {"kg/h", 1.0, 0.0},
    {"kg/s", 1.0 / 3600.0, 0.0},
    {"t/h", 1.0 / 1000.0, 0.0},
    {"lb/h", 1.0 / kPound, 0.0},
};
// The pound factor serves moles too, as one lbmole is 0.45359237 kgmole.
constexpr Unit kMolarFlow[] = {
    {"kgmole/h", 1.0, 0.0},          {"kmol/h", 1.0, 0.0},
    {"kgmole/s", 1.0 / 3600.0, 0.0}, {"kmol/s", 1.0 / 3600.0, 0.0},
    {"lbmole/h", 1.0 / kPound, 0.0},
};
constexpr Unit kVolumeFlow[] = {
    {"m3/h", 1.0, 0.0},
    {"m3/s", 1.0 / 3600.0, 0.0},
    {"l/min", 1000.0 / 60.0, 0.0},
    {"l/h", 1000.0, 0.0},
};
// 100 C becomes 100 * 1.8 + 32 = 212 F.
constexpr Unit kTemperature[] = {
    {"C", 1.0, 0.0},
    {"K", 1.0, 273.15},
    {"F", 1.8, 32.0},
    {"R", 1.8, 491.67},
};
constexpr Unit kPressure[] = {
    {"kPa", 1.0, 0.0},
    {"Pa", 1000.0, 0.0},
    {"bar", 0.01, 0.0},
    {"MPa", 0.001, 0.0},
    {"atm", 1.0 / kAtmosphere, 0.0},
    {"psia", 1.0 / kPsi, 0.0},
};
constexpr Unit kMassDensity[] = {
    {"kg/m3", 1.0, 0.0},
    {"g/cm3", 0.001, 0.0},
    {"lb/ft3", 1.0 / kPoundPerCubicFoot, 0.0},
};

constexpr Unit kFraction[] = {{"", 1.0, 0.0}};
constexpr Unit kMolecularWeight[] = {{"", 1.0, 0.0}, {"kg/kgmole", 1.0, 0.0}, {"g/mol", 1.0, 0.0}};
// Btu/lb changes both energy and mass: 2.326 kJ/kg * 0.45359237 / 1.05505585262 is about 1 Btu/lb.
constexpr Unit kMassEnthalpy[] = {
    {"kJ/kg", 1.0, 0.0},
    {"J/kg", 1000.0, 0.0},
    {"kcal/kg", 1.0 / kKilocalorie, 0.0},
    {"Btu/lb", kPound / kBtu, 0.0},
};
constexpr Unit kMolarEnthalpy[] = {
    {"kJ/kgmole", 1.0, 0.0},
    {"kJ/kmol", 1.0, 0.0},
    {"kcal/kgmole", 1.0 / kKilocalorie, 0.0},
};
// 3600 kJ/h is 1 kW, hence 1000 W by way of 1 / 3.6.
constexpr Unit kHeatFlow[] = {
    {"kJ/h", 1.0, 0.0},    {"kW", 1.0 / 3600.0, 0.0},           {"MW", 1.0 / 3.6e6, 0.0},
    {"W", 1.0 / 3.6, 0.0}, {"kcal/h", 1.0 / kKilocalorie, 0.0}, {"Btu/hr", 1.0 / kBtu, 0.0},
};
// These are per degree of difference, so C and K agree and no offset applies. The kilocalorie
// factor fits Btu/lb-F because 1 Btu/lb-F equals 4.1868 kJ/kg-K.
constexpr Unit kMassHeatCapacity[] = {
    {"kJ/kg-C", 1.0, 0.0},
    {"kJ/kg-K", 1.0, 0.0},
    {"Btu/lb-F", 1.0 / kKilocalorie, 0.0},
};
constexpr Unit kViscosity[] = {
    {"cP", 1.0, 0.0},
    {"mPa-s", 1.0, 0.0},
    {"Pa-s", 0.001, 0.0},
};
constexpr Unit kThermalConductivity[] = {
    {"W/m-K", 1.0, 0.0},
    {"Btu/hr-ft-F", 1.0 / kBtuPerHourFootFahrenheit, 0.0},
};

// The spans point at static tables and stay valid. A new Quantity needs its case here: both
// callers take front() of the result, which an empty span does not have.
std::span<const Unit> units_of(Quantity q) noexcept {
    switch (q) {
    case Quantity::MassFlow: return kMassFlow;
    case Quantity::MolarFlow: return kMolarFlow;
    case Quantity::VolumeFlow: return kVolumeFlow;
    case Quantity::Temperature: return kTemperature;
    case Quantity::Pressure: return kPressure;
    case Quantity::MassDensity: return kMassDensity;
    case Quantity::Fraction: return kFraction;
    case Quantity::MolecularWeight: return kMolecularWeight;
    case Quantity::MassEnthalpy: return kMassEnthalpy;
    case Quantity::MolarEnthalpy: return kMolarEnthalpy;
    case Quantity::HeatFlow: return kHeatFlow;
    case Quantity::MassHeatCapacity: return kMassHeatCapacity;
    case Quantity::Viscosity: return kViscosity;
    case Quantity::ThermalConductivity: return kThermalConductivity;
    }
    return {};
}

}  // namespace

std::string_view stored_unit(Quantity q) noexcept { return units_of(q).front().name; }

std::optional<double> convert(Quantity q, double stored, std::string_view unit) noexcept {
    const auto units = units_of(q);
    // The program always asks in the stored unit: give the value untouched.
    if (unit == units.front().name) return stored;
    // The stored unit was handled above, so the search starts at the second entry; a one-entry
    // table leaves nothing to search. For pressure, 250 in "bar" gives 250 * 0.01 = 2.5.
    for (const Unit& u : units.subspan(1))
        if (u.name == unit) return stored * u.scale + u.offset;
    return std::nullopt;
}

}  // namespace caselift::standin

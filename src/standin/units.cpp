#include "standin/units.hpp"

#include <span>

namespace caselift::standin {

namespace {

// value in unit = stored * scale + offset
struct Unit {
    std::string_view name;
    double scale;
    double offset;
};

constexpr double kPound = 0.45359237;                     // kg
constexpr double kPsi = 6.894757293168361;                // kPa
constexpr double kAtmosphere = 101.325;                   // kPa
constexpr double kPoundPerCubicFoot = 16.01846337396014;  // kg/m3

// The first unit of each table is the stored one.
constexpr Unit kMassFlow[] = {
    {"kg/h", 1.0, 0.0},
    {"kg/s", 1.0 / 3600.0, 0.0},
    {"t/h", 1.0 / 1000.0, 0.0},
    {"lb/h", 1.0 / kPound, 0.0},
};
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

std::span<const Unit> units_of(Quantity q) noexcept {
    switch (q) {
    case Quantity::MassFlow: return kMassFlow;
    case Quantity::MolarFlow: return kMolarFlow;
    case Quantity::VolumeFlow: return kVolumeFlow;
    case Quantity::Temperature: return kTemperature;
    case Quantity::Pressure: return kPressure;
    case Quantity::MassDensity: return kMassDensity;
    }
    return {};
}

}  // namespace

std::string_view stored_unit(Quantity q) noexcept { return units_of(q).front().name; }

std::optional<double> convert(Quantity q, double stored, std::string_view unit) noexcept {
    const auto units = units_of(q);
    // The program always asks in the stored unit: give the value untouched.
    if (unit == units.front().name) return stored;
    for (const Unit& u : units.subspan(1))
        if (u.name == unit) return stored * u.scale + u.offset;
    return std::nullopt;
}

}  // namespace caselift::standin

// The one table of what Caselift reads from a case: per row the simulator's
// member, the unit string its GetValue is asked for, the quantity that unit
// is the reference unit of (units.hpp), the Russian label and the decimals a
// report shows. A new quantity is one row here.
//
// The member names and unit strings beyond those of the stream data
// workbook are not certain for every version of the simulator, so they are
// data: a reader may be given a table of its own (a template's rows) in
// place of this one, and a member the simulator does not have leaves its
// values absent and is reported, never failing the whole read.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/export.h"
#include "simulation/units.hpp"

namespace caselift {

// Where a row's values come from.
enum class MemberSource : unsigned char {
    StreamProperty,        // a property object of each material stream, then its GetValue(unit)
    StreamArray,           // a sequence read from each material stream: one number per component
    ComponentProperty,     // a property object of each element of the fluid package's Components
    EnergyStreamProperty,  // a property object of each energy stream (EnergyStreams.Item(name))
};

struct CASELIFT_API StreamQuantity {
    std::string_view key;      // how reports and templates name the row: "mass_flow", ...
    std::string_view member;   // the simulator's member
    std::string_view unit;     // passed to GetValue; for a sequence, the unit its numbers come in
    units::Quantity quantity;  // `unit` gives values in this quantity's reference unit
    std::string_view label;    // Russian, with the unit of the value as read
    std::string_view name;     // the label without its unit, for a report that shows units apart
    int decimals;              // shown with
    MemberSource source;
};

// The rows in the order reports list them. The first six are the properties
// of the stream data workbook in its order, the seventh its mass fractions:
// their labels are the workbook's own (labels.hpp takes them from here).
inline constexpr StreamQuantity kStreamQuantities[] = {
    {"mass_flow", "MassFlow", "kg/h", units::Quantity::MassFlow, "Массовый расход, кг/ч", "Массовый расход", 2,
     MemberSource::StreamProperty},
    {"molar_flow", "MolarFlow", "kgmole/h", units::Quantity::MolarFlow, "Молярный расход, кгмоль/ч", "Молярный расход",
     2, MemberSource::StreamProperty},
    {"actual_volume_flow", "ActualVolumeFlow", "m3/h", units::Quantity::VolumeFlow, "Фактический объемный расход, м3/ч",
     "Фактический объемный расход", 2, MemberSource::StreamProperty},
    {"temperature", "Temperature", "C", units::Quantity::Temperature, "Температура, °C", "Температура", 2,
     MemberSource::StreamProperty},
    {"pressure", "Pressure", "kPa", units::Quantity::Pressure, "Давление, kPa", "Давление", 2,
     MemberSource::StreamProperty},
    {"mass_density", "MassDensity", "kg/m3", units::Quantity::MassDensity, "Плотность массы, кг/м3", "Плотность массы",
     2, MemberSource::StreamProperty},
    {"mass_fractions", "ComponentMassFractionValue", "", units::Quantity::Fraction, "Состав, массовые доли",
     "Массовые доли компонентов", 4, MemberSource::StreamArray},

    {"vapour_fraction", "VapourFraction", "", units::Quantity::Fraction, "Доля пара", "Доля пара", 4,
     MemberSource::StreamProperty},
    {"molecular_weight", "MolecularWeight", "", units::Quantity::MolarMass, "Молекулярная масса, кг/кмоль",
     "Молекулярная масса", 2, MemberSource::StreamProperty},
    {"mass_enthalpy", "MassEnthalpy", "kJ/kg", units::Quantity::MassEnthalpy, "Массовая энтальпия, кДж/кг",
     "Массовая энтальпия", 1, MemberSource::StreamProperty},
    {"molar_enthalpy", "MolarEnthalpy", "kJ/kgmole", units::Quantity::MolarEnthalpy, "Молярная энтальпия, кДж/кмоль",
     "Молярная энтальпия", 0, MemberSource::StreamProperty},
    {"heat_flow", "HeatFlow", "kJ/h", units::Quantity::HeatFlow, "Тепловой поток, кДж/ч", "Тепловой поток", 0,
     MemberSource::StreamProperty},
    {"mass_heat_capacity", "MassHeatCapacity", "kJ/kg-C", units::Quantity::MassHeatCapacity,
     "Массовая теплоемкость, кДж/(кг·°C)", "Массовая теплоемкость", 3, MemberSource::StreamProperty},
    {"viscosity", "Viscosity", "cP", units::Quantity::Viscosity, "Вязкость, сП", "Вязкость", 4,
     MemberSource::StreamProperty},
    {"thermal_conductivity", "ThermalConductivity", "W/m-K", units::Quantity::ThermalConductivity,
     "Теплопроводность, Вт/(м·К)", "Теплопроводность", 4, MemberSource::StreamProperty},
    {"std_gas_flow", "StdGasFlow", "m3/h", units::Quantity::VolumeFlow,
     "Стандартный расход газа (условия симулятора), м³/ч", "Стандартный расход газа (условия симулятора)", 2,
     MemberSource::StreamProperty},
    {"std_ideal_liquid_volume_flow", "StdIdealLiqVolFlow", "m3/h", units::Quantity::VolumeFlow,
     "Стандартный объемный расход жидкости, м³/ч", "Стандартный объемный расход жидкости", 3,
     MemberSource::StreamProperty},
    {"molar_fractions", "ComponentMolarFractionValue", "", units::Quantity::Fraction, "Состав, мольные доли",
     "Мольные доли компонентов", 4, MemberSource::StreamArray},
    {"component_molar_flows", "ComponentMolarFlowValue", "kgmole/h", units::Quantity::MolarFlow,
     "Покомпонентный молярный расход, кгмоль/ч", "Покомпонентный молярный расход", 3, MemberSource::StreamArray},
    {"component_mass_flows", "ComponentMassFlowValue", "kg/h", units::Quantity::MassFlow,
     "Покомпонентный массовый расход, кг/ч", "Покомпонентный массовый расход", 2, MemberSource::StreamArray},

    {"component_molecular_weight", "MolecularWeight", "", units::Quantity::MolarMass,
     "Молярная масса компонента, кг/кмоль", "Молярная масса компонента", 3, MemberSource::ComponentProperty},
    {"energy_stream_duty", "HeatFlow", "kJ/h", units::Quantity::HeatFlow, "Тепловая нагрузка, кДж/ч",
     "Тепловая нагрузка", 0, MemberSource::EnergyStreamProperty},
};

// The stream data workbook's rows: its six properties, then its mass
// fractions.
inline constexpr std::size_t kWorkbookPropertyCount = 6;
inline constexpr std::size_t kPressureRow = 4;
inline constexpr std::size_t kMassFractionsRow = 6;

constexpr std::span<const StreamQuantity> stream_quantities() noexcept { return kStreamQuantities; }
constexpr std::span<const StreamQuantity> workbook_quantities() noexcept {
    return std::span<const StreamQuantity>(kStreamQuantities).first(kMassFractionsRow + 1);
}

// The position of the row `key` in `table`, or `table.size()`.
constexpr std::size_t row_of(std::span<const StreamQuantity> table, std::string_view key) noexcept {
    std::size_t row = 0;
    while (row < table.size() && table[row].key != key) ++row;
    return row;
}

}  // namespace caselift

// The data of one simulation case as the stand-in simulator holds it, read
// from a case description file (JSON). Immutable once read: every automation
// object of an open case shares it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/object.hpp"
#include "base/export.h"
#include "standin/simulator.hpp"
#include "standin/units.hpp"

namespace caselift::standin {

// The kinds of object the stand-in serves. Their text names are used by
// failure injections and by the journal.
enum class Kind : std::uint8_t {
    Application,
    SimulationCases,
    Case,
    Title,
    Flowsheet,
    FluidPackage,
    Components,
    Component,
    MaterialStreams,
    MaterialStream,
    EnergyStreams,
    EnergyStream,
    Operations,
    Operation,
    Property,
    Solver,
};

// "application", "simulation_cases", "case", ..., "solver".
CASELIFT_STANDIN_API std::string_view kind_name(Kind k) noexcept;
// The kind of a text name (exact spelling), or nothing.
CASELIFT_STANDIN_API std::optional<Kind> kind_from_name(std::string_view name) noexcept;

// Whose members a table below lists.
enum class Owner : std::uint8_t { MaterialStream, Component, EnergyStream };

// A member whose values a case file gives, per element (stream, component,
// energy stream) of its owner: the one place a member is added to the
// stand-in, with its field in the case file. The objects find a member here
// by its name; the model keeps its values by its row.
struct CASELIFT_STANDIN_API MemberInfo {
    std::string_view member;  // as the simulator spells it: "MassFlow", ...
    std::string_view field;   // the case file's key: "mass_flow", ...
    Quantity quantity;        // a property object's: what its GetValue converts between
    bool sequence = false;    // read as an array, one number per component, not as a property object
    // Every element has it, and a missing field only leaves it without a
    // value; any other member is missing from an element whose field is.
    bool always = false;
};

inline constexpr MemberInfo kStreamMembers[] = {
    {"MassFlow", "mass_flow", Quantity::MassFlow, false, true},
    {"MolarFlow", "molar_flow", Quantity::MolarFlow, false, true},
    {"ActualVolumeFlow", "actual_volume_flow", Quantity::VolumeFlow, false, true},
    {"Temperature", "temperature", Quantity::Temperature, false, true},
    {"Pressure", "pressure", Quantity::Pressure, false, true},
    {"MassDensity", "mass_density", Quantity::MassDensity, false, true},
    {"ComponentMassFractionValue", "mass_fractions", Quantity::Fraction, true, true},
    {"VapourFraction", "vapour_fraction", Quantity::Fraction},
    {"MolecularWeight", "molecular_weight", Quantity::MolecularWeight},
    {"MassEnthalpy", "mass_enthalpy", Quantity::MassEnthalpy},
    {"MolarEnthalpy", "molar_enthalpy", Quantity::MolarEnthalpy},
    {"HeatFlow", "heat_flow", Quantity::HeatFlow},
    {"MassHeatCapacity", "mass_heat_capacity", Quantity::MassHeatCapacity},
    {"Viscosity", "viscosity", Quantity::Viscosity},
    {"ThermalConductivity", "thermal_conductivity", Quantity::ThermalConductivity},
    {"StdGasFlow", "std_gas_flow", Quantity::VolumeFlow},
    {"StdIdealLiqVolFlow", "std_ideal_liquid_volume_flow", Quantity::VolumeFlow},
    {"ComponentMolarFractionValue", "molar_fractions", Quantity::Fraction, true},
    {"ComponentMolarFlowValue", "component_molar_flows", Quantity::MolarFlow, true},
    {"ComponentMassFlowValue", "component_mass_flows", Quantity::MassFlow, true},
};
inline constexpr MemberInfo kComponentMembers[] = {
    {"MolecularWeight", "molecular_weight", Quantity::MolecularWeight},
};
inline constexpr MemberInfo kEnergyStreamMembers[] = {
    {"HeatFlow", "heat_flow", Quantity::HeatFlow},
};

constexpr std::span<const MemberInfo> members_of(Owner owner) noexcept {
    switch (owner) {
    case Owner::MaterialStream: return kStreamMembers;
    case Owner::Component: return kComponentMembers;
    case Owner::EnergyStream: return kEnergyStreamMembers;
    }
    return {};
}

// Whether `member` (letter case ignored) is a property object of any owner:
// what a failure rule's "property" may name.
CASELIFT_STANDIN_API bool is_property_member(std::string_view member) noexcept;

// What the simulator returns for a value it cannot compute (what every value
// of a stream that is not solved is), and for a hidden one; a case file may
// hold either. The same number in every unit.
inline constexpr double kNotComputed = -32767.0;
inline constexpr double kHidden = -32768.0;
// One injected failure: a call of `member` on an object of kind `object`
// fails with `message`. Empty `name`, `property` or `member` match any.
struct CASELIFT_STANDIN_API FailureRule {
    Kind object{};
    std::string name;      // stream, component, ... name (for Property: the stream's)
    std::string property;  // for Property objects: "MassFlow", "Temperature", ...
    std::string member;    // "GetValue", "_NewEnum" for going through a collection, ...
    std::string message;

    bool matches(Kind kind, std::string_view object_name, std::string_view object_property,
                 std::string_view called_member) const noexcept;
};

// One member of one element, as the case file gives it.
struct CASELIFT_STANDIN_API MemberData {
    bool present = false;          // the element has the member
    std::optional<double> number;  // a property's value in the stored unit; nothing where it cannot be given
    // A sequence, built once: every read shares it. Numbers only (the usual
    // case) are kept as an array of numbers.
    automation::Value sequence;
};

// A material stream, a component, an energy stream or an operation.
struct CASELIFT_STANDIN_API ElementModel {
    std::string name;
    bool solved = true;  // a material stream: false makes every value of it kNotComputed
    // By the row of its owner's table; rows past the end are members it does
    // not have. None for an operation.
    std::vector<MemberData> members;
};

struct CASELIFT_STANDIN_API CaseModel {
    std::string title;
    std::string property_package;
    std::vector<ElementModel> components;
    std::vector<ElementModel> streams;
    std::vector<ElementModel> energy_streams;
    std::vector<ElementModel> operations;
    std::vector<FailureRule> failures;
    ServerFaults server_faults;

    // The first stream of this name, or nullptr.
    const ElementModel* find_stream(const std::string& name) const;

    // Fills the name index; called once the streams are in place.
    void index_streams();

private:
    std::unordered_map<std::string, std::size_t> stream_index_;
};

// Limits on what a case description may be, so that no file can exhaust
// memory or the stack: its size, and how deep arrays and objects nest (a
// real case needs 4 levels: the case, its stream list, a stream, its
// fractions).
inline constexpr std::uintmax_t kMaxCaseFileBytes = 64u * 1024 * 1024;
inline constexpr std::size_t kMaxCaseDepth = 64;

// Reads the case description file at `path` (UTF-8), a regular file of at
// most kMaxCaseFileBytes. Fails with "Не удалось открыть кейс «<path>»: "
// followed by the problem (file not found, a directory, a FIFO or device,
// too large, JSON syntax with line and column, a number out of range, too
// deep nesting, a missing field, a field of the wrong kind or an unknown
// field, each named by its path in the file).
CASELIFT_STANDIN_API CaseModel load_case(const std::string& path);

// The same for a text already read; `path` only names the file in failures.
CASELIFT_STANDIN_API CaseModel parse_case(std::string_view json_text, const std::string& path);

}  // namespace caselift::standin

// The data of one simulation case as the stand-in simulator holds it, read
// from a case description file (JSON). Immutable once read: every automation
// object of an open case shares it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/object.hpp"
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
std::string_view kind_name(Kind k) noexcept;
// The kind of a text name (exact spelling), or nothing.
std::optional<Kind> kind_from_name(std::string_view name) noexcept;

// The six property objects of a material stream.
enum class Property : std::uint8_t { MassFlow, MolarFlow, ActualVolumeFlow, Temperature, Pressure, MassDensity };
inline constexpr std::size_t kPropertyCount = 6;

struct PropertyInfo {
    std::string_view member;    // the stream's member: "MassFlow", ...
    std::string_view json_key;  // the case file's key: "mass_flow", ...
    Quantity quantity;
};
const PropertyInfo& property_info(Property p) noexcept;
// The property whose member name matches `member` (letter case ignored).
std::optional<Property> property_from_member(std::string_view member) noexcept;

// One injected failure: a call of `member` on an object of kind `object`
// fails with `message`. Empty `name`, `property` or `member` match any.
struct FailureRule {
    Kind object{};
    std::string name;      // stream, component, ... name (for Property: the stream's)
    std::string property;  // for Property objects: "MassFlow", "Temperature", ...
    std::string member;    // "GetValue", "_NewEnum" for going through a collection, ...
    std::string message;

    bool matches(Kind kind, std::string_view object_name, std::string_view object_property,
                 std::string_view called_member) const noexcept;
};

struct StreamModel {
    std::string name;
    // In the stored units (units.hpp); nothing where the simulator cannot give a value.
    std::array<std::optional<double>, kPropertyCount> values;
    // An array built once: every read of ComponentMassFractionValue shares
    // it. Numbers only (the usual case) are kept as an array of numbers.
    automation::Value fractions;
};

struct CaseModel {
    std::string title;
    std::string property_package;
    std::vector<std::string> components;
    std::vector<StreamModel> streams;
    std::vector<std::string> energy_streams;
    std::vector<std::string> operations;
    std::vector<FailureRule> failures;
    ServerFaults server_faults;

    // The first stream of this name, or nullptr.
    const StreamModel* find_stream(const std::string& name) const;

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
CaseModel load_case(const std::string& path);

// The same for a text already read; `path` only names the file in failures.
CaseModel parse_case(std::string_view json_text, const std::string& path);

}  // namespace caselift::standin

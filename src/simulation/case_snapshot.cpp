#include "simulation/case_snapshot.hpp"

#include <cmath>
#include <cstddef>
#include <span>

#include "automation/object.hpp"
#include "simulation/caselift.hpp"
#include "simulation/stream_members.hpp"

namespace caselift {

namespace {

using automation::Object;
using automation::Value;

// A number the workbook can hold, or absent.
std::optional<double> finite(double value) {
    if (std::isfinite(value)) return value;
    return std::nullopt;
}

// GetValue(unit) as the simulator gives it, converted when the property is
// the pressure; absent on any failure but a simulator that has gone.
std::optional<double> value_of(const Object& property, std::string_view unit, const std::string* pressure_unit) {
    try {
        const Value arg{unit};
        const double value = property.call("GetValue", std::span<const Value>(&arg, 1)).as_double();
        return finite(pressure_unit != nullptr ? labels::pressure_from_kpa(value, *pressure_unit) : value);
    } catch (const automation::ServerUnavailable&) {
        throw;  // a lost simulator is no missing value
    } catch (...) {
        return std::nullopt;
    }
}

// The stream's fractions, one per component, read once.
std::vector<std::optional<double>> fractions_of(const Object& stream, std::size_t components) {
    std::vector<std::optional<double>> fractions(components);
    Value sequence;
    std::size_t length = 0;
    try {
        sequence = stream.get(stream_members::kMassFractions);
        length = sequence.array_size();
    } catch (const automation::ServerUnavailable&) {
        throw;
    } catch (...) {
        return fractions;  // none readable: all absent
    }
    for (std::size_t i = 0; i < components && i < length; ++i) {
        try {
            fractions[i] = finite(sequence.number_at(i));
        } catch (...) {
            // an element that is no number stays absent; the others are kept
        }
    }
    return fractions;
}

}  // namespace

CaseSnapshot read_case_snapshot(const Caselift& importer, const std::function<void(std::size_t)>& stream_read) {
    CaseSnapshot snapshot;
    snapshot.title = importer.file_name;
    snapshot.property_package = importer.thermo_package;
    snapshot.pressure_unit = importer.pressure_unit;
    snapshot.components = importer.comp_list;
    snapshot.streams.reserve(importer.MatStreamList.size());
    for (const std::string& name : importer.MatStreamList) {
        const Value key{name};
        const Object stream = importer.MatStreams.call("Item", std::span<const Value>(&key, 1)).as_object();
        StreamSnapshot& read = snapshot.streams.emplace_back();
        read.name = name;
        for (std::size_t i = 0; i < labels::kPropertyCount; ++i) {
            const auto& source = stream_members::kPropertySources[i];
            read.properties[i] = value_of(stream.get_object(source.member), source.unit,
                                          i == labels::kPressureIndex ? &importer.pressure_unit : nullptr);
        }
        read.mass_fractions = fractions_of(stream, snapshot.components.size());
        if (stream_read) stream_read(snapshot.streams.size());
    }
    return snapshot;
}

}  // namespace caselift

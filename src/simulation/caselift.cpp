#include "simulation/caselift.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/registry.hpp"
#include "automation/standin_entry.h"
#include "base/error.hpp"
#include "base/text.hpp"
#include "simulation/labels.hpp"
#include "simulation/rounding.hpp"
#include "simulation/member_read.hpp"
#include "simulation/stream_quantities.hpp"

namespace caselift {

using automation::Object;
using automation::Value;

namespace {

constexpr std::string_view kProgId = CASELIFT_SIMULATOR_PROGID;

// The simulator opens files by absolute path; a relative one is taken
// against the current directory, leading where the system would take it
// from here, with the separators in the system's own form (backslashes on
// Windows, however the path was spelt), as the simulator shows it and the
// user knows it. Text goes in and out as UTF-8 so that Cyrillic folder names
// survive on every platform.
std::string full_case_path(const std::string& path) {
    std::filesystem::path absolute;
    try {
        absolute = absolute_path(path_from_utf8(path));
    } catch (const std::filesystem::filesystem_error&) {  // the current directory is gone
        throw Error("Не удалось получить полный путь к файлу " + in_quotes(path));
    }
    return utf8_of(absolute);
}

// The `name` of every element of a collection, in the order it yields them.
std::vector<std::string> names_of(const Object& collection) {
    std::vector<std::string> names;
    for (const Value& element : collection.elements()) names.push_back(element.as_object().get("name").as_text());
    return names;
}

Object flowsheet_of(const Object& simulation_case) { return simulation_case.get_object("Flowsheet"); }

}  // namespace

Caselift::Caselift(const std::string& path, std::string unit) {
    try {
        app = automation::create_object(kProgId);
        if (is_active_case_word(path)) {
            case_ = app.get_object("ActiveDocument");
        } else {
            case_file_path = full_case_path(path);
            const Value file{case_file_path};
            case_ = app.get_object("SimulationCases").call("Open", std::span<const Value>(&file, 1)).as_object();
        }
        file_name = case_.get_object("Title").get("Value").as_text();
        // Each step starts again from the case: flowsheet and fluid package
        // are read afresh rather than kept between steps.
        thermo_package = flowsheet_of(case_).get_object("FluidPackage").get("PropertyPackageName").as_text();
        comp_list = names_of(flowsheet_of(case_).get_object("FluidPackage").get_object("Components"));
        MatStreamList = names_of(flowsheet_of(case_).get_object("MaterialStreams"));
        MatStreams = flowsheet_of(case_).get_object("MaterialStreams");
        EnerStreamList = names_of(flowsheet_of(case_).get_object("EnergyStreams"));
        OpList = names_of(flowsheet_of(case_).get_object("Operations"));
        Solver = case_.get_object("Solver");
        pressure_unit = std::move(unit);
    } catch (...) {
        rethrow_with_prefix("Ошибка при подключении к HYSYS: ");
    }
}

void Caselift::set_visible(int visibility) {
    try {
        case_.put("Visible", Value(visibility));
    } catch (...) {
        rethrow_with_prefix("Ошибка при установке видимости: ");
    }
}

void Caselift::close() noexcept {
    // Closing is the last thing done with an importer, also after a failed
    // export; a case that is already gone is no reason to fail.
    try {
        case_.call("Close", std::span<const Value>{});
    } catch (...) {}
    // What the automation client kept on the side for this case (member ids,
    // every stream it knows by identity) is held in the simulator's process:
    // it ends with the case, not with the window that keeps the importer.
    // The importer's own references stay until it goes.
    app.release_caches();
}

std::string Caselift::summary() const {
    std::string text = "Файл: ";
    text += file_name;
    text += "\nТермодинамический пакет: ";
    text += thermo_package;
    text += "\nКоличество компонентов: ";
    text += std::to_string(comp_list.size());
    text += "\nКоличество материальных потоков: ";
    text += std::to_string(MatStreamList.size());
    return text;
}

std::ostream& operator<<(std::ostream& out, const Caselift& importer) { return out << importer.summary(); }

namespace {

// The component list as a composition map lays it out: each name once, at
// its first position, holding the fraction of its last position (what
// assigning every position in turn leaves behind). Worked out once per
// collection rather than by hashing every name of every stream; the names
// are shared by every stream's map.
struct CompositionLayout {
    std::shared_ptr<CompositionMap::Names> names = std::make_shared<CompositionMap::Names>();
    std::vector<std::size_t> slot;  // comp_list position -> position in names

    explicit CompositionLayout(const std::vector<std::string>& comp_list) {
        slot.reserve(comp_list.size());
        names->reserve(comp_list.size());
        for (const std::string& name : comp_list) {
            const std::size_t* at = names->find(name);
            if (at == nullptr) at = &names->append_unique(name, names->size());
            slot.push_back(*at);
        }
        names->build_index();
    }
};

// The stream's composition map, or an empty one: the map is all or nothing,
// so any failure leaves the stream without one, never with a partly filled
// one. Every position is read and rounded, also one whose name comes again
// later, so a bad element fails the stream wherever it sits; the simulator's
// empty value counts as an element that is no number.
CompositionMap composition_of(const Object& stream, const CompositionLayout& layout, std::size_t components) {
    try {
        const Value fractions = stream.get(kStreamQuantities[kMassFractionsRow].member);
        const std::size_t length = fractions.array_size();
        std::vector<double> by_slot(layout.names->size());
        for (std::size_t i = 0; i < components; ++i) {
            double fraction = 0.0;
            if (i < length) {
                const auto element = member_read::element(fractions, i).value();
                if (!element) return {};
                fraction = round_decimals(*element, 4);
            }
            by_slot[layout.slot[i]] = fraction;
        }
        return CompositionMap(layout.names, std::move(by_slot));
    } catch (const automation::ServerUnavailable&) {
        throw;  // a lost simulator is no missing composition
    } catch (...) {
        return {};
    }
}

}  // namespace

StreamData Caselift::get_stream_data() { return get_stream_data({}); }

StreamData Caselift::get_stream_data(const std::function<void(std::size_t)>& stream_read) {
    StreamData data;
    data.reserve(MatStreamList.size());
    const auto property_labels = labels::property_labels(pressure_unit);
    const CompositionLayout layout(comp_list);

    std::size_t streams_read = 0;
    for (const std::string& name : MatStreamList) {
        // A failed lookup or property object read ends the whole collection
        // with the simulator's own failure; only the values are forgiving.
        const Value key{name};
        const Object stream = MatStreams.call("Item", std::span<const Value>(&key, 1)).as_object();

        StreamRecord record;
        auto& properties = record.properties;
        properties.reserve(labels::kPropertyCount);
        for (std::size_t i = 0; i < labels::kPropertyCount; ++i) {
            const StreamQuantity& row = kStreamQuantities[i];
            const Object property = stream.get_object(row.member);
            properties.insert_or_assign(property_labels[i], i == labels::kPressureIndex
                                                                ? _convert_pressure(property, row.unit, pressure_unit)
                                                                : _safe_get_value(property, row.unit));
        }
        record.composition = composition_of(stream, layout, comp_list.size());

        data.insert_or_assign(name, std::move(record));
        if (stream_read) stream_read(++streams_read);
    }
    return data;
}

std::optional<double> Caselift::_safe_get_value(const Object& com_object, std::string_view unit) const {
    // The simulator's empty value is absent, as a failed read is.
    const auto value = member_read::get_value(com_object, unit).value();
    if (!value) return std::nullopt;
    return round_decimals(*value, 2);
}

std::optional<double> Caselift::_convert_pressure(const Object& pressure_obj, std::string_view from_unit,
                                                  std::string_view to_unit) const {
    // The empty value is never converted: it stays absent.
    const auto kpa = member_read::get_value(pressure_obj, from_unit).value();
    if (!kpa) return std::nullopt;
    // Rounded once, after the conversion.
    return round_decimals(labels::pressure_from_kpa(*kpa, to_unit), 2);
}

}  // namespace caselift

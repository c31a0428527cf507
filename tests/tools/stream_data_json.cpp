// The stream data of a case as the importer reads it, unrounded, as JSON on
// standard output: what another client of the simulator (a macro, a script)
// must read from the same case.
//
//     stream_data_json CASE [STREAM]
//
// {"title": ..., "property_package": ..., "components": [...],
//  "streams": [{"name": ..., "values": [{"member": "MassFlow", "unit": "kg/h",
//               "value": 52000.0 or null}, ...], "fractions": [... or null]}],
//  "missing": {"name": STREAM, "failure": "the text Item fails with"},
//  "closed": {"failure": "the text reading Title fails with once the case is closed"}}
//
// "missing" is there when STREAM is given: a name the case has no stream of.
// Exit status 1, with the failure on standard error, when the case cannot be
// read.
#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/text.hpp"
#include "simulation/case_snapshot.hpp"
#include "simulation/caselift.hpp"
#include "simulation/labels.hpp"
#include "simulation/stream_quantities.hpp"

namespace {

// The text `f` fails with, or an empty one.
template <class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const caselift::Error& e) {
        return e.message();
    }
    return {};
}

nlohmann::json number_or_null(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    caselift::use_utf8_console();
    const std::vector<std::string> args = caselift::utf8_arguments(argc, argv);
    if (args.size() < 2 || args.size() > 3) {
        std::cerr << "stream_data_json CASE [STREAM]\n";
        return 2;
    }
    try {
        // Read in kPa, the unit the simulator is asked for: no conversion.
        caselift::Caselift importer(args[1], "kPa");
        const caselift::CaseSnapshot snapshot = caselift::read_case_snapshot(
            importer, caselift::workbook_quantities(), caselift::PropertyObjectFailure::FailsRead);

        nlohmann::json out;
        out["title"] = snapshot.title;
        out["property_package"] = snapshot.property_package;
        out["components"] = snapshot.components;
        out["streams"] = nlohmann::json::array();
        for (const caselift::StreamSnapshot& stream : snapshot.streams) {
            nlohmann::json values = nlohmann::json::array();
            for (std::size_t i = 0; i < caselift::labels::kPropertyCount; ++i) {
                const caselift::StreamQuantity& row = snapshot.quantities[i];
                values.push_back(
                    {{"member", row.member}, {"unit", row.unit}, {"value", number_or_null(stream.values[i])}});
            }
            nlohmann::json fractions = nlohmann::json::array();
            for (const auto& fraction : snapshot.mass_fractions(stream)) fractions.push_back(number_or_null(fraction));
            out["streams"].push_back({{"name", stream.name}, {"values", values}, {"fractions", fractions}});
        }
        if (args.size() == 3) {
            const auto lookup = [&] { importer.MatStreams.call("Item", {caselift::automation::Value(args[2])}); };
            out["missing"] = {{"name", args[2]}, {"failure", failure_of(lookup)}};
        }
        importer.close();
        out["closed"] = {{"failure", failure_of([&] { importer.case_.get("Title"); })}};
        std::cout << out.dump(1) << '\n';
        return 0;
    } catch (...) {
        std::cerr << caselift::current_error().message() << '\n';
        return 1;
    }
}

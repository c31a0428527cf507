// The one reading function, read_case_snapshot, against the stand-in
// simulator: every quantity of the table as the case file gives it, each
// value read once, the simulator's empty value absent, members the
// simulator does not have reported once with what they left empty, and
// streams that are not solved told apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/registry.hpp"
#include "failure_text.hpp"
#include "simulation/case_snapshot.hpp"
#include "simulation/caselift.hpp"
#include "snapshot_expectations.hpp"
#include "standin/simulator.hpp"
#include "xlsx_reader.hpp"

namespace caselift {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using standin::Simulator;
using Values = std::vector<std::optional<double>>;

std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

json read_json(const std::string& path) {
    std::ifstream in{fs::path(std::u8string(path.begin(), path.end()))};
    return json::parse(in);
}

// A stream with a value for every member of the table, all distinct.
json full_stream(const std::string& name, double base) {
    return json{{"name", name},
                {"mass_flow", base + 1},
                {"molar_flow", base + 2},
                {"actual_volume_flow", base + 3},
                {"temperature", base + 4},
                {"pressure", base + 5},
                {"mass_density", base + 6},
                {"mass_fractions", {0.25, 0.75}},
                {"vapour_fraction", 0.5},
                {"molecular_weight", base + 8},
                {"mass_enthalpy", -base - 9},
                {"molar_enthalpy", -base - 10},
                {"heat_flow", -base - 11},
                {"mass_heat_capacity", base + 12},
                {"viscosity", base + 13},
                {"thermal_conductivity", base + 14},
                {"std_gas_flow", base + 15},
                {"std_ideal_liquid_volume_flow", base + 16},
                {"molar_fractions", {0.4, 0.6}},
                {"component_molar_flows", {base + 17, base + 18}},
                {"component_mass_flows", {base + 19, base + 20}}};
}

json make_case(json streams,
               json components = json::array({{{"name", "Methane"}, {"molecular_weight", 16.043}},
                                              {{"name", "Ethane"}, {"molecular_weight", 30.069}}}),
               json energy = json::array({{{"name", "Q-100"}, {"heat_flow", 1.5e6}}})) {
    return json{{"title", "Установка"},
                {"property_package", "Peng-Robinson"},
                {"components", std::move(components)},
                {"material_streams", std::move(streams)},
                {"energy_streams", std::move(energy)}};
}

class CaseSnapshotTest : public ::testing::Test {
protected:
    CaseSnapshotTest() : server_("HYSYS.Application", [] { return Simulator::instance().application(); }) {}

    void SetUp() override { Simulator::instance().reset(); }
    void TearDown() override {
        Simulator::instance().set_journaling(false);
        Simulator::instance().reset();
    }

    std::string write_case(const json& description) {
        const fs::path path = dir / "кейс.json";
        std::ofstream(path) << description.dump();
        return utf8(path);
    }

    CaseSnapshot read(const json& description) {
        Caselift importer(write_case(description), "bar");
        return read_case_snapshot(importer);
    }

    // The row of `key` in the full table.
    static std::size_t row(std::string_view key) { return row_of(stream_quantities(), key); }

    testing::TempDir dir;

private:
    automation::ScopedServer server_;
};

TEST_F(CaseSnapshotTest, TheExamplesAsTheirCaseFilesGiveThem) {
    for (const char* name : {"gas_plant.json", "gas_plant_rich_feed.json"}) {
        SCOPED_TRACE(name);
        Simulator::instance().reset();
        const std::string path = std::string(CASELIFT_SOURCE_DIR) + "/examples/cases/" + name;
        Caselift importer(path);
        const CaseSnapshot snapshot = read_case_snapshot(importer);
        testing::expect_snapshot_of_case_file(snapshot, read_json(path));
        EXPECT_TRUE(snapshot.missing.empty());
        EXPECT_EQ(snapshot.unsolved_streams(), std::string(name) == "gas_plant.json"
                                                   ? std::vector<std::string>{}
                                                   : std::vector<std::string>{"Газ на факел"});
    }
}

// One Item per stream, then per property one property object and one
// GetValue in the table's unit, per sequence one read; per component and
// energy stream likewise, after one pass over Components and one lookup.
TEST_F(CaseSnapshotTest, EveryValueIsReadOnce) {
    Caselift importer(write_case(make_case({full_stream("A", 100), full_stream("B", 200)})));
    auto& sim = Simulator::instance();
    sim.set_journaling(true);
    const CaseSnapshot snapshot = read_case_snapshot(importer);
    EXPECT_TRUE(snapshot.missing.empty());

    std::map<std::tuple<std::string, std::string, std::string, std::string>, int> calls;
    std::map<std::string, int> per_element;  // a lookup counts for the element it looks up
    for (const auto& c : sim.journal()) {
        const std::string element = c.member == "Item" ? c.args.at(0).as_text() : c.name;
        ++calls[{c.object, element, c.property, c.member}];
        ++per_element[element];
        if (c.member == "GetValue") {
            // In the unit the table names for that member.
            const auto& table = stream_quantities();
            bool known = false;
            for (const StreamQuantity& q : table)
                known = known || (q.member == c.property && c.args.at(0).as_text() == q.unit);
            EXPECT_TRUE(known) << c.property << " in «" << c.args.at(0).as_text() << "»";
        }
    }
    for (const auto& [call, count] : calls)
        EXPECT_EQ(count, 1) << std::get<0>(call) << " " << std::get<1>(call) << " " << std::get<2>(call) << "."
                            << std::get<3>(call);

    std::size_t properties = 0, sequences = 0;
    for (const StreamQuantity& q : stream_quantities()) {
        properties += q.source == MemberSource::StreamProperty;
        sequences += q.source == MemberSource::StreamArray;
    }
    for (const char* stream : {"A", "B"})
        EXPECT_EQ(per_element[stream], static_cast<int>(1 + 2 * properties + sequences)) << stream;
    EXPECT_EQ(per_element["Methane"], 2);  // the property object and its GetValue
    EXPECT_EQ(per_element["Q-100"], 3);    // Item, the property object, GetValue
}

TEST_F(CaseSnapshotTest, ValuesInTheirRowsAsRead) {
    const CaseSnapshot snapshot = read(make_case({full_stream("A", 100)}));
    ASSERT_EQ(snapshot.streams.size(), 1u);
    const StreamSnapshot& a = snapshot.streams[0];
    EXPECT_EQ(a.values[row("mass_enthalpy")], -109.0);
    EXPECT_EQ(a.values[row("pressure")], 105.0);                           // as read, in kPa ...
    EXPECT_EQ(snapshot.workbook_property(a, kPressureRow), 105.0 * 0.01);  // ... and in the case's unit
    EXPECT_EQ(a.values[row("molar_fractions")], std::nullopt);             // a sequence's row holds no single value
    EXPECT_EQ(a.arrays[row("component_mass_flows")], (Values{119.0, 120.0}));
    EXPECT_TRUE(a.arrays[row("mass_flow")].empty());
    EXPECT_EQ(snapshot.component_values.at(1).values[row("component_molecular_weight")], 30.069);
    EXPECT_EQ(snapshot.energy_streams.at(0).name, "Q-100");
    EXPECT_EQ(snapshot.energy_streams.at(0).values[row("energy_stream_duty")], 1.5e6);
    EXPECT_FALSE(a.unsolved);
}

// Exactly −32767 and −32768, where the simulator returns them, are absent:
// a property, an element of a sequence, a pressure to convert.
TEST_F(CaseSnapshotTest, TheSimulatorsEmptyValueIsAbsent) {
    json s = full_stream("A", 100);
    s["mass_flow"] = -32767.0;
    s["temperature"] = -32768.0;
    s["pressure"] = -32767.0;
    s["mass_enthalpy"] = -32767.5;  // a number beside it is a number
    s["heat_flow"] = -32766.0;
    s["component_molar_flows"] = {-32768.0, 7.0};
    s["mass_fractions"] = {0.25, -32767.0};
    const CaseSnapshot snapshot =
        read(make_case({s}, json::array({{{"name", "Methane"}, {"molecular_weight", -32767.0}},
                                         {{"name", "Ethane"}, {"molecular_weight", 30.0}}})));
    const StreamSnapshot& a = snapshot.streams.at(0);
    EXPECT_EQ(a.values[row("mass_flow")], std::nullopt);
    EXPECT_EQ(a.values[row("temperature")], std::nullopt);
    EXPECT_EQ(snapshot.workbook_property(a, kPressureRow), std::nullopt);  // never converted
    EXPECT_EQ(a.values[row("mass_enthalpy")], -32767.5);
    EXPECT_EQ(a.values[row("heat_flow")], -32766.0);
    EXPECT_EQ(a.arrays[row("component_molar_flows")], (Values{std::nullopt, 7.0}));
    EXPECT_EQ(snapshot.mass_fractions(a)[1], std::nullopt);
    EXPECT_EQ(snapshot.component_values.at(0).values[row("component_molecular_weight")], std::nullopt);
    EXPECT_TRUE(snapshot.missing.empty());  // an empty value is no missing member
    EXPECT_FALSE(a.unsolved);
}

// Not solved: every number the stream gave was the empty value. A stream
// whose values all fail to read gave no number and is not counted.
TEST_F(CaseSnapshotTest, UnsolvedStreams) {
    json flagged = full_stream("Флаг", 0);
    flagged["solved"] = false;
    json by_hand = {{"name", "Вручную"},
                    {"mass_flow", -32767.0},
                    {"molar_flow", -32768.0},
                    {"mass_fractions", {-32767.0}}};  // the other six have no value
    json nothing = {{"name", "Пусто"}};
    json solved = full_stream("Решен", 0);
    solved["mass_flow"] = -32767.0;
    const CaseSnapshot snapshot = read(make_case({flagged, by_hand, nothing, solved}));
    EXPECT_EQ(snapshot.unsolved_streams(), (std::vector<std::string>{"Флаг", "Вручную"}));
    const StreamSnapshot& f = snapshot.streams.at(0);
    for (std::size_t r = 0; r < snapshot.quantities.size(); ++r) {
        EXPECT_EQ(f.values[r], std::nullopt) << snapshot.quantities[r].key;
        for (const auto& v : f.arrays[r]) EXPECT_EQ(v, std::nullopt) << snapshot.quantities[r].key;
    }
}

// A member the simulator does not have leaves its values absent and is
// listed once, in the order of the rows, with everything it left empty; the
// rest of the read goes on.
TEST_F(CaseSnapshotTest, AMissingMemberIsReportedOnceWithWhatItLeftEmpty) {
    json b = full_stream("B", 200);
    b.erase("vapour_fraction");
    b.erase("molar_fractions");
    json c = b;
    c["name"] = "C";
    const CaseSnapshot snapshot = read(make_case(
        {full_stream("A", 100), b, c}, json::array({"Methane", {{"name", "Ethane"}, {"molecular_weight", 30.0}}}),
        json::array({"Q-100", {{"name", "Q-101"}, {"heat_flow", 2.0}}})));
    ASSERT_EQ(snapshot.missing.size(), 4u);
    const auto expect = [&](std::size_t i, std::string_view key, std::vector<std::string> where, std::string member) {
        SCOPED_TRACE(std::string(key));
        EXPECT_EQ(snapshot.quantities[snapshot.missing[i].row].key, key);
        EXPECT_EQ(snapshot.missing[i].where, where);
        EXPECT_NE(snapshot.missing[i].failure.find("«" + member + "»"), std::string::npos)
            << snapshot.missing[i].failure;
    };
    expect(0, "vapour_fraction", {"B", "C"}, "VapourFraction");
    expect(1, "molar_fractions", {"B", "C"}, "ComponentMolarFractionValue");
    expect(2, "component_molecular_weight", {"Methane"}, "MolecularWeight");
    expect(3, "energy_stream_duty", {"Q-100"}, "HeatFlow");
    EXPECT_EQ(snapshot.streams[0].values[row("vapour_fraction")], 0.5);
    EXPECT_EQ(snapshot.streams[1].values[row("vapour_fraction")], std::nullopt);
    EXPECT_EQ(snapshot.streams[1].arrays[row("molar_fractions")], Values(2));
    EXPECT_EQ(snapshot.streams[2].values[row("mass_enthalpy")], -209.0);
    EXPECT_EQ(snapshot.energy_streams[1].values[row("energy_stream_duty")], 2.0);
}

// A property object that cannot be read: a missing member, or, for a reader
// that asks so (the comparison), a failed read with the simulator's text.
TEST_F(CaseSnapshotTest, APropertyObjectThatCannotBeReadIsMissingOrFailsTheRead) {
    Caselift importer(write_case(make_case({full_stream("A", 100)})));
    Simulator::instance().inject_failure("material_stream", "A", "", "MassFlow", "нет расхода");
    const CaseSnapshot snapshot = read_case_snapshot(importer, workbook_quantities());
    ASSERT_EQ(snapshot.missing.size(), 1u);
    EXPECT_EQ(snapshot.missing[0].row, 0u);
    EXPECT_EQ(snapshot.missing[0].failure, "нет расхода");
    EXPECT_EQ(testing::message_of(
                  [&] { read_case_snapshot(importer, workbook_quantities(), PropertyObjectFailure::FailsRead); }),
              "нет расхода");
}

// The table is data: a reader given rows of its own reads those members in
// those units, and a member spelt as this simulator does not is missing.
TEST_F(CaseSnapshotTest, AReaderReadsTheRowsItIsGiven) {
    const StreamQuantity rows[] = {
        {"mass_flow_t", "MassFlow", "t/h", units::Quantity::MassFlow, "Массовый расход, т/ч", "Массовый расход", 3,
         MemberSource::StreamProperty},
        {"vapour", "VapourFrac", "", units::Quantity::Fraction, "Доля пара", "Доля пара", 4,
         MemberSource::StreamProperty},
    };
    Caselift importer(write_case(make_case({full_stream("A", 100)})));
    Simulator::instance().set_journaling(true);
    const CaseSnapshot snapshot = read_case_snapshot(importer, rows);
    EXPECT_DOUBLE_EQ(snapshot.streams.at(0).values[0].value_or(0.0), 0.101);
    EXPECT_EQ(snapshot.streams.at(0).values[1], std::nullopt);
    ASSERT_EQ(snapshot.missing.size(), 1u);
    EXPECT_EQ(snapshot.missing[0].row, 1u);
    EXPECT_EQ(snapshot.row("vapour"), 1u);
    EXPECT_EQ(snapshot.row("mass_flow"), std::nullopt);
    EXPECT_EQ(snapshot.workbook_property(snapshot.streams.at(0), 0), std::nullopt);
    // Neither components nor energy streams were asked for: no call reads them.
    for (const auto& c : Simulator::instance().journal()) {
        EXPECT_NE(c.object, "components");
        EXPECT_NE(c.object, "energy_streams");
    }
}

}  // namespace
}  // namespace caselift

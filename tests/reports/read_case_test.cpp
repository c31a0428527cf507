// A case read whole for a comparison (read_case), through the stand-in
// simulator: the values as the simulator gives them, each stream read once,
// and the case closed whatever happened once it was open.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/object.hpp"
#include "failure_text.hpp"
#include "reports/report_run.hpp"
#include "standin/simulator.hpp"
#include "xlsx_reader.hpp"

namespace {

using caselift::standin::Simulator;
using caselift::testing::message_of;
using caselift::testing::TempDir;
using nlohmann::json;
namespace fs = std::filesystem;

const std::string kTitle = "Установка";

json stream(const std::string& name, const json& temperature, const json& fractions) {
    return json{{"name", name},
                {"mass_flow", 1000.126},
                {"molar_flow", 60.004},
                {"actual_volume_flow", 20.0},
                {"temperature", temperature},
                {"pressure", 101.325},
                {"mass_density", 50.005},
                {"mass_fractions", fractions}};
}

class ReadCase : public ::testing::Test {
protected:
    void SetUp() override { Simulator::instance().reset(); }
    void TearDown() override {
        Simulator::instance().set_journaling(false);
        Simulator::instance().reset();
    }

    std::string write_case(json failures = json::array()) {
        const json description = {
            {"title", kTitle},
            {"property_package", "NRTL"},
            {"components", {"Methane", "Ethane", "Propane", "Butane"}},
            {"material_streams",
             {stream("A", nullptr, {0.12345678, "нет", 0.3}), stream("B", 25.0, {0.25, 0.25, 0.25, 0.25})}},
            {"failures", std::move(failures)}};
        const fs::path path = dir / "кейс.json";
        std::ofstream(path) << description.dump();
        const auto text = path.u8string();
        return std::string(text.begin(), text.end());
    }

    TempDir dir;
};

TEST_F(ReadCase, ValuesAsTheSimulatorGivesThem) {
    const std::string path = write_case(json::array({{{"object", "material_stream"},
                                                      {"name", "B"},
                                                      {"member", "ComponentMassFractionValue"},
                                                      {"message", "нет"}}}));
    const caselift::CaseSnapshot snapshot = caselift::read_case(path, "bar");
    EXPECT_EQ(snapshot.source, path);
    EXPECT_EQ(snapshot.title, kTitle);
    EXPECT_EQ(snapshot.property_package, "NRTL");
    EXPECT_EQ(snapshot.pressure_unit, "bar");
    EXPECT_EQ(snapshot.components, (std::vector<std::string>{"Methane", "Ethane", "Propane", "Butane"}));
    ASSERT_EQ(snapshot.streams.size(), 2u);
    const auto& a = snapshot.streams[0];
    const auto fractions = [&](const caselift::StreamSnapshot& s) {
        const auto read = snapshot.mass_fractions(s);
        return std::vector<std::optional<double>>(read.begin(), read.end());
    };
    EXPECT_EQ(a.name, "A");
    // Unrounded, the pressure converted and not rounded either.
    EXPECT_EQ(snapshot.workbook_property(a, 0), 1000.126);
    EXPECT_EQ(snapshot.workbook_property(a, 1), 60.004);
    EXPECT_EQ(snapshot.workbook_property(a, 3), std::nullopt);  // the simulator cannot give it
    EXPECT_EQ(snapshot.workbook_property(a, 4), 101.325 * 0.01);
    EXPECT_EQ(snapshot.workbook_property(a, 5), 50.005);
    // An element that is no number and the end of a short sequence are
    // absent, not 0; the other elements stay.
    EXPECT_EQ(fractions(a), (std::vector<std::optional<double>>{0.12345678, std::nullopt, 0.3, std::nullopt}));
    // A sequence that cannot be read leaves every fraction of that stream absent.
    EXPECT_EQ(fractions(snapshot.streams[1]), std::vector<std::optional<double>>(4));
    EXPECT_EQ(snapshot.workbook_property(snapshot.streams[1], 3), 25.0);
}

// The simulator's empty value is an absent value of the comparison, the
// pressure never converted from it.
TEST_F(ReadCase, TheSimulatorsEmptyValueIsAbsent) {
    json description = {{"title", kTitle},
                        {"property_package", "NRTL"},
                        {"components", {"Methane", "Ethane"}},
                        {"material_streams", {stream("A", -32768.0, {0.5, -32767.0})}}};
    description["material_streams"][0]["pressure"] = -32767.0;
    const fs::path path = dir / "пустые.json";
    std::ofstream(path) << description.dump();
    const caselift::CaseSnapshot snapshot = caselift::read_case(path.string(), "bar");
    const auto& a = snapshot.streams.at(0);
    EXPECT_EQ(snapshot.workbook_property(a, 3), std::nullopt);
    EXPECT_EQ(snapshot.workbook_property(a, 4), std::nullopt);
    EXPECT_EQ(snapshot.workbook_property(a, 0), 1000.126);
    const auto fractions = snapshot.mass_fractions(a);
    EXPECT_EQ(std::vector<std::optional<double>>(fractions.begin(), fractions.end()),
              (std::vector<std::optional<double>>{0.5, std::nullopt}));
}

// One lookup and one read of the fractions per stream, the case's window
// hidden, and the case closed once it has been read.
TEST_F(ReadCase, EachStreamOnceThenTheCaseIsClosed) {
    const std::string path = write_case();
    auto& simulator = Simulator::instance();
    simulator.set_journaling(true);
    bool connected_while_open = false;
    caselift::ReportHooks hooks;
    hooks.connected = [&](const caselift::Caselift&) { connected_while_open = simulator.is_open(kTitle); };
    caselift::read_case(path, "kPa", hooks);
    std::size_t lookups = 0, fraction_reads = 0;
    for (const auto& call : simulator.journal()) {
        if (caselift::automation::same_member(call.member, "Item")) ++lookups;
        if (caselift::automation::same_member(call.member, "ComponentMassFractionValue")) ++fraction_reads;
    }
    EXPECT_EQ(lookups, 2u);
    EXPECT_EQ(fraction_reads, 2u);
    EXPECT_TRUE(connected_while_open);
    EXPECT_EQ(simulator.visible(kTitle), 0);
    EXPECT_FALSE(simulator.is_open(kTitle));
}

// A failure says at which step it arose. A failed read still closes the
// case; a failure to connect or to hide the window closes nothing.
TEST_F(ReadCase, FailuresNameTheirStep) {
    struct Case {
        std::string label;
        json failures;
        bool missing_file;
        std::string prefix;
        bool left_open;
    };
    const std::vector<Case> cases = {
        {"no such case file", json::array(), true,
         "Не удалось подключиться к файлу HYSYS: Ошибка при подключении к HYSYS: ", false},
        {"the window cannot be hidden",
         json::array({{{"object", "case"}, {"member", "Visible"}, {"message", "окно недоступно"}}}), false,
         "Не удалось подключиться к файлу HYSYS: Ошибка при установке видимости: окно недоступно", true},
        {"a property object cannot be read",
         json::array(
             {{{"object", "material_stream"}, {"name", "B"}, {"member", "MassFlow"}, {"message", "нет расхода"}}}),
         false, "Не удалось прочитать данные кейса: нет расхода", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Simulator::instance().reset();
        const std::string path = c.missing_file ? (dir / "нет.json").string() : write_case(c.failures);
        const std::string message = message_of([&] { caselift::read_case(path, "kPa"); });
        EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
        EXPECT_EQ(Simulator::instance().is_open(kTitle), c.left_open);
    }
}

}  // namespace

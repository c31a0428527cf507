// How far a report is: the progress the export and the report sequence give,
// through the stand-in simulator, and the throttle that keeps a display to a
// few updates a second.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "reports/progress.hpp"
#include "reports/report_run.hpp"
#include "reports/stream_workbook.hpp"
#include "simulation/caselift.hpp"
#include "standin/simulator.hpp"
#include "xlsx_reader.hpp"

namespace caselift {

// Readable events in failure messages.
void PrintTo(const ReportProgress& p, std::ostream* out) { *out << progress_text(p); }

namespace {

using standin::Simulator;
using testing::TempDir;
using nlohmann::json;
namespace fs = std::filesystem;
using Step = ReportStep;

std::string utf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Two streams, three components.
json small_case(json failures = json::array()) {
    json streams = json::array();
    for (const char* name : {"Сырье", "Газ"})
        streams.push_back({{"name", name},
                           {"mass_flow", 1000.0},
                           {"molar_flow", 50.0},
                           {"actual_volume_flow", 12.0},
                           {"temperature", 25.0},
                           {"pressure", 5000.0},
                           {"mass_density", 80.0},
                           {"mass_fractions", {0.7, 0.2, 0.1}}});
    return {{"title", "Сепаратор"},
            {"property_package", "Peng-Robinson"},
            {"components", {"Methane", "Ethane", "Propane"}},
            {"material_streams", streams},
            {"failures", std::move(failures)}};
}

class ReportProgressTest : public ::testing::Test {
protected:
    void SetUp() override { sim.reset(); }
    void TearDown() override {
        sim.set_journaling(false);
        sim.reset();
    }

    std::string write_case(const json& description) {
        std::ofstream(dir / "кейс.json") << description.dump();
        return utf8(dir / "кейс.json");
    }

    Simulator& sim = Simulator::instance();
    TempDir dir;
};

// Every unit of a small case, in order: the streams one by one, the
// composition table cell by cell, then the save.
TEST_F(ReportProgressTest, TheExportReportsEveryStreamAndCellThenTheSave) {
    Caselift importer(write_case(small_case()));
    std::vector<ReportProgress> events;
    EXPECT_TRUE(export_stream_workbook(importer, utf8(dir / "отчет.xlsx"),
                                       [&](const ReportProgress& p) { events.push_back(p); }));

    std::vector<ReportProgress> expected = {
        {Step::ReadingStreams, 0, 2}, {Step::ReadingStreams, 1, 2}, {Step::ReadingStreams, 2, 2}};
    for (std::size_t cell = 0; cell <= 6; ++cell) expected.push_back({Step::WritingComposition, cell, 6});
    expected.push_back({Step::Saving, 0, 0});
    EXPECT_EQ(events, expected);
    EXPECT_TRUE(fs::exists(dir / "отчет.xlsx"));
}

// Watching the export changes nothing the simulator is asked, nor its order.
TEST_F(ReportProgressTest, WatchingTheExportMakesTheSameSimulatorCalls) {
    const std::string path = write_case(small_case());
    std::vector<std::vector<standin::Call>> journals;
    for (const bool watched : {false, true}) {
        sim.reset();
        Caselift importer(path);
        sim.set_journaling(true);
        std::size_t heard = 0;
        ProgressCallback progress;
        if (watched) progress = [&](const ReportProgress&) { ++heard; };
        export_stream_workbook(importer, utf8(dir / "отчет.xlsx"), progress);
        sim.set_journaling(false);
        EXPECT_EQ(heard > 0, watched);
        journals.push_back(sim.journal());
    }
    ASSERT_EQ(journals[0].size(), journals[1].size());
    for (std::size_t i = 0; i < journals[0].size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(journals[0][i].object, journals[1][i].object);
        EXPECT_EQ(journals[0][i].name, journals[1][i].name);
        EXPECT_EQ(journals[0][i].property, journals[1][i].property);
        EXPECT_EQ(journals[0][i].member, journals[1][i].member);
    }
}

// The report sequence: the steps in order, each counted step from 0 to its
// end where it gets there, every report between `busy` and `idle`, and the
// last one naming the step the report ended in, also when it failed.
TEST_F(ReportProgressTest, TheReportGoesThroughItsStepsAndEndsInTheLastOne) {
    struct Case {
        const char* what;
        json description;
        const char* case_name;    // relative to the test folder
        fs::path workbook;        // relative to the test folder
        std::vector<Step> steps;  // in order
        ReportProgress last;      // the last report before the outcome
        const char* failure;      // the start of the failure's text, or nullptr
    };
    const std::vector<Case> cases = {
        {"success",
         small_case(),
         "кейс.json",
         "отчет.xlsx",
         {Step::Connecting, Step::ReadingStreams, Step::WritingComposition, Step::Saving},
         {Step::Saving, 0, 0},
         nullptr},
        {"the case does not open",
         small_case(),
         "нет такого кейса.json",
         "отчет.xlsx",
         {Step::Connecting},
         {Step::Connecting, 0, 0},
         "Не удалось подключиться к файлу HYSYS: "},
        {"the first stream cannot be read",
         small_case({{{"object", "material_stream"}, {"name", "Сырье"}, {"member", "MassFlow"}, {"message", "нет"}}}),
         "кейс.json",
         "отчет.xlsx",
         {Step::Connecting, Step::ReadingStreams},
         {Step::ReadingStreams, 0, 2},
         "Не удалось создать отчет: "},
        {"the folder is missing",
         small_case(),
         "кейс.json",
         fs::path("нет папки") / "отчет.xlsx",
         {Step::Connecting, Step::ReadingStreams, Step::WritingComposition, Step::Saving},
         {Step::Saving, 0, 0},
         "Не удалось создать отчет: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.reset();
        write_case(c.description);
        struct Heard {
            bool busy;
            ReportProgress progress;
        };
        std::vector<Heard> heard;
        bool busy = false;
        ReportHooks hooks;
        hooks.busy = [&] { busy = true; };
        hooks.idle = [&] { busy = false; };
        hooks.progress = [&](const ReportProgress& p) { heard.push_back({busy, p}); };
        std::unique_ptr<Caselift> importer;
        try {
            run_report({utf8(dir / c.case_name), "kPa", utf8(dir.path() / c.workbook)}, importer, hooks);
            EXPECT_EQ(c.failure, nullptr) << "the report did not fail";
        } catch (const Error& e) {
            ASSERT_NE(c.failure, nullptr) << e.message();
            EXPECT_TRUE(e.message().starts_with(c.failure)) << e.message();
        }

        ASSERT_FALSE(heard.empty());
        std::vector<Step> steps;
        for (std::size_t i = 0; i < heard.size(); ++i) {
            const ReportProgress& p = heard[i].progress;
            EXPECT_TRUE(heard[i].busy) << i;
            if (steps.empty() || steps.back() != p.step) {
                steps.push_back(p.step);
                EXPECT_EQ(p.done, 0U) << "a step starts at 0: " << progress_text(p);
            } else {
                EXPECT_GT(p.done, heard[i - 1].progress.done) << progress_text(p);
            }
            EXPECT_LE(p.done, p.total);
            // A counted step that is left was done to its end.
            const bool left = i + 1 < heard.size() && heard[i + 1].progress.step != p.step;
            if (left && p.counted()) {
                EXPECT_EQ(p.done, p.total) << progress_text(p);
            }
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(heard.back().progress, c.last);
    }
}

// A display hears a step's first report and its end at once, and what lies
// between them at most once per interval.
TEST(ProgressThrottleTest, PassesStepsAndEndsAtOnceAndTheRestOncePerInterval) {
    using namespace std::chrono_literals;
    struct Event {
        int at_ms;
        ReportProgress progress;
        bool passes;
    };
    const std::vector<Event> events = {
        {0, {Step::Connecting, 0, 0}, true},            // the first report
        {10, {Step::ReadingStreams, 0, 100}, true},     // a new step
        {20, {Step::ReadingStreams, 1, 100}, false},    // too soon
        {259, {Step::ReadingStreams, 40, 100}, false},  // still too soon: 249 ms
        {260, {Step::ReadingStreams, 41, 100}, true},   // 250 ms after the last one passed
        {270, {Step::ReadingStreams, 100, 100}, true},  // the step's end
        {280, {Step::WritingComposition, 0, 9}, true},
        {290, {Step::WritingComposition, 5, 9}, false},
        {300, {Step::Saving, 0, 0}, true},   // a new step, though soon
        {310, {Step::Saving, 0, 0}, false},  // an uncounted step has no end to report
        {600, {Step::Saving, 0, 0}, true},
    };
    std::chrono::steady_clock::time_point now{};
    std::vector<ReportProgress> passed;
    ProgressThrottle throttle([&](const ReportProgress& p) { passed.push_back(p); }, 250ms, [&] { return now; });
    std::vector<ReportProgress> expected;
    for (const Event& e : events) {
        now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(e.at_ms);
        throttle(e.progress);
        if (e.passes) expected.push_back(e.progress);
    }
    EXPECT_EQ(passed, expected);
}

}  // namespace
}  // namespace caselift

// The window's reports against the stand-in registered as the executable
// server (the fixture com_executable of tests/windows/CMakeLists.txt registers it;
// elsewhere these tests are skipped), on Qt's offscreen platform: what a
// window that is kept open between reports leaves in the simulator's process.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QPushButton>
#include <QString>

#include "gui/hysys_importer_gui.hpp"
#include "recording_dialogs.hpp"
#include "standin_server_process.hpp"
#include "xlsx_reader.hpp"

namespace caselift {
namespace {

namespace fs = std::filesystem;
using testing::DialogCall;
using testing::DialogScript;
using testing::RecordingDialogs;

constexpr const char* kCase = R"({
  "title": "Сепаратор V-100",
  "property_package": "Peng-Robinson",
  "components": ["Метан", "Пропан"],
  "material_streams": [
    {"name": "Сырьё", "mass_flow": 1000.0, "molar_flow": 50.5, "actual_volume_flow": 12.25, "temperature": 25.0,
     "pressure": 5000.0, "mass_density": 81.6, "mass_fractions": [0.8, 0.2]},
    {"name": "Газ", "mass_flow": 750.0, "molar_flow": 40.0, "actual_volume_flow": 11.0, "temperature": 20.5,
     "pressure": 4950.0, "mass_density": 68.2, "mass_fractions": [0.95, 0.05]}
  ],
  "energy_streams": ["Q-100"],
  "operations": ["V-100"]%s
})";

QString qpath(const fs::path& p) {
    const std::u8string s = p.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(s.data()), static_cast<int>(s.size()));
}

class OutOfProcessWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::standin_is_registered() || !testing::standin_out_of_process())
            GTEST_SKIP() << "needs the stand-in registered as the executable server (scripts/windows-test.sh)";
        // A server of its own, which takes the log's name from this test.
        ASSERT_TRUE(testing::server_process_ended());
        window.set_dialogs(std::make_unique<RecordingDialogs>(script));
    }
    void TearDown() override {
        if (!IsSkipped()) {
            EXPECT_TRUE(testing::server_process_ended());
        }
    }

    // A case file; `failures` is added to the case's description.
    fs::path write_case(const std::string& name, const std::string& failures = {}) {
        std::string text = kCase;
        text.replace(text.find("%s"), 2, failures);
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Makes one report from the window as a user does; the kind of the
    // dialog that ends it.
    DialogCall::Kind report(const fs::path& case_file, const fs::path& book) {
        script->open_answers.push_back(qpath(case_file));
        script->save_answers.push_back(qpath(book));
        window.browse_file();
        window.browse_report_file();
        window.findChild<QPushButton*>(QStringLiteral("create_button"))->click();
        return script->calls.back().kind;
    }

    testing::TempDir dir;
    std::shared_ptr<DialogScript> script = std::make_shared<DialogScript>();
    HYSYSImporterGUI window;
};

TEST_F(OutOfProcessWindow, EachReportLeavesOnlyTheKeptImportersOwnObjectsInTheServer) {
    const testing::LiveObjects live(dir / "живые объекты.txt");
    const long baseline = live.now();

    struct Report {
        const char* what;
        fs::path case_file;
        DialogCall::Kind outcome;
    };
    const std::vector<Report> reports = {
        {"a report", write_case("установка.json"), DialogCall::Kind::Information},
        {"the same case again", dir / "установка.json", DialogCall::Kind::Information},
        {"a failed export",
         write_case("сбой.json",
                    R"(, "failures": [{"object": "material_streams", "member": "Item", "message": "нет потока"}])"),
         DialogCall::Kind::Critical},
        {"a case that cannot be opened", dir / "нет такого кейса.json", DialogCall::Kind::Critical},
        {"one more report", dir / "установка.json", DialogCall::Kind::Information},
    };
    for (const Report& r : reports) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(report(r.case_file, dir / "отчёт.xlsx"), r.outcome);
        // The window keeps the importer of its last connected report, and
        // that one its case, the stream collection and the solver until it
        // goes (its application object is the one this test holds); the
        // streams, components and types the client met during the report
        // went with its close.
        EXPECT_EQ(live.now(), baseline + 3);
    }

    window.hysys_importer.reset();
    EXPECT_EQ(live.now(), baseline);
}

}  // namespace
}  // namespace caselift

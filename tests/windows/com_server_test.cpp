// The importer against the stand-in simulator registered as
// "HYSYS.Application" (scripts/windows-test.sh registers the server DLL in
// the Wine prefix): the application object comes from CLSIDFromProgID and
// CoCreateInstance, every member is reached through IDispatch, and failures
// cross as DISP_E_EXCEPTION with their texts. The test program and the
// server share the stand-in library, hence one simulator state.
#include <windows.h>

#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automation/com_client.hpp"
#include "automation/registry.hpp"
#include "base/error.hpp"
#include "simulation/caselift.hpp"
#include "simulation/labels.hpp"
#include "server_ids.hpp"
#include "standin/simulator.hpp"
#include "xlsx_reader.hpp"

namespace {

using caselift::Caselift;
using caselift::Error;
using caselift::standin::Simulator;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace labels = caselift::labels;

constexpr const char* kTitle = "Установка «Север»";

// Two streams; the first lacks a temperature and one fraction.
constexpr const char* kCase = R"({
  "title": "Установка «Север»",
  "property_package": "Peng-Robinson",
  "components": ["Метан", "Этан", "Пропан"],
  "material_streams": [
    {"name": "Сырьё", "mass_flow": 0.125, "molar_flow": 10.0, "actual_volume_flow": 1.0, "temperature": null,
     "pressure": 101.325, "mass_density": 1.5, "mass_fractions": [0.5, 0.25]},
    {"name": "Газ", "mass_flow": 2.0, "molar_flow": 1.0, "actual_volume_flow": 3.0, "temperature": -18.4,
     "pressure": 6500.0, "mass_density": 73.685, "mass_fractions": [0.7, 0.2, 0.1]}
  ],
  "energy_streams": ["Q-100"],
  "operations": ["V-100", "E-100"]
})";

std::string utf8(const std::filesystem::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    ADD_FAILURE() << "no caselift::Error";
    return {};
}

// The server module's own count of live objects, asked the way COM asks it.
bool server_can_unload() {
    HMODULE server = GetModuleHandleW(L"caselift_comserver.dll");
    if (server == nullptr) return true;
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    auto can_unload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(server, "DllCanUnloadNow")));
    return can_unload != nullptr && can_unload() == S_OK;
}

// Only the stand-in is ever driven: on a machine where the ProgID belongs to
// an installed simulator (or to nothing), these tests do not run.
bool standin_is_registered() {
    CLSID clsid{};
    return SUCCEEDED(CLSIDFromProgID(caselift::comserver::kProgId, &clsid)) &&
           IsEqualCLSID(clsid, caselift::comserver::kStandinClsid);
}

class ThroughCom : public testing::Test {
protected:
    void SetUp() override {
        if (!standin_is_registered())
            GTEST_SKIP() << "the stand-in is not registered as HYSYS.Application (scripts/windows-test.sh does that)";
        Simulator::instance().reset();
        // A folder and a file name in Cyrillic with blanks, as users have them.
        const auto folder = dir / "кейсы установки";
        std::filesystem::create_directory(folder);
        case_path = utf8(folder / std::filesystem::u8path("Север 1.json"));
        std::ofstream(std::filesystem::u8path(case_path), std::ios::binary) << kCase;
    }
    void TearDown() override { Simulator::instance().reset(); }

    caselift::testing::TempDir dir;
    std::string case_path;
};

TEST_F(ThroughCom, TheApplicationComesThroughCom) {
    const auto app = caselift::automation::create_object("HYSYS.Application");
    EXPECT_NE(caselift::automation::com_dispatch_of(app), nullptr);

    // The server's stand-in is the test's: its journal shows the call.
    Simulator::instance().set_journaling(true);
    app.get("SimulationCases");
    const auto& journal = Simulator::instance().journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().object, "application");
    EXPECT_EQ(journal.back().member, "SimulationCases");
}

TEST_F(ThroughCom, SnapshotAndStreamData) {
    Caselift importer(case_path, "bar");
    EXPECT_EQ(importer.file_name, kTitle);
    EXPECT_EQ(importer.thermo_package, "Peng-Robinson");
    EXPECT_THAT(importer.comp_list, testing::ElementsAre("Метан", "Этан", "Пропан"));
    EXPECT_THAT(importer.MatStreamList, testing::ElementsAre("Сырьё", "Газ"));
    EXPECT_THAT(importer.EnerStreamList, testing::ElementsAre("Q-100"));
    EXPECT_THAT(importer.OpList, testing::ElementsAre("V-100", "E-100"));
    EXPECT_TRUE(importer.Solver);
    EXPECT_TRUE(Simulator::instance().is_open(kTitle));

    const auto data = importer.get_stream_data();
    ASSERT_EQ(data.size(), 2u);
    const auto* feed = data.find("Сырьё");
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(*feed->find(labels::kMassFlow), std::optional<double>(0.12));
    EXPECT_EQ(*feed->find(labels::kTemperature), std::nullopt);
    EXPECT_EQ(*feed->find(labels::pressure("bar")), std::optional<double>(1.01));
    // Fractions arrive as a SAFEARRAY of doubles, shorter than the component list.
    ASSERT_EQ(feed->composition.size(), 3u);
    EXPECT_EQ(*feed->composition.find("Метан"), 0.5);
    EXPECT_EQ(*feed->composition.find("Пропан"), 0.0);
    const auto* gas = data.find("Газ");
    ASSERT_NE(gas, nullptr);
    EXPECT_EQ(*gas->find(labels::kTemperature), std::optional<double>(-18.4));
    EXPECT_EQ(*gas->composition.find("Пропан"), 0.1);
}

TEST_F(ThroughCom, FailuresComeBackWithTheirTexts) {
    const std::string missing = utf8(dir / "нет такого кейса.json");
    EXPECT_THAT(message_of([&] { Caselift c(missing); }),
                AllOf(StartsWith("Ошибка при подключении к HYSYS: Ошибка COM при обращении к «Open»: "
                                 "Не удалось открыть кейс «"),
                      HasSubstr("нет такого кейса.json"), EndsWith("(0x80020009)")));
    EXPECT_EQ(message_of([] { Caselift c("Active"); }),
              "Ошибка при подключении к HYSYS: Ошибка COM при обращении к «ActiveDocument»: "
              "Приложение HYSYS: нет открытого кейса (член «ActiveDocument») (0x80020009)");

    Caselift importer(case_path);
    auto& sim = Simulator::instance();
    sim.inject_failure("case", "", "", "Visible", "окно недоступно");
    EXPECT_EQ(message_of([&] { importer.set_visible(0); }),
              "Ошибка при установке видимости: Ошибка COM при обращении к «Visible»: окно недоступно (0x80020009)");

    // Single values and compositions fall back; a failed lookup passes through.
    sim.inject_failure("property", "Газ", "MassFlow", "GetValue", "нет значения");
    sim.inject_failure("material_stream", "Сырьё", "", "ComponentMassFractionValue", "нет состава");
    const auto data = importer.get_stream_data();
    EXPECT_EQ(*data.find("Газ")->find(labels::kMassFlow), std::nullopt);
    EXPECT_EQ(*data.find("Газ")->find(labels::kMolarFlow), std::optional<double>(1.0));
    EXPECT_TRUE(data.find("Сырьё")->composition.empty());
    EXPECT_EQ(data.find("Газ")->composition.size(), 3u);

    sim.inject_failure("material_streams", "", "", "Item", "коллекция недоступна");
    EXPECT_EQ(message_of([&] { importer.get_stream_data(); }),
              "Ошибка COM при обращении к «Item»: коллекция недоступна (0x80020009)");
}

TEST_F(ThroughCom, TheExportWritesItsWorkbookOrFailsWithItsPrefix) {
    // (What the workbook holds is compared with the Linux build's by scripts/windows-test.sh.)
    Caselift importer(case_path, "bar");
    const auto folder = dir / "Отчёты по потокам";
    std::filesystem::create_directory(folder);
    const auto book = folder / std::filesystem::u8path("Север — потоки.xlsx");
    EXPECT_TRUE(importer.export_to_excel(utf8(book)));
    EXPECT_TRUE(std::filesystem::exists(book));

    Simulator::instance().inject_failure("material_streams", "", "", "Item", "коллекция недоступна");
    EXPECT_EQ(message_of([&] { importer.export_to_excel(utf8(folder / "второй.xlsx")); }),
              "Ошибка при экспорте в Excel: Ошибка COM при обращении к «Item»: коллекция недоступна (0x80020009)");
}

TEST_F(ThroughCom, VisibleCloseAndTheActiveCase) {
    Caselift opened(case_path);
    opened.set_visible(0);
    EXPECT_EQ(Simulator::instance().visible(kTitle), 0);
    opened.set_visible(1);
    EXPECT_EQ(Simulator::instance().visible(kTitle), 1);

    Caselift active("ACTIVE");
    EXPECT_EQ(active.file_name, kTitle);
    EXPECT_EQ(Simulator::instance().open_case_count(), 1u);
    active.close();
    EXPECT_FALSE(Simulator::instance().is_open(kTitle));
    active.close();  // already closed: quiet
    opened.close();
}

TEST_F(ThroughCom, EveryServerObjectIsReleasedWithTheImporter) {
    {
        Caselift importer(case_path);
        importer.get_stream_data();
        EXPECT_FALSE(server_can_unload());
    }
    EXPECT_TRUE(server_can_unload());
}

TEST_F(ThroughCom, AMultithreadedCallerIsServedAsWell) {
    std::string title;
    std::string failure;
    std::thread([&] {
        // A thread that its owner set up for the multithreaded apartment.
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
        try {
            Caselift importer(case_path);
            title = importer.file_name;
        } catch (const Error& e) {
            failure = e.message();
        }
        CoUninitialize();
    }).join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(title, kTitle);
}

TEST(ComServer, AProgIdNobodyRegisteredGivesAReadableText) {
    EXPECT_THAT(message_of([] { caselift::automation::create_object("Caselift.NoSuchServer"); }),
                AllOf(StartsWith("Сервер автоматизации «Caselift.NoSuchServer» не зарегистрирован ("),
                      EndsWith("0x800401F3)")));
}

} // namespace

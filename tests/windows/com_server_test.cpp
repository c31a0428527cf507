// The importer against the stand-in simulator registered as
// "HYSYS.Application" (scripts/windows-test.sh registers it in the Wine
// prefix, once as the in-process DLL and once as the executable server): the
// application object comes from CLSIDFromProgID and CoCreateInstance, every
// member is reached through IDispatch, and failures cross as
// DISP_E_EXCEPTION with their texts. In-process, the test program and the
// server share the stand-in library, hence one simulator state, which some
// tests look into; out of process, only what crosses COM can be seen, and the
// server's faults (busy, gone) are told to it by the case file.
#include <windows.h>

#include <objbase.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automation/com_client.hpp"
#include "automation/com_retry.hpp"
#include "automation/registry.hpp"
#include "base/error.hpp"
#include "failure_text.hpp"
#include "simulation/case_snapshot.hpp"
#include "simulation/caselift.hpp"
#include "simulation/labels.hpp"
#include "server_ids.hpp"
#include "snapshot_expectations.hpp"
#include "standin/simulator.hpp"
#include "standin_server_process.hpp"
#include "xlsx_reader.hpp"

namespace {

using caselift::Caselift;
using caselift::Error;
using caselift::testing::message_of;
using caselift::testing::server_process_ended;
using caselift::testing::server_process_running;
using caselift::testing::standin_is_registered;
using caselift::testing::standin_out_of_process;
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

// The server module's own count of live objects, asked the way COM asks it.
bool server_can_unload() {
    HMODULE server = GetModuleHandleW(L"caselift_comserver.dll");
    if (server == nullptr) return true;
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    auto can_unload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(server, "DllCanUnloadNow")));
    return can_unload != nullptr && can_unload() == S_OK;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A case of `streams` streams and three components, with `extra` fields
// (for example "server_faults") added to the top-level object.
std::string case_text(int streams, const std::string& extra = {}) {
    std::string text = R"({"title": "Большая установка", "property_package": "PR",
        "components": ["Метан", "Этан", "Пропан"], "material_streams": [)";
    for (int i = 0; i < streams; ++i) {
        if (i > 0) text += ",";
        text += R"({"name": "Поток )" + std::to_string(i + 1) +
                R"(", "mass_flow": 1.5, "molar_flow": 2.0, "actual_volume_flow": 3.0, "temperature": 20.0,
                  "pressure": 101.325, "mass_density": 1.2, "mass_fractions": [0.5, 0.3, 0.2]})";
    }
    text += "]";
    if (!extra.empty()) text += ", " + extra;
    return text + "}";
}

class ThroughCom : public testing::Test {
protected:
    void SetUp() override {
        if (!standin_is_registered())
            GTEST_SKIP() << "the stand-in is not registered as HYSYS.Application (scripts/windows-test.sh does that)";
        Simulator::instance().reset();
        remote = standin_out_of_process();
        // The executable server writes the calls it served here when it ends.
        counts = dir / "вызовы.txt";
        _wputenv_s(L"CASELIFT_STANDIN_COUNTS", counts.wstring().c_str());
        // A folder and a file name in Cyrillic with blanks, as users have them.
        const auto folder = dir / "кейсы установки";
        std::filesystem::create_directory(folder);
        case_path = utf8(folder / std::filesystem::u8path("Север 1.json"));
        std::ofstream(std::filesystem::u8path(case_path), std::ios::binary) << kCase;
    }
    void TearDown() override {
        // Each test starts its own executable server: the one before has
        // ended, and has written its counts into this test's folder before
        // the folder goes.
        if (remote) {
            EXPECT_TRUE(server_process_ended());
        }
        Simulator::instance().reset();
        caselift::automation::com_set_busy_limit(std::chrono::seconds(60));
        _wputenv_s(L"CASELIFT_STANDIN_COUNTS", L"");
    }

    std::string write_case(const std::string& name, const std::string& text) {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return utf8(path);
    }

    // The calls the executable server served, once it has ended: "Invoke" -> n.
    std::map<std::string, unsigned long long> served_calls() {
        std::map<std::string, unsigned long long> calls;
        EXPECT_TRUE(server_process_ended());
        std::istringstream lines(read_file(counts));
        std::string kind;
        unsigned long long n = 0;
        while (lines >> kind >> n) calls[kind] = n;
        std::filesystem::remove(counts);
        return calls;
    }

    caselift::testing::TempDir dir;
    std::string case_path;
    std::filesystem::path counts;
    bool remote = false;
};

// What only the executable server can show: a process of its own that can
// be busy or gone.
class OutOfProcess : public ThroughCom {
protected:
    void SetUp() override {
        ThroughCom::SetUp();
        if (!IsSkipped() && !remote) GTEST_SKIP() << "needs the executable server registered";
    }
};

TEST_F(ThroughCom, TheApplicationComesThroughCom) {
    const auto app = caselift::automation::create_object("HYSYS.Application");
    EXPECT_NE(caselift::automation::com_dispatch_of(app), nullptr);
    // The registered form is the one that serves.
    EXPECT_EQ(GetModuleHandleW(L"caselift_comserver.dll") == nullptr, remote);
    if (remote) {
        EXPECT_TRUE(server_process_running());
        return;
    }

    // The server's stand-in is the test's: its journal shows the call.
    Simulator::instance().set_journaling(true);
    app.get("SimulationCases");
    const auto& journal = Simulator::instance().journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().object, "application");
    EXPECT_EQ(journal.back().member, "SimulationCases");
}

// The example case whose stream collection cannot look a stream up.
std::string item_failure() {
    std::string text = kCase;
    text.insert(
        text.rfind('}'),
        R"(, "failures": [{"object": "material_streams", "member": "Item", "message": "коллекция недоступна"}])");
    return text;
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
    if (!remote) {
        EXPECT_TRUE(Simulator::instance().is_open(kTitle));
    }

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

// Every quantity of the bundled example (its rich-feed variant: an unsolved
// stream among them), read through COM by the one reading function, is the
// case file's value: what the Linux build reads from the same file.
TEST_F(ThroughCom, EveryQuantityOfTheExampleAsTheCaseFileGivesIt) {
    wchar_t own[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    const auto example = std::filesystem::path(own).parent_path() / L"gas_plant_rich_feed.json";
    const auto file = nlohmann::json::parse(read_file(example));

    Caselift importer(utf8(example));
    const caselift::CaseSnapshot snapshot = caselift::read_case_snapshot(importer);
    importer.close();
    caselift::testing::expect_snapshot_of_case_file(snapshot, file);
    EXPECT_TRUE(snapshot.missing.empty());
    EXPECT_THAT(snapshot.unsolved_streams(), testing::ElementsAre("Газ на факел"));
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

    // Told by the case file, so that the executable server fails the same way.
    std::string with_failures = kCase;
    with_failures.insert(with_failures.rfind('}'), R"(, "failures": [
        {"object": "case", "member": "Visible", "message": "окно недоступно"},
        {"object": "property", "name": "Газ", "property": "MassFlow", "member": "GetValue", "message": "нет значения"},
        {"object": "material_stream", "name": "Сырьё", "member": "ComponentMassFractionValue", "message": "нет состава"}])");
    Caselift importer(write_case("сбои.json", with_failures));
    EXPECT_EQ(message_of([&] { importer.set_visible(0); }),
              "Ошибка при установке видимости: Ошибка COM при обращении к «Visible»: окно недоступно (0x80020009)");

    // Single values and compositions fall back; a failed lookup passes through.
    const auto data = importer.get_stream_data();
    EXPECT_EQ(*data.find("Газ")->find(labels::kMassFlow), std::nullopt);
    EXPECT_EQ(*data.find("Газ")->find(labels::kMolarFlow), std::optional<double>(1.0));
    EXPECT_TRUE(data.find("Сырьё")->composition.empty());
    EXPECT_EQ(data.find("Газ")->composition.size(), 3u);

    Caselift no_lookup(write_case("нет потоков.json", item_failure()));
    EXPECT_EQ(message_of([&] { no_lookup.get_stream_data(); }),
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

    Caselift failing(write_case("нет потоков.json", item_failure()));
    EXPECT_EQ(message_of([&] { failing.export_to_excel(utf8(folder / "второй.xlsx")); }),
              "Ошибка при экспорте в Excel: Ошибка COM при обращении к «Item»: коллекция недоступна (0x80020009)");
}

TEST_F(ThroughCom, VisibleCloseAndTheActiveCase) {
    Caselift opened(case_path);
    opened.set_visible(0);
    if (!remote) {
        EXPECT_EQ(Simulator::instance().visible(kTitle), 0);
    }
    opened.set_visible(1);
    if (!remote) {
        EXPECT_EQ(Simulator::instance().visible(kTitle), 1);
    }

    Caselift active("ACTIVE");
    EXPECT_EQ(active.file_name, kTitle);
    if (!remote) {
        EXPECT_EQ(Simulator::instance().open_case_count(), 1u);
    }
    active.close();
    if (!remote) {
        EXPECT_FALSE(Simulator::instance().is_open(kTitle));
    }
    // Closed: the server refuses the case's members.
    EXPECT_THAT(message_of([&] { active.set_visible(0); }), HasSubstr("закрыт"));
    active.close();  // already closed: quiet
    opened.close();
}

TEST_F(ThroughCom, EveryServerObjectIsReleasedWithTheImporter) {
    {
        Caselift importer(case_path);
        importer.get_stream_data();
        EXPECT_EQ(server_can_unload(), remote);  // out of process: nothing of it loaded here
    }
    EXPECT_TRUE(server_can_unload());
    // The executable server ends with its last object.
    if (remote) {
        EXPECT_TRUE(server_process_ended());
    }
}

TEST_F(ThroughCom, TheTypeAClientStillHoldsKeepsTheServer) {
    // A client may let go of an object's type after the object itself, as
    // the IDispatch client does with the types it has cached.
    ITypeInfo* type = nullptr;
    {
        const auto app = caselift::automation::create_object("HYSYS.Application");
        ASSERT_EQ(caselift::automation::com_dispatch_of(app)->GetTypeInfo(0, LOCALE_USER_DEFAULT, &type), S_OK);
        ASSERT_NE(type, nullptr);
    }
    // Still held: the server stays (in process: its module stays loaded).
    if (remote) {
        Sleep(500);
        EXPECT_TRUE(server_process_running());
    } else {
        EXPECT_FALSE(server_can_unload());
    }
    // And it still answers, for what a type is asked.
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(type->GetTypeAttr(&attr), S_OK);
    type->ReleaseTypeAttr(attr);
    type->Release();
    // Then it ends as with any last object.
    EXPECT_TRUE(server_can_unload());
    if (remote) {
        EXPECT_TRUE(server_process_ended());
    }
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

// ------------------------------------------------------------ busy or gone

TEST_F(OutOfProcess, ABusyServerIsWaitedForAndTheCallsGoOn) {
    {
        // Busy for 1.5 s from its tenth call on: while the case is being read.
        Caselift importer(write_case(
            "занят.json", case_text(5, R"("server_faults": {"busy_after_calls": 10, "busy_seconds": 1.5})")));
        EXPECT_EQ(importer.MatStreamList.size(), 5u);
        EXPECT_EQ(*importer.get_stream_data().find("Поток 5")->find(labels::kMassFlow), std::optional<double>(1.5));
        importer.close();
    }
    const auto calls = served_calls();
    EXPECT_GT(calls.at("filter_refused"), 0u);
    // Which way the refusals reached the client: on Windows COM turns the
    // filter's refusal into a retry by the client's filter and the call
    // never reaches the adapter; a runtime that carries the call on anyway
    // has the adapter refuse it again, and the client's own loop retries.
    std::cout << "refused by the server's message filter: " << calls.at("filter_refused")
              << ", of them refused again by the adapter: " << calls.at("refused") << '\n';
}

TEST_F(OutOfProcess, BusyPastTheBoundFailsWithTheBusyText) {
    // Busy for 5 s, waited for 1 s.
    caselift::automation::com_set_busy_limit(std::chrono::seconds(1));
    const std::string busy = case_text(5, R"("server_faults": {"busy_after_calls": 10, "busy_seconds": 5})");
    EXPECT_THAT(message_of([&] { Caselift c(write_case("занят.json", busy)); }),
                AllOf(StartsWith("Ошибка при подключении к HYSYS: Симулятор HYSYS занят и не принимает обращение к «"),
                      EndsWith("» уже 1 с: дождитесь окончания расчёта и повторите")));

    // Busy in the middle of the export: not a workbook of missing values.
    const std::string later = case_text(40, R"("server_faults": {"busy_after_calls": 250, "busy_seconds": 5})");
    Caselift importer(write_case("занят позже.json", later));
    const auto book = dir / "отчёт.xlsx";
    EXPECT_THAT(message_of([&] { importer.export_to_excel(utf8(book)); }),
                StartsWith("Ошибка при экспорте в Excel: Симулятор HYSYS занят"));
    EXPECT_FALSE(std::filesystem::exists(book));
    importer.close();  // quiet, though still busy
}  // the server ends once it is no longer busy and has seen its objects released

TEST_F(OutOfProcess, AServerGoneMidExportFailsAndLeavesTheOldWorkbook) {
    const auto book = dir / "отчёт.xlsx";
    std::ofstream(book, std::ios::binary) << "прежний отчёт";
    {
        const std::string dying = case_text(40, R"("server_faults": {"exit_after_calls": 300})");
        Caselift importer(write_case("сбой.json", dying));
        EXPECT_THAT(
            message_of([&] { importer.export_to_excel(utf8(book)); }),
            AllOf(StartsWith("Ошибка при экспорте в Excel: Связь с симулятором HYSYS потеряна при обращении к «"),
                  HasSubstr("»: программа симулятора закрыта или завершилась аварийно (0x")));
        EXPECT_EQ(read_file(book), "прежний отчёт");
        importer.close();  // quiet
        EXPECT_THAT(message_of([&] { importer.set_visible(1); }),
                    StartsWith("Ошибка при установке видимости: Связь с симулятором HYSYS потеряна"));
    }  // the importer's handles on the dead server are released without a hang
    EXPECT_TRUE(server_process_ended());
    // A new server comes up for the next client.
    Caselift again(case_path);
    EXPECT_EQ(again.file_name, kTitle);
}

TEST_F(OutOfProcess, EachMemberNameIsResolvedOncePerType) {
    // The calls that reach the server for a case of `streams` streams (three
    // components), read or exported.
    auto served = [&](int streams, bool exported) {
        {
            Caselift importer(write_case("потоки.json", case_text(streams)));
            if (exported) {
                EXPECT_TRUE(importer.export_to_excel(utf8(dir / "потоки.xlsx")));
            } else {
                importer.get_stream_data();
            }
            importer.close();
        }
        return served_calls();
    };
    const auto few = served(4, false);
    const auto many = served(40, false);
    // No GetIDsOfNames per stream ...
    EXPECT_EQ(few.at("GetIDsOfNames"), many.at("GetIDsOfNames"));
    // ... and per stream: Item, the six property objects and their GetValue,
    // the fractions, and its name when the case's streams are listed. One
    // GetTypeInfo for the stream (listed and looked up, it is one object) and
    // one for each property object.
    EXPECT_EQ(many.at("Invoke") - few.at("Invoke"), 36u * (1 + 6 * 2 + 1 + 1));
    EXPECT_EQ(many.at("GetTypeInfo") - few.at("GetTypeInfo"), 36u * (1 + 6));
    EXPECT_EQ(many.at("refused"), 0u);

    // The composition table: the two calls per cell it must make (Item and
    // the fraction read), nothing more.
    const auto exported = served(40, true);
    EXPECT_EQ(exported.at("Invoke") - many.at("Invoke"), 40u * 3 * 2);
    EXPECT_EQ(exported.at("GetTypeInfo"), many.at("GetTypeInfo"));
    EXPECT_EQ(exported.at("GetIDsOfNames"), many.at("GetIDsOfNames"));
}

// caselift-report.exe, beside this test, run on `cases` with its workbooks
// into `folder`: its exit status, or -1 when it did not start or end within
// two minutes.
int run_report_command(const std::vector<std::string>& cases, const std::filesystem::path& folder) {
    wchar_t own[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (n == 0 || n == MAX_PATH) return -1;
    const auto program = std::filesystem::path(own).parent_path() / L"caselift-report.exe";
    auto quoted = [](const std::wstring& arg) { return L"\"" + arg + L"\""; };
    std::wstring command = quoted(program.wstring());
    for (const std::string& c : cases) command += L" " + quoted(std::filesystem::u8path(c).wstring());
    command += L" -d " + quoted(folder.wstring());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return -1;
    DWORD status = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 120'000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &status);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

TEST_F(OutOfProcess, AReportRunOfSeveralCasesLeavesTheServerAsItFoundIt) {
    // The test's own application object keeps one server up for the whole
    // run, so what one case left behind would be there when the next began.
    const caselift::testing::LiveObjects live(dir / "живые объекты.txt");
    const long baseline = live.now();
    const std::vector<std::string> cases = {
        case_path,                                       // a report
        write_case("нет потоков.json", item_failure()),  // an export that fails
        write_case("второй.json", case_text(5)),         // another report
        utf8(dir / "нет такого кейса.json"),             // a case that cannot be opened
    };
    const std::size_t before = live.noted().size();
    EXPECT_EQ(run_report_command(cases, dir / "книги"), 1);  // done, some of them failed
    // Every case asked for the application object once, and found no more
    // than the test's own: nothing of the cases before it.
    const auto noted = live.noted();
    std::cout << "the server's live objects: " << baseline << " before the run, when each case began:";
    for (std::size_t i = before; i < noted.size(); ++i) std::cout << ' ' << noted[i];
    std::cout << '\n';
    ASSERT_EQ(noted.size(), before + cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(noted[before + i], baseline) << "case " << i + 1;
    EXPECT_EQ(live.now(), baseline);
}

TEST(ComServer, AProgIdNobodyRegisteredGivesAReadableText) {
    EXPECT_THAT(message_of([] { caselift::automation::create_object("Caselift.NoSuchServer"); }),
                AllOf(StartsWith("Сервер автоматизации «Caselift.NoSuchServer» не зарегистрирован ("),
                      EndsWith("0x800401F3)")));
}

}  // namespace

// The case importer against the stand-in simulator: the snapshot, the
// summary text, the stream data and what each simulator failure leads to.
#include "simulation/caselift.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "automation/registry.hpp"
#include "base/error.hpp"
#include "simulation/labels.hpp"
#include "standin/simulator.hpp"
#include "xlsx_reader.hpp"

namespace caselift {
namespace {

namespace fs = std::filesystem;
using standin::Call;
using standin::Simulator;
using testing::TempDir;

// Prefixes the importer puts before the simulator's own message. The tests rebuild the whole
// expected text from prefix and inner message, so both constants must match the importer's wording
// to the last space.
constexpr std::string_view kConnectPrefix = "Ошибка при подключении к HYSYS: ";
constexpr std::string_view kVisiblePrefix = "Ошибка при установке видимости: ";

// Copies the UTF-8 bytes of the path one by one into a plain string. path::string() would use the
// platform's narrow encoding, which on Windows need not be able to hold the Cyrillic names used
// below.
std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The inverse of utf8: building the path from a u8string makes it decode the bytes as UTF-8
// whatever the platform's narrow encoding is.
fs::path from_utf8(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

// The macro must expand to a string literal, because the slash is joined to it by literal
// concatenation.
std::string fixture(std::string_view name) { return std::string(CASELIFT_SIMULATION_FIXTURES "/") + std::string(name); }

// Copies a fixture to `target` (made with its parent directories).
void copy_fixture(std::string_view name, const fs::path& target) {
    fs::create_directories(target.parent_path());
    fs::copy_file(from_utf8(fixture(name)), target, fs::copy_options::overwrite_existing);
}

// Runs a test body in another current directory and comes back.
class ScopedCurrentDir {
public:
    // The old directory is saved in the initialiser, before the body changes it. Declare this
    // object after the TempDir it enters: locals are destroyed in reverse order, so the process
    // has left the directory before the TempDir ends.
    explicit ScopedCurrentDir(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCurrentDir() {
        std::error_code ec;
        // The overload with an error code is used because an exception leaving a destructor would
        // end the whole test program.
        fs::current_path(saved_, ec);
    }
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    fs::path saved_;
};

// The error `body` throws; fails the test when it throws none.
Error error_of(const std::function<void()>& body) {
    // Returns a copy, so message and cause can be checked after the handler has ended. An
    // exception that is not an Error passes through and is reported by the test framework.
    try {
        body();
    } catch (const Error& e) {
        return e;
    }
    // ASSERT macros return without a value and so cannot be used in a function that returns an
    // Error. The failure is recorded here, and the empty Error lets the caller run on into its own
    // checks.
    ADD_FAILURE() << "no caselift::Error was thrown";
    return Error("");
}

// First argument of a call as text: an empty string when there are no arguments, a marker when the
// argument is of another kind. The marker makes a wrong argument show up as a readable mismatch in
// the journal comparisons.
std::string text_arg(const Call& c) {
    if (c.args.empty()) return {};
    return c.args.front().kind() == automation::Value::Kind::Text ? c.args.front().as_text() : "<not text>";
}

// One journal entry in a compact form: "material_stream[101].MassFlow",
// "property[101].Pressure.GetValue(kPa)", "material_streams.Item(101)".
std::string brief(const Call& c) {
    // The element name goes in brackets only for streams and their property objects, since several
    // of those share one object kind. A collection lookup shows the name as its argument instead,
    // and other objects appear without any name.
    std::string s = c.object;
    if (c.object == "material_stream" || c.object == "property") s += "[" + c.name + "]";
    if (!c.property.empty()) s += "." + c.property;
    s += "." + c.member;
    if (!c.args.empty()) s += "(" + text_arg(c) + ")";
    return s;
}

std::vector<std::string> brief_journal() {
    std::vector<std::string> out;
    for (const Call& c : Simulator::instance().journal()) out.push_back(brief(c));
    return out;
}

// The pointers refer to entries of the simulator's journal, not to copies. Use them before more
// calls are journalled or the journal is cleared.
std::vector<const Call*> calls_of(std::string_view object, std::string_view member) {
    std::vector<const Call*> out;
    for (const Call& c : Simulator::instance().journal())
        if (c.object == object && c.member == member) out.push_back(&c);
    return out;
}

// The labels in the order a stream record lists them. The numbers in ExpectedStream::values follow
// the same order, so index 3 is the temperature and index 4 the pressure, the one label that
// carries the chosen unit.
std::vector<std::string> property_labels(std::string_view pressure_unit) {
    return {std::string(labels::kMassFlow),    std::string(labels::kMolarFlow), std::string(labels::kActualVolumeFlow),
            std::string(labels::kTemperature), labels::pressure(pressure_unit), std::string(labels::kMassDensity)};
}

using Values = std::vector<std::optional<double>>;
using Composition = std::vector<std::pair<std::string, double>>;

// Drops the labels and keeps the order, so a whole record can be compared with a plain list. An
// absent value stays as an empty optional in its place and does not shift the later ones.
Values values_of(const StreamRecord& r) {
    Values out;
    for (const auto& [label, value] : r.properties) out.push_back(value);
    return out;
}

std::vector<std::string> labels_of(const StreamRecord& r) {
    std::vector<std::string> out;
    for (const auto& [label, value] : r.properties) out.push_back(label);
    return out;
}

// Copied into a vector of pairs so that a comparison covers the order of the components as well as
// their fractions.
Composition composition_of(const StreamRecord& r) { return {r.composition.begin(), r.composition.end()}; }

std::vector<std::string> names_of(const StreamData& data) {
    std::vector<std::string> out;
    for (const auto& [name, record] : data) out.push_back(name);
    return out;
}

// Fixture for the importer tests. The simulator is one shared instance, so it is reset before and
// after each test: an open case, an injected failure or a journal left over would otherwise change
// the next test. Journaling is off by default, and a test turns it on just before the calls it
// wants to examine.
class CaseliftTest : public ::testing::Test {
protected:
    // The stand-in is registered explicitly so these tests need no COM and
    // no library lookup on any platform.
    CaseliftTest() : server_("HYSYS.Application", [] { return Simulator::instance().application(); }) {}

    void SetUp() override {
        sim().reset();
        sim().set_journaling(false);
    }
    void TearDown() override {
        sim().set_journaling(false);
        sim().reset();
    }

    static Simulator& sim() { return Simulator::instance(); }

private:
    automation::ScopedServer server_;
};

// ------------------------------------------------------------- snapshot

TEST_F(CaseliftTest, SnapshotOfAnOpenedCase) {
    Caselift importer(fixture("plant.json"));

    EXPECT_TRUE(importer.app);
    EXPECT_TRUE(importer.case_);
    EXPECT_TRUE(importer.MatStreams);
    EXPECT_TRUE(importer.Solver);
    EXPECT_EQ(importer.file_name, "Plant");
    EXPECT_EQ(importer.thermo_package, "NRTL");
    EXPECT_EQ(importer.comp_list, (std::vector<std::string>{"H2O", "Methanol", "Ethanol"}));
    EXPECT_EQ(importer.MatStreamList, (std::vector<std::string>{"101", "102", "103", "104", "105", "106", "107", "108",
                                                                "109", "110", "111", "112"}));
    EXPECT_EQ(importer.EnerStreamList, (std::vector<std::string>{"Q-100", "Q-101"}));
    EXPECT_EQ(importer.OpList, (std::vector<std::string>{"V-100", "E-100", "P-100"}));
    // No unit was passed to the constructor, so this is its default.
    EXPECT_EQ(importer.pressure_unit, "kPa");
    EXPECT_TRUE(sim().is_open("Plant"));
    EXPECT_EQ(sim().open_case_count(), 1u);

    // Four lines with no line break after the last. The stream operator must write exactly the
    // text that summary() returns.
    const std::string expected = "Файл: Plant\nТермодинамический пакет: NRTL\nКоличество компонентов: 3\n"
                                 "Количество материальных потоков: 12";
    EXPECT_EQ(importer.summary(), expected);
    std::ostringstream out;
    out << importer;
    EXPECT_EQ(out.str(), expected);
}

TEST_F(CaseliftTest, SummaryOfACaseWithoutComponents) {
    const Caselift importer(fixture("no_components.json"), "bar");
    EXPECT_TRUE(importer.comp_list.empty());
    EXPECT_EQ(importer.pressure_unit, "bar");
    EXPECT_EQ(importer.summary(), "Файл: Без компонентов\nТермодинамический пакет: SRK\nКоличество компонентов: 0\n"
                                  "Количество материальных потоков: 2");
}

// Pins the full sequence of simulator calls made by the constructor. Each step goes back to
// case.Flowsheet instead of reusing an earlier flowsheet object. MaterialStreams is requested
// twice in a row: the first result is enumerated, the second is not. The empty fixture keeps the
// list free of name reads for single elements.
TEST_F(CaseliftTest, ConstructorStartsEveryStepFromTheCase) {
    sim().set_journaling(true);
    const std::string path = fixture("empty.json");
    const Caselift importer(path);

    const std::vector<std::string> expected = {
        "application.SimulationCases",
        "simulation_cases.Open(" + utf8(fs::absolute(from_utf8(path)).lexically_normal()) + ")",
        "case.Title",
        "title.Value",
        "case.Flowsheet",
        "flowsheet.FluidPackage",
        "fluid_package.PropertyPackageName",
        "case.Flowsheet",
        "flowsheet.FluidPackage",
        "fluid_package.Components",
        "components._NewEnum",
        "case.Flowsheet",
        "flowsheet.MaterialStreams",
        "material_streams._NewEnum",
        "case.Flowsheet",
        "flowsheet.MaterialStreams",
        "case.Flowsheet",
        "flowsheet.EnergyStreams",
        "energy_streams._NewEnum",
        "case.Flowsheet",
        "flowsheet.Operations",
        "operations._NewEnum",
        "case.Solver",
    };
    // Compares whole lists, so an added, dropped or reordered call fails the test even when the
    // snapshot itself stays the same.
    EXPECT_EQ(brief_journal(), expected);
}

// The word is compared without regard to letter case. Adoption must go through ActiveDocument once
// and never through Open, and the number of open cases must stay at one.
TEST_F(CaseliftTest, ActiveInAnyLetterCaseAdoptsTheActiveCase) {
    const Caselift opened(fixture("plant.json"));
    for (const char* word : {"active", "ACTIVE", "Active", "aCtIvE"}) {
        SCOPED_TRACE(word);
        // Cleared on each pass, because the check below expects exactly one ActiveDocument call
        // and would otherwise count those of earlier words.
        sim().clear_journal();
        sim().set_journaling(true);
        const Caselift adopted(word);
        sim().set_journaling(false);
        EXPECT_EQ(adopted.file_name, "Plant");
        EXPECT_EQ(adopted.MatStreamList, opened.MatStreamList);
        EXPECT_EQ(calls_of("application", "ActiveDocument").size(), 1u);
        EXPECT_TRUE(calls_of("simulation_cases", "Open").empty());
        EXPECT_EQ(sim().open_case_count(), 1u);
    }
}

TEST_F(CaseliftTest, WordsThatOnlyResembleActiveAreFilePaths) {
    // A case is active, so adopting it by mistake would show its title.
    const Caselift opened(fixture("plant.json"));
    const TempDir dir;
    const ScopedCurrentDir cwd(dir.path());
    for (const char* name : {" active", "active ", "active.hsc", "activ"}) {
        SCOPED_TRACE(std::string("«") + name + "»");
        // Gives the look-alike name a real case file with a different title. Taking the name as a
        // path yields that title, while adopting the active case would yield "Plant".
        copy_fixture("empty.json", dir / name);
        sim().clear_journal();
        sim().set_journaling(true);
        const Caselift importer(name);
        sim().set_journaling(false);
        EXPECT_EQ(importer.file_name, "Пустой кейс");
        const auto open = calls_of("simulation_cases", "Open");
        // Must stop the test here when nothing was opened, because front() of an empty vector is
        // undefined.
        ASSERT_EQ(open.size(), 1u);
        // (Windows drops a trailing blank from a file name when it makes the path absolute.)
        EXPECT_EQ(text_arg(*open.front()), utf8(fs::absolute(from_utf8(name))));
        EXPECT_TRUE(calls_of("application", "ActiveDocument").empty());
    }
}

TEST_F(CaseliftTest, RelativeCyrillicPathReachesOpenAbsoluteAndNormalised) {
    const TempDir dir;
    copy_fixture("gas_plant.json", dir / "Рабочая папка/кейсы/установка.json");
    const ScopedCurrentDir cwd(dir / "Рабочая папка");

    sim().set_journaling(true);
    // The dot is dropped and the first folder cancels against the two dots, so what remains is
    // кейсы/установка.json below the current directory.
    const Caselift importer("кейсы/./../кейсы/установка.json");
    EXPECT_EQ(importer.file_name, "Установка подготовки газа");
    const auto open = calls_of("simulation_cases", "Open");
    ASSERT_EQ(open.size(), 1u);
    // The expected path is joined piece by piece so that it gets the platform's own separators. It
    // starts from current_path() rather than from dir, since the system may spell the same
    // directory differently, for example through a symbolic link.
    EXPECT_EQ(text_arg(*open.front()), utf8(fs::current_path() / from_utf8("кейсы") / from_utf8("установка.json")));
}

TEST_F(CaseliftTest, AbsoluteCyrillicPathOpens) {
    const TempDir dir;
    const fs::path file = dir / "Кейсы/установка.json";
    copy_fixture("gas_plant.json", file);
    sim().set_journaling(true);
    const Caselift importer(utf8(file));
    EXPECT_EQ(importer.file_name, "Установка подготовки газа");
    // at(0) throws when no Open call was journalled, so a missing call fails the test instead of
    // reading past the end.
    EXPECT_EQ(text_arg(*calls_of("simulation_cases", "Open").at(0)), utf8(file.lexically_normal()));
}

// ------------------------------------------------------ constructor failures

struct StepFailure {
    // One member to break, and how the constructor is started. An empty name applies to every
    // object of that kind; a given name picks one element, such as the component "Methanol", so
    // that the failure comes in the middle of an enumeration.
    const char* object;
    const char* name;
    const char* member;
    bool active;  // adopt the active case instead of opening the file
};

// Goes through the constructor's calls one at a time and breaks each in turn. Whatever step fails,
// the outer message must be the prefix plus the inner text, and the inner error must be kept as
// the cause. A call added to the constructor needs its own row here.
TEST_F(CaseliftTest, AFailureInAnyConstructorStepCarriesTheConnectPrefix) {
    const StepFailure steps[] = {
        {"application", "", "ActiveDocument", true},
        {"application", "", "SimulationCases", false},
        {"simulation_cases", "", "Open", false},
        {"case", "", "Title", false},
        {"title", "", "Value", false},
        {"case", "", "Flowsheet", false},
        {"flowsheet", "", "FluidPackage", false},
        {"fluid_package", "", "PropertyPackageName", false},
        {"fluid_package", "", "Components", false},
        {"components", "", "_NewEnum", false},
        {"component", "Methanol", "name", false},
        {"flowsheet", "", "MaterialStreams", false},
        {"material_streams", "", "_NewEnum", false},
        {"material_stream", "105", "name", false},
        {"flowsheet", "", "EnergyStreams", false},
        {"energy_streams", "", "_NewEnum", false},
        {"energy_stream", "Q-101", "name", false},
        {"flowsheet", "", "Operations", false},
        {"operations", "", "_NewEnum", false},
        {"operation", "P-100", "name", false},
        {"case", "", "Solver", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.object) + "." + step.member);
        // Removes the failure injected for the previous step and the case that step may have left
        // open. Without it the earlier failure would strike first and is_open below would report
        // old state.
        sim().reset();
        if (step.active) {
            // Opens the case so that there is an active one to adopt. The object ends with this
            // block but the case stays open, because destroying a Caselift does not close it. It
            // must come before the injection, which would otherwise hit this constructor too.
            const Caselift opened(fixture("plant.json"));
        }
        const std::string inner = std::string("Сбой члена ") + step.member;
        sim().inject_failure(step.object, step.name, "", step.member, inner);

        const Error e = error_of([&] { const Caselift importer(step.active ? "active" : fixture("plant.json")); });
        EXPECT_EQ(e.message(), std::string(kConnectPrefix) + inner);
        // Fatal, because the next line dereferences the cause.
        ASSERT_NE(e.cause(), nullptr);
        EXPECT_EQ(e.cause()->message(), inner);
        // A case opened before the failure is left open in the simulator.
        const std::string_view member = step.member;
        // A failure at Title or later comes after Open has succeeded, so "Plant" remains open. A
        // failure at SimulationCases or Open leaves nothing open. In the adopting case "Plant" was
        // opened beforehand, so the expected value is true there as well.
        const bool reached_open = step.active || (member != "SimulationCases" && member != "Open");
        EXPECT_EQ(sim().is_open("Plant"), reached_open);
    }
}

TEST_F(CaseliftTest, ServerThatCannotBeObtainedFailsWithThePrefix) {
    // Takes the place of the fixture's server under the same name while this test runs. Its
    // factory throws, which puts the failure before the first call on any simulator object.
    const automation::ScopedServer broken("HYSYS.Application",
                                          []() -> automation::Object { throw Error("Сервер не запущен"); });
    const Error e = error_of([] { const Caselift importer(fixture("plant.json")); });
    EXPECT_EQ(e.message(), std::string(kConnectPrefix) + "Сервер не запущен");
}

TEST_F(CaseliftTest, ActiveWithoutAnActiveCaseFails) {
    const Error e = error_of([] { const Caselift importer("active"); });
    EXPECT_TRUE(e.message().starts_with(kConnectPrefix)) << e.message();
    // The wording comes from the simulator and is not pinned. The test asks only that some text
    // follows the prefix.
    EXPECT_GT(e.message().size(), kConnectPrefix.size());
    ASSERT_NE(e.cause(), nullptr);
}

TEST_F(CaseliftTest, BadOrMissingCaseFileNamesTheFileAfterThePrefix) {
    for (const char* name : {"broken.json", "no_such_case.json"}) {
        SCOPED_TRACE(name);
        const std::string path = fixture(name);
        const Error e = error_of([&] { const Caselift importer(path); });
        EXPECT_TRUE(e.message().starts_with(kConnectPrefix)) << e.message();
        // The file is looked for in its normalised spelling, since the importer normalises a path
        // before handing it to Open.
        EXPECT_NE(e.message().find(utf8(from_utf8(path).lexically_normal())), std::string::npos) << e.message();
        ASSERT_NE(e.cause(), nullptr);
        EXPECT_EQ(std::string(kConnectPrefix) + e.cause()->message(), e.message());
        EXPECT_EQ(sim().open_case_count(), 0u);
    }
}

// ------------------------------------------------------ visibility and close

TEST_F(CaseliftTest, SetVisibleWritesTheCaseWindowState) {
    Caselift importer(fixture("plant.json"));
    // No value until somebody writes one: opening a case does not touch its visibility. The call
    // without an argument then writes 0.
    EXPECT_EQ(sim().visible("Plant"), std::nullopt);
    importer.set_visible();
    EXPECT_EQ(sim().visible("Plant"), 0);
    importer.set_visible(1);
    EXPECT_EQ(sim().visible("Plant"), 1);
}

TEST_F(CaseliftTest, SetVisibleFailuresCarryTheirPrefix) {
    Caselift importer(fixture("plant.json"));
    sim().inject_failure("case", "", "", "Visible", "Окно недоступно");
    Error e = error_of([&] { importer.set_visible(0); });
    EXPECT_EQ(e.message(), std::string(kVisiblePrefix) + "Окно недоступно");
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->message(), "Окно недоступно");

    // The importer still holds its case object, but the simulator no longer has the case behind
    // it. The reset also drops the injected failure, so this second error has another origin and
    // only its prefix is checked.
    sim().reset();  // the case is gone
    e = error_of([&] { importer.set_visible(0); });
    EXPECT_TRUE(e.message().starts_with(kVisiblePrefix)) << e.message();
}

// Closing acts on the simulator alone. Names, summary and even the case object stay in the
// importer, so its snapshot can be used afterwards, and a second close is quiet.
TEST_F(CaseliftTest, CloseClosesTheCaseAndKeepsTheSnapshot) {
    Caselift importer(fixture("plant.json"));
    const std::string summary = importer.summary();
    sim().set_journaling(true);
    importer.close();
    EXPECT_FALSE(sim().is_open("Plant"));
    const auto closes = calls_of("case", "Close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_TRUE(closes.front()->args.empty());
    EXPECT_EQ(importer.summary(), summary);
    EXPECT_EQ(importer.MatStreamList.size(), 12u);
    EXPECT_TRUE(importer.case_);

    EXPECT_NO_THROW(importer.close());  // already closed
}

TEST_F(CaseliftTest, CloseSwallowsEveryFailure) {
    Caselift importer(fixture("plant.json"));
    sim().inject_failure("case", "", "", "Close", "Закрытие запрещено");
    EXPECT_NO_THROW(importer.close());
    // The error is swallowed, not worked around: the case really is still open, and the caller is
    // not told.
    EXPECT_TRUE(sim().is_open("Plant"));

    sim().reset();  // the simulator has let go of every case
    EXPECT_NO_THROW(importer.close());
    EXPECT_NO_THROW(importer.close());
}

// The adopting object has opened nothing itself, yet its close() closes the case it adopted. The
// active case is the one opened last, so the gas plant goes and "Plant" stays.
TEST_F(CaseliftTest, CloseOnAnAdoptedCaseClosesTheActiveCase) {
    const Caselift plant(fixture("plant.json"));
    const Caselift gas(fixture("gas_plant.json"));  // opened last: now the active case
    Caselift adopted("Active");
    EXPECT_EQ(adopted.file_name, "Установка подготовки газа");
    adopted.close();
    EXPECT_FALSE(sim().is_open("Установка подготовки газа"));
    EXPECT_TRUE(sim().is_open("Plant"));
}

// ------------------------------------------------------------ stream data

struct ExpectedStream {
    std::string name;
    Values values;  // with the pressure in kPa
    Composition composition;
};

// Expected results, not the raw numbers of the fixture: properties are rounded to two decimals and
// fractions to four. The water stream's 101.325 kPa, for example, appears as 101.33. Fractions
// that are missing at the end count as 0.0, surplus ones are ignored, and an absent property is an
// empty optional.
const std::vector<ExpectedStream> kGasPlant = {
    {"Сырой газ",
     {52000.0, 2600.12, 850.38, 35.0, 6500.0, 61.2},
     {{"Methane", 0.8123}, {"Ethane", 0.1}, {"Propane", 0.05}, {"H2O", 0.0001}, {"Nitrogen", 0.0377}}},
    // no temperature; three fractions for five components
    {"Газ сепарации",
     {48000.5, 2500.0, 1700.0, std::nullopt, 2450.75, 28.3},
     {{"Methane", 0.9}, {"Ethane", 0.07}, {"Propane", 0.03}, {"H2O", 0.0}, {"Nitrogen", 0.0}}},
    // halves in binary go to even; 2.675 is below its half; seven fractions
    {"Конденсат",
     {0.12, 0.38, 2.67, -12.5, 2450.75, 612.0},
     {{"Methane", 0.01}, {"Ethane", 0.09}, {"Propane", 0.3}, {"H2O", 0.5}, {"Nitrogen", 0.1}}},
    // one fraction is text: the whole map is dropped
    {"Вода", {3999.5, 222.0, 4.0, 40.0, 101.33, 992.2}, {}},
    // no density; whole-number fractions
    {"Факел",
     {12.0, 0.6, 10.0, 15.0, 98.0, std::nullopt},
     {{"Methane", 0.0}, {"Ethane", 0.0}, {"Propane", 0.0}, {"H2O", 1.0}, {"Nitrogen", 0.0}}},
};

// Returns void because ASSERT_EQ needs that. A fatal failure leaves only this helper, and the
// calling test carries on.
void expect_stream_data(const StreamData& data, const std::vector<ExpectedStream>& expected,
                        std::string_view pressure_unit = "kPa") {
    std::vector<std::string> names;
    for (const auto& s : expected) names.push_back(s.name);
    // Checked first and fatally, since the loop dereferences the result of find() for each name.
    // The comparison also fixes the order of the streams.
    ASSERT_EQ(names_of(data), names);
    for (const auto& s : expected) {
        SCOPED_TRACE(s.name);
        const StreamRecord& record = *data.find(s.name);
        EXPECT_EQ(labels_of(record), property_labels(pressure_unit));
        // Exact comparison of doubles. It works because a rounded value must be the very number
        // that the decimal literal stands for.
        EXPECT_EQ(values_of(record), s.values);
        EXPECT_EQ(composition_of(record), s.composition);
    }
}

TEST_F(CaseliftTest, StreamDataOfARealisticCase) {
    Caselift importer(fixture("gas_plant.json"));
    const StreamData data = importer.get_stream_data();
    expect_stream_data(data, kGasPlant);
    // Records are looked up by label.
    const StreamRecord& raw = *data.find("Сырой газ");
    ASSERT_NE(raw.find("Давление, kPa"), nullptr);
    EXPECT_EQ(*raw.find("Давление, kPa"), 6500.0);
    EXPECT_EQ(raw.find("Давление, bar"), nullptr);
}

// Counts and orders the calls of one reading. Each stream costs one Item lookup, then six property
// objects with one GetValue each, then one composition read: 1 + 6 × 2 + 1 = 14 calls, so 168 for
// the twelve streams. Calls to a running simulator are what this reading consists of, so a
// repeated one should show up here.
TEST_F(CaseliftTest, OneStreamDataCallMakesExactlyTheDocumentedRequests) {
    Caselift importer(fixture("plant.json"));
    sim().set_journaling(true);
    // Taken after construction, so the difference covers get_stream_data alone.
    const auto before = sim().call_count();
    const StreamData data = importer.get_stream_data();
    const auto made = sim().call_count() - before;

    const std::pair<const char*, const char*> properties[] = {
        {"MassFlow", "kg/h"}, {"MolarFlow", "kgmole/h"}, {"ActualVolumeFlow", "m3/h"},
        {"Temperature", "C"}, {"Pressure", "kPa"},       {"MassDensity", "kg/m3"},
    };
    std::vector<std::string> expected;
    for (const std::string& name : importer.MatStreamList) {
        expected.push_back("material_streams.Item(" + name + ")");
        for (const auto& [member, unit] : properties) {
            expected.push_back("material_stream[" + name + "]." + member);
            expected.push_back("property[" + name + "]." + member + ".GetValue(" + unit + ")");
        }
        expected.push_back("material_stream[" + name + "].ComponentMassFractionValue");
    }
    EXPECT_EQ(brief_journal(), expected);
    EXPECT_EQ(made, 14u * importer.MatStreamList.size());
    EXPECT_EQ(data.size(), 12u);
}

TEST_F(CaseliftTest, EmptyListsGiveEmptyMaps) {
    Caselift empty(fixture("empty.json"));
    sim().set_journaling(true);
    EXPECT_TRUE(empty.get_stream_data().empty());
    // With no streams in the list the simulator is not called at all, not even for the collection.
    EXPECT_TRUE(sim().journal().empty());

    Caselift no_components(fixture("no_components.json"));
    const StreamData data = no_components.get_stream_data();
    ASSERT_EQ(names_of(data), (std::vector<std::string>{"S-1", "S-2"}));
    for (const auto& [name, record] : data) {
        // Without components the composition is empty, but the record still has its six
        // properties.
        EXPECT_TRUE(record.composition.empty()) << name;
        EXPECT_EQ(record.properties.size(), 6u) << name;
    }
    EXPECT_EQ(values_of(*data.find("S-1")), (Values{10.0, 1.0, 2.0, 25.0, 101.33, 5.0}));
}

TEST_F(CaseliftTest, DuplicateNamesKeepOneEntryInFirstPosition) {
    Caselift importer(fixture("duplicates.json"));
    sim().set_journaling(true);
    const StreamData data = importer.get_stream_data();
    // The name list keeps duplicates, so all three entries are looked up. They are merged only in
    // the result, where a repeated name keeps its first position.
    EXPECT_EQ(calls_of("material_streams", "Item").size(), 3u);
    ASSERT_EQ(names_of(data), (std::vector<std::string>{"A", "B"}));
    // Two components named H2O: one entry, first position, the later value.
    EXPECT_EQ(composition_of(*data.find("B")), (Composition{{"H2O", 0.4}, {"N2", 0.3}}));
    // Item finds the first stream of a name, so both A records agree.
    EXPECT_EQ(values_of(*data.find("A")), (Values{1.0, 1.0, 1.0, 1.0, 100.0, 1.0}));
    EXPECT_EQ(composition_of(*data.find("A")), (Composition{{"H2O", 0.7}, {"N2", 0.2}}));
}

// A repeated component takes the fraction of its last position, but every
// position is still read: a bad element at an earlier position of a repeated
// name empties the whole composition even though its value would be replaced.
TEST_F(CaseliftTest, EveryPositionOfARepeatedComponentCounts) {
    const TempDir dir;
    const fs::path file = dir / "повторы.json";
    {
        // The stream sits in its own block so that it is flushed and closed before the importer
        // opens the file. Binary mode writes the bytes unchanged on every platform.
        std::ofstream out(file, std::ios::binary);
        out << R"({"title": "Повторы", "property_package": "NRTL", "components": ["H2O", "N2", "H2O"],
                   "material_streams": [
                     {"name": "Текст", "mass_fractions": ["нет", 0.2, 0.7]},
                     {"name": "Пусто", "mass_fractions": [0.1, 0.2, null]},
                     {"name": "Коротко", "mass_fractions": [0.1, 0.2]},
                     {"name": "Полно", "mass_fractions": [0.11111, 0.22226, 0.77776]}]})";
    }
    Caselift importer(utf8(file));
    const StreamData data = importer.get_stream_data();
    EXPECT_EQ(composition_of(*data.find("Текст")), Composition{});
    EXPECT_EQ(composition_of(*data.find("Пусто")), Composition{});
    // Two fractions for three components: the last position, the second H2O, is missing and counts
    // as 0.0. That zero replaces the 0.1 read at the first position.
    EXPECT_EQ(composition_of(*data.find("Коротко")), (Composition{{"H2O", 0.0}, {"N2", 0.2}}));
    // The last H2O fraction wins and is rounded to four decimals: 0.77776 gives 0.7778, and the
    // 0.11111 of the first position disappears.
    EXPECT_EQ(composition_of(*data.find("Полно")), (Composition{{"H2O", 0.7778}, {"N2", 0.2223}}));
}

struct PressureCase {
    std::string unit;
    // Сырой газ 6500 kPa, Газ сепарации and Конденсат 2450.75, Вода 101.325, Факел 98
    Values expected;
};

// Checks each unit on the same five streams. For 6500 kPa, bar gives 6500 × 0.01 = 65.0 and kg/cm2
// gives 6500 / 98.0665 = 66.28. The gauge unit first subtracts 101.325 kPa: 6398.675 / 98.0665 =
// 65.25, while 98 kPa gives −3.325 / 98.0665 = −0.03. Unit names are case-sensitive, so "Bar"
// falls among the unknown ones and leaves the number in kPa.
TEST_F(CaseliftTest, PressureInEveryUnit) {
    const PressureCase cases[] = {
        {"kPa", {6500.0, 2450.75, 2450.75, 101.33, 98.0}},
        {"bar", {65.0, 24.51, 24.51, 1.01, 0.98}},
        {"kg/cm2", {66.28, 24.99, 24.99, 1.03, 1.0}},
        // gauge against the standard atmosphere; below it the value is negative
        {"kg/cm2_g", {65.25, 23.96, 23.96, 0.0, -0.03}},
        // not units of the program: the value in kPa under the given label
        {"psi", {6500.0, 2450.75, 2450.75, 101.33, 98.0}},
        {"Bar", {6500.0, 2450.75, 2450.75, 101.33, 98.0}},
        {"", {6500.0, 2450.75, 2450.75, 101.33, 98.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("unit «" + c.unit + "»");
        sim().reset();
        Caselift importer(fixture("gas_plant.json"), c.unit);
        const StreamData data = importer.get_stream_data();
        const std::string label = labels::pressure(c.unit);
        Values got;
        for (const auto& [name, record] : data) {
            EXPECT_EQ(labels_of(record), property_labels(c.unit)) << name;
            // find() returns a pointer to the optional value. It is dereferenced once, so an
            // absent pressure would be compared as absent instead of being read.
            got.push_back(*record.find(label));
        }
        EXPECT_EQ(got, c.expected);
    }
}

// The unit is read anew at each call and not fixed by the constructor. Maps returned earlier keep
// the label and the number they were built with.
TEST_F(CaseliftTest, ChangingThePressureUnitChangesTheNextCall) {
    Caselift importer(fixture("gas_plant.json"));
    const StreamData in_kpa = importer.get_stream_data();
    importer.pressure_unit = "bar";
    const StreamData in_bar = importer.get_stream_data();
    importer.pressure_unit = "psi";
    const StreamData in_psi = importer.get_stream_data();

    const StreamRecord& kpa = *in_kpa.find("Сырой газ");
    const StreamRecord& bar = *in_bar.find("Сырой газ");
    const StreamRecord& psi = *in_psi.find("Сырой газ");
    EXPECT_EQ(*kpa.find("Давление, kPa"), 6500.0);
    EXPECT_EQ(bar.find("Давление, kPa"), nullptr);
    EXPECT_EQ(*bar.find("Давление, bar"), 65.0);
    EXPECT_EQ(psi.find("Давление, bar"), nullptr);
    EXPECT_EQ(*psi.find("Давление, psi"), 6500.0);
}

// The simulator's empty value (−32767; −32768 for a hidden value) is the
// absent value a failed read gives: a property, the pressure whatever its
// unit (never multiplied), and in the composition an element that is no
// number, which empties that stream's map only.
TEST_F(CaseliftTest, TheSimulatorsEmptyValueIsAbsentAndNeverConverted) {
    TempDir dir;
    const fs::path path = dir / "пустые.json";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the loop reads it.
    std::ofstream(path) << R"({"title": "T", "property_package": "PR", "components": ["A", "B"],
      "material_streams": [
        {"name": "S", "mass_flow": -32767, "molar_flow": -32766.5, "actual_volume_flow": 1.0,
         "temperature": -32768, "pressure": -32767, "mass_density": 2.0, "mass_fractions": [0.4, 0.6]},
        {"name": "F", "mass_flow": 1.0, "molar_flow": 1.0, "actual_volume_flow": 1.0, "temperature": 1.0,
         "pressure": 100.0, "mass_density": 1.0, "mass_fractions": [0.5, -32768]}]})";
    for (const char* unit : {"kPa", "bar", "kg/cm2", "kg/cm2_g"}) {
        SCOPED_TRACE(unit);
        sim().reset();
        Caselift importer(utf8(path), unit);
        const StreamData data = importer.get_stream_data();
        // Only the exact marker values count as empty: −32766.5 is an ordinary number and is kept.
        // The pressure must be absent in every unit; converted to bar, the marker would turn into
        // a plausible-looking −327.67.
        EXPECT_EQ(values_of(*data.find("S")), (Values{std::nullopt, -32766.5, 1.0, std::nullopt, std::nullopt, 2.0}));
        EXPECT_EQ(composition_of(*data.find("S")), (Composition{{"A", 0.4}, {"B", 0.6}}));
        EXPECT_TRUE(data.find("F")->composition.empty());
    }
}

// A failure of one value, or of one composition, stays inside its entry.
struct ContainedFailure {
    // Which call to break and what that does to the expected table. An empty name hits every
    // stream, and property is empty when the broken member belongs to the stream itself and not to
    // one of its property objects.
    const char* object;
    const char* name;
    const char* property;
    const char* member;
    // Edits a copy of the expected table. It is null in the test where the failure is not
    // contained and no result exists to compare.
    std::function<void(std::vector<ExpectedStream>&)> effect;
};

// GetValue and the composition read are the two places where a failure is forgiven. One failed
// GetValue empties one value, and a failed composition read empties one map; everything else must
// equal the undisturbed table.
TEST_F(CaseliftTest, ValueAndCompositionFailuresStayInTheirEntry) {
    const ContainedFailure cases[] = {
        {"property", "Сырой газ", "Temperature", "GetValue", [](auto& e) { e[0].values[3] = std::nullopt; }},
        {"property", "Вода", "Pressure", "GetValue", [](auto& e) { e[3].values[4] = std::nullopt; }},
        {"property", "", "MassFlow", "GetValue",
         [](auto& e) {
             for (auto& s : e) s.values[0] = std::nullopt;
         }},
        {"material_stream", "Конденсат", "", "ComponentMassFractionValue", [](auto& e) { e[2].composition.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.object) + " " + c.name + " " + c.property + " " + c.member);
        sim().reset();
        Caselift importer(fixture("gas_plant.json"));
        // Injected after construction, so that only the reading meets the failure.
        sim().inject_failure(c.object, c.name, c.property, c.member, "Значение недоступно");
        auto expected = kGasPlant;
        c.effect(expected);
        StreamData data;
        ASSERT_NO_THROW(data = importer.get_stream_data());
        expect_stream_data(data, expected);
    }
}

// The counterpart of the test above: failing to look up a stream or to obtain a property object
// ends the whole reading. This holds even for "Факел", the last stream, when the others have
// already been read.
TEST_F(CaseliftTest, LookupAndPropertyObjectFailuresPassThroughUnchanged) {
    const ContainedFailure cases[] = {
        {"material_streams", "", "", "Item", nullptr},
        {"material_stream", "Газ сепарации", "", "MassDensity", nullptr},
        {"material_stream", "Факел", "", "Pressure", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.object) + " " + c.name + " " + c.member);
        sim().reset();
        Caselift importer(fixture("gas_plant.json"));
        sim().inject_failure(c.object, c.name, c.property, c.member, "Поток недоступен");
        const Error e = error_of([&] { importer.get_stream_data(); });
        // No prefix and no cause: the reading hands on the simulator's error as it is, unlike the
        // constructor and set_visible, which wrap it.
        EXPECT_EQ(e.message(), "Поток недоступен");
        EXPECT_EQ(e.cause(), nullptr);
    }
}

// The stand-in behind a wrapper that plays a simulator whose process has
// gone: from the chosen member on, every call fails as a lost server does.
class Vanishing final : public automation::Dispatch {
public:
    // Shared by all wrappers made from one application object, so when one of them loses the
    // server, every object obtained earlier fails too.
    struct Switch {
        std::string member;  // the first call of this member ends the server
        bool gone = false;
    };
    Vanishing(automation::Object inner, std::shared_ptr<Switch> s) : inner_(std::move(inner)), switch_(std::move(s)) {}

    // Each access goes through enter() first, which may throw in place of the real call, and each
    // result goes through wrap(), so that objects reached from here obey the same switch.
    automation::Value get(std::string_view name) override { return wrap(enter(name).get(name)); }
    void put(std::string_view name, const automation::Value& v) override { enter(name).put(name, v); }
    automation::Value call(std::string_view name, std::span<const automation::Value> args) override {
        return wrap(enter(name).call(name, args));
    }
    std::vector<automation::Value> elements() override {
        std::vector<automation::Value> out;
        // Enumeration has no member name of its own in this interface, so it is reported to the
        // switch as _NewEnum, the name the journal also uses.
        for (const auto& e : enter("_NewEnum").elements()) out.push_back(wrap(e));
        return out;
    }

private:
    const automation::Object& enter(std::string_view member) {
        // Set before the test below, so the named call itself already fails. Nothing sets it back:
        // a lost server stays lost for all later members, whatever their name.
        if (automation::same_member(member, switch_->member)) switch_->gone = true;
        if (switch_->gone) throw automation::ServerUnavailable("Связь с симулятором потеряна");
        return inner_;
    }
    automation::Value wrap(automation::Value v) {
        // Numbers, texts and null objects pass through as they are. An object that slipped through
        // unwrapped would go on answering after the server is supposed to be gone.
        if (v.kind() != automation::Value::Kind::Object || !v.as_object()) return v;
        return automation::Value(automation::Object(std::make_shared<Vanishing>(v.as_object(), switch_)));
    }
    automation::Object inner_;
    std::shared_ptr<Switch> switch_;
};

TEST_F(CaseliftTest, ALostSimulatorIsNeverTakenForAMissingValue) {
    // The readers of single values and of the composition forgive a failed
    // member, but a simulator that has gone must fail the whole reading.
    for (const char* member : {"GetValue", "ComponentMassFractionValue", "Item"}) {
        SCOPED_TRACE(member);
        sim().reset();
        // The member name is still empty here and matches no real call, so the constructor can run
        // to its end through the wrappers.
        auto vanish = std::make_shared<Vanishing::Switch>();
        const automation::ScopedServer server("HYSYS.Application", [vanish] {
            return automation::Object(std::make_shared<Vanishing>(Simulator::instance().application(), vanish));
        });
        Caselift importer(fixture("gas_plant.json"));
        // Arms the switch only now. Set before construction, "Item" or another name could end the
        // server while the snapshot is still being taken.
        vanish->member = member;
        try {
            importer.get_stream_data();
            // Reached only when the reading forgave the loss and returned a map with gaps. An
            // exception of another type is not caught here and fails the test as well.
            ADD_FAILURE() << "the reading succeeded without its simulator";
        } catch (const automation::ServerUnavailable& e) {
            EXPECT_EQ(e.message(), "Связь с симулятором потеряна");
        }
        // The switch is still set, so the Close call fails with ServerUnavailable. close() must
        // swallow that too, because an exception here would fail the test.
        importer.close();  // quiet
    }
}

}  // namespace
}  // namespace caselift

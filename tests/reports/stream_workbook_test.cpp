// Caselift::export_to_excel through the stand-in simulator; every workbook is
// read back by openpyxl, so the assertions are on what reached the file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/object.hpp"
#include "automation/registry.hpp"
#include "base/error.hpp"
#include "simulation/caselift.hpp"
#include "standin/simulator.hpp"
#include "xlsx_reader.hpp"

namespace {

using caselift::Caselift;
using caselift::standin::Simulator;
using caselift::testing::argb;
using caselift::testing::TempDir;
using caselift::testing::XlsxDump;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kPrefix = "Ошибка при экспорте в Excel: ";
const std::vector<std::string> kPropertyLabels = {
    "Массовый расход, кг/ч", "Молярный расход, кгмоль/ч", "Фактический объемный расход, м3/ч", "Температура, °C",
    "Давление, kPa",         "Плотность массы, кг/м3"};

// A stream of a case description; `props` are mass flow, molar flow, actual
// volume flow, temperature, pressure and density (null: not available).
json stream(const std::string& name, const std::vector<json>& props, const std::vector<double>& fractions) {
    return json{{"name", name},
                {"mass_flow", props.at(0)},
                {"molar_flow", props.at(1)},
                {"actual_volume_flow", props.at(2)},
                {"temperature", props.at(3)},
                {"pressure", props.at(4)},
                {"mass_density", props.at(5)},
                {"mass_fractions", fractions}};
}

json make_case(std::vector<std::string> components, std::vector<json> streams) {
    return json{{"title", "Тест"},
                {"property_package", "Peng-Robinson"},
                {"components", std::move(components)},
                {"material_streams", std::move(streams)},
                {"energy_streams", json::array()},
                {"operations", json::array()}};
}

// The writer may store an empty text as an empty string or as a blank cell;
// either shows nothing. A zero would not pass.
bool shows_nothing(const json& value) { return value.is_null() || value == ""; }

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string utf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

class StreamWorkbook : public ::testing::Test {
protected:
    void SetUp() override { Simulator::instance().reset(); }
    void TearDown() override {
        Simulator::instance().set_journaling(false);
        Simulator::instance().reset();
    }

    std::string write_case(const json& description) {
        const fs::path path = dir / "случай.json";
        std::ofstream(path) << description.dump();
        return utf8(path);
    }

    // Exports `description` under `unit` and reads the workbook back.
    XlsxDump export_case(const json& description, const std::string& unit = "kPa") {
        Caselift importer(write_case(description), unit);
        const fs::path out = dir / "отчет.xlsx";
        EXPECT_TRUE(importer.export_to_excel(utf8(out)));
        return XlsxDump(out);
    }

    TempDir dir;
};

void expect_header_style(const XlsxDump& book, int row, int col, const std::string& fill, bool wrap) {
    SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(col));
    ASSERT_NE(book.cell(row, col), nullptr);
    const json& cell = *book.cell(row, col);
    EXPECT_EQ(cell.at("font").at("bold"), true);
    EXPECT_EQ(cell.at("font").at("size"), 11.0);
    EXPECT_EQ(argb(cell.at("font").at("color").get<std::string>()), "FFFFFFFF");
    EXPECT_EQ(book.fill(row, col), argb(fill));
    EXPECT_EQ(cell.at("fill").at("pattern"), "solid");
    EXPECT_EQ(argb(cell.at("fill").at("bg").get<std::string>()), argb(fill));
    EXPECT_EQ(cell.at("alignment").at("horizontal"), "center");
    EXPECT_EQ(cell.at("alignment").at("vertical"), "center");
    EXPECT_EQ(cell.at("alignment").at("wrap_text").is_boolean() && cell.at("alignment").at("wrap_text").get<bool>(),
              wrap);
}

// A property or component row cell: centred, not wrapped, default font, the
// given fill ("" for none).
void expect_data_style(const XlsxDump& book, int row, int col, const std::string& fill) {
    SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(col));
    ASSERT_NE(book.cell(row, col), nullptr);
    const json& cell = *book.cell(row, col);
    EXPECT_EQ(cell.at("font").at("bold"), false);
    EXPECT_EQ(book.fill(row, col), fill.empty() ? "" : argb(fill));
    if (!fill.empty()) {
        EXPECT_EQ(argb(cell.at("fill").at("bg").get<std::string>()), argb(fill));
    }
    EXPECT_EQ(cell.at("alignment").at("horizontal"), "center");
    EXPECT_EQ(cell.at("alignment").at("vertical"), "center");
    EXPECT_FALSE(cell.at("alignment").at("wrap_text").is_boolean() && cell.at("alignment").at("wrap_text").get<bool>());
}

// The whole sheet of a case with four streams and three components: every
// value, every style, the widths, the height and the absence of the rest.
TEST_F(StreamWorkbook, WritesEveryRowWithItsValuesStylesAndFittedWidths) {
    const std::string long_name = "Газ сепарации высокого давления после входного сепаратора";  // 57 letters
    const json description =
        make_case({"H2O", "Methane", "Ethane"},
                  {stream("Сырой газ", {52000.0, 2600.125, 850.0, 35.0, 6500.0, 61.2}, {0.00123456, 0.8, 0.19876544}),
                   // every text and value of this column is shorter than 4 characters;
                   // no temperature; fractions for two of the three components only
                   stream("Q", {1.0, 2.0, 3.0, nullptr, 5.0, 6.0}, {0.5, 0.5}),
                   stream("=SUM(A1)", {10.0, 20.0, 30.0, -25.125, 101.325, 0.75}, {0.0, 0.25, 0.75}),
                   stream(long_name, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, {1.0, 0.0, 0.0})});
    // A workbook already at the path is replaced.
    std::ofstream(dir / "отчет.xlsx") << "не книга";
    const XlsxDump book = export_case(description);

    const json e = "";  // an empty cell
    const std::vector<json> rows = {
        {"Параметр", "Сырой газ", "Q", "=SUM(A1)", long_name},
        {kPropertyLabels[0], 52000.0, 1.0, 10.0, 1.0},
        {kPropertyLabels[1], 2600.12, 2.0, 20.0, 1.0},
        {kPropertyLabels[2], 850.0, 3.0, 30.0, 1.0},
        {kPropertyLabels[3], 35.0, e, -25.12, 1.0},
        {kPropertyLabels[4], 6500.0, 5.0, 101.33, 1.0},
        {kPropertyLabels[5], 61.2, 6.0, 0.75, 1.0},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"Состав, массовые доли", "Сырой газ", "Q", "=SUM(A1)", long_name},
        {"H2O", 0.0012, 0.5, 0.0, 1.0},
        {"Methane", 0.8, 0.5, 0.25, 0.0},
        {"Ethane", 0.1988, e, 0.75, 0.0},
    };
    for (int r = 1; r <= 12; ++r) {
        for (int c = 1; c <= 5; ++c) {
            SCOPED_TRACE("row " + std::to_string(r) + ", column " + std::to_string(c));
            const json& want = rows[r - 1][c - 1];
            const json got = book.value(r, c);
            if (want == e) {
                EXPECT_TRUE(shows_nothing(got)) << got;
            } else if (want.is_number()) {
                ASSERT_TRUE(got.is_number()) << got;
                EXPECT_DOUBLE_EQ(got.get<double>(), want.get<double>());
            } else {
                EXPECT_EQ(got, want);
            }
        }
    }
    // The formula-like stream name is text, not a formula.
    EXPECT_EQ((*book.cell(1, 4)).at("data_type"), "s");
    EXPECT_EQ((*book.cell(9, 4)).at("data_type"), "s");

    for (int c = 1; c <= 5; ++c) {
        expect_header_style(book, 1, c, "4472C4", true);
        for (int r = 2; r <= 7; ++r) expect_data_style(book, r, c, c == 1 ? "" : "D9E1F2");
        EXPECT_EQ(book.fill(8, c), "");
        expect_header_style(book, 9, c, "70AD47", false);
        for (int r = 10; r <= 12; ++r) expect_data_style(book, r, c, c == 1 ? "" : (r % 2 == 0 ? "E2EFDA" : "F2F2F2"));
    }

    // Column A fits "Фактический объемный расход, м3/ч" (33); B its Cyrillic
    // name of 9 letters (not 17 bytes); C holds nothing longer than 3, so the
    // blank row's 4 decides; E is capped.
    EXPECT_EQ(book.column_width("A"), 35.0);
    EXPECT_EQ(book.column_width("B"), 11.0);
    EXPECT_EQ(book.column_width("C"), 6.0);
    EXPECT_EQ(book.column_width("D"), 10.0);
    EXPECT_EQ(book.column_width("E"), 50.0);
    EXPECT_EQ(book.column_width("F"), std::nullopt);

    const json& sheet = book.sheet();
    EXPECT_EQ(book.json().at("sheets"), json::array({"Данные потоков"}));
    EXPECT_EQ(sheet.at("max_row"), 12);
    EXPECT_EQ(sheet.at("max_column"), 5);
    EXPECT_EQ(sheet.at("row_heights"), json({{"1", 25.0}}));
    EXPECT_EQ(sheet.at("merged"), json::array());
    EXPECT_TRUE(sheet.at("freeze").is_null());
    for (const json& cell : sheet.at("cells")) {
        SCOPED_TRACE(cell.at("coordinate").get<std::string>());
        EXPECT_EQ(cell.at("number_format"), "General");
        for (const char* side : {"left", "right", "top", "bottom"}) EXPECT_TRUE(cell.at("border").at(side).is_null());
    }
}

// Row 6 follows the chosen unit: label and conversion of 101.325 kPa.
TEST_F(StreamWorkbook, PressureRowFollowsTheUnit) {
    struct Case {
        std::string unit;
        double pressure;
    };
    for (const Case& c : {Case{"kPa", 101.33}, Case{"bar", 1.01}, Case{"kg/cm2", 1.03}}) {
        SCOPED_TRACE(c.unit);
        Simulator::instance().reset();
        const XlsxDump book =
            export_case(make_case({"Methane"}, {stream("Газ", {1.0, 1.0, 1.0, 20.0, 101.325, 1.0}, {1.0})}), c.unit);
        EXPECT_EQ(book.value(6, 1), "Давление, " + c.unit);
        EXPECT_DOUBLE_EQ(book.value(6, 2).get<double>(), c.pressure);
    }
}

TEST_F(StreamWorkbook, WithoutStreamsTheSheetHasTheLabelColumnOnly) {
    const XlsxDump book = export_case(make_case({"Methane", "Ethane"}, {}));
    EXPECT_EQ(book.sheet().at("max_column"), 1);
    EXPECT_EQ(book.sheet().at("max_row"), 11);
    EXPECT_EQ(book.value(1, 1), "Параметр");
    expect_header_style(book, 1, 1, "4472C4", true);
    for (int r = 2; r <= 7; ++r) {
        EXPECT_EQ(book.value(r, 1), kPropertyLabels[r - 2]);
        expect_data_style(book, r, 1, "");
    }
    EXPECT_EQ(book.value(9, 1), "Состав, массовые доли");
    expect_header_style(book, 9, 1, "70AD47", false);
    EXPECT_EQ(book.value(10, 1), "Methane");
    EXPECT_EQ(book.value(11, 1), "Ethane");
    EXPECT_EQ(book.column_width("A"), 35.0);
}

TEST_F(StreamWorkbook, WithoutComponentsTheLastRowIsTheCompositionHeader) {
    const XlsxDump book = export_case(make_case({}, {stream("Газ", {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, {})}));
    EXPECT_EQ(book.sheet().at("max_row"), 9);
    EXPECT_EQ(book.value(9, 2), "Газ");
}

// A failed fraction read empties that stream's composition cells; the other
// stream and the property rows are written as usual.
TEST_F(StreamWorkbook, FailedFractionReadLeavesEmptyCellsAndTheExportGoesOn) {
    json description = make_case({"Methane", "Ethane"}, {stream("A", {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, {0.6, 0.4}),
                                                         stream("B", {2.0, 2.0, 2.0, 2.0, 2.0, 2.0}, {0.3, 0.7})});
    description["failures"] = json::array({{{"object", "material_stream"},
                                            {"name", "B"},
                                            {"member", "ComponentMassFractionValue"},
                                            {"message", "сбой"}}});
    const XlsxDump book = export_case(description);
    EXPECT_DOUBLE_EQ(book.value(10, 2).get<double>(), 0.6);
    EXPECT_DOUBLE_EQ(book.value(11, 2).get<double>(), 0.4);
    EXPECT_TRUE(shows_nothing(book.value(10, 3)));
    EXPECT_TRUE(shows_nothing(book.value(11, 3)));
    EXPECT_EQ(book.fill(11, 3), "FFF2F2F2");
    EXPECT_DOUBLE_EQ(book.value(2, 3).get<double>(), 2.0);
}

// The compositions are read afresh for every cell: K x S lookups and reads
// on top of get_stream_data's S of each.
// The simulator's empty value is an empty cell with its row's fill, never
// −32767 or a converted −32767: a property, the pressure in any unit, a
// fraction.
TEST_F(StreamWorkbook, TheSimulatorsEmptyValueIsAnEmptyCell) {
    const json description = make_case(
        {"A", "B", "C"}, {stream("S", {-32767.0, 10.0, -32768.0, 20.0, -32767.0, 1.5}, {0.5, -32767.0, -32768.0})});
    for (const char* unit : {"kPa", "bar", "kg/cm2_g"}) {
        SCOPED_TRACE(unit);
        Simulator::instance().reset();
        const XlsxDump book = export_case(description, unit);
        for (const int row : {2, 4, 6, 11, 12}) {
            EXPECT_TRUE(shows_nothing(book.value(row, 2))) << "row " << row << ": " << book.value(row, 2);
            EXPECT_NE(book.fill(row, 2), "") << "row " << row;
        }
        EXPECT_EQ(book.value(3, 2), 10.0);
        EXPECT_EQ(book.value(5, 2), 20.0);
        EXPECT_EQ(book.value(10, 2), 0.5);
    }
}

TEST_F(StreamWorkbook, ReadsEveryCompositionCellAfresh) {
    const std::vector<std::string> components = {"Methane", "Ethane", "Propane"};
    std::vector<json> streams;
    for (const char* name : {"A", "B"})
        streams.push_back(stream(name, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, {0.2, 0.3, 0.5}));
    Caselift importer(write_case(make_case(components, streams)));
    auto& simulator = Simulator::instance();
    simulator.set_journaling(true);
    simulator.clear_journal();
    ASSERT_TRUE(importer.export_to_excel(utf8(dir / "отчет.xlsx")));
    std::size_t lookups = 0, fraction_reads = 0;
    for (const auto& call : simulator.journal()) {
        if (caselift::automation::same_member(call.member, "Item")) ++lookups;
        if (caselift::automation::same_member(call.member, "ComponentMassFractionValue")) ++fraction_reads;
    }
    EXPECT_EQ(lookups, 2u + 3u * 2u);
    EXPECT_EQ(fraction_reads, 2u + 3u * 2u);
}

// Failures outside a fraction cell end the export with the prefix, and no
// file appears.
TEST_F(StreamWorkbook, FailuresEndTheExportWithThePrefixAndWriteNothing) {
    struct Case {
        std::string what;
        json failures;
        fs::path out;       // relative to the test folder
        std::string inner;  // the end of the message
    };
    const std::vector<Case> cases = {
        {"a property object cannot be read",
         json::array(
             {{{"object", "material_stream"}, {"name", "A"}, {"member", "MassFlow"}, {"message", "нет расхода"}}}),
         "отчет.xlsx", "нет расхода"},
        {"the folder does not exist", json::array(), fs::path("нет такой папки") / "отчет.xlsx", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Simulator::instance().reset();
        json description = make_case({"Methane"}, {stream("A", {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, {1.0})});
        description["failures"] = c.failures;
        Caselift importer(write_case(description));
        try {
            importer.export_to_excel(utf8(dir.path() / c.out));
            ADD_FAILURE() << "the export did not fail";
        } catch (const caselift::Error& e) {
            EXPECT_TRUE(starts_with(e.message(), kPrefix)) << e.message();
            EXPECT_GT(e.message().size(), std::string(kPrefix).size()) << "no inner text";
            EXPECT_TRUE(e.message().ends_with(c.inner)) << e.message();
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir.path())) files.push_back(entry.path().filename());
        EXPECT_EQ(files, std::vector<fs::path>{fs::path(u8"случай.json")});
    }
}

// However the target is spelt, a workbook never replaces the case it came
// from; the case file stays as it was and nothing else is written.
TEST_F(StreamWorkbook, TheExportRefusesToWriteOverItsOwnCaseFile) {
    const std::string original = make_case({"Methane"}, {stream("A", {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, {1.0})}).dump();
    const fs::path folder = dir / "Кейсы";
    fs::create_directory(folder);
    // A case file may carry any name, .xlsx included.
    const fs::path case_file = folder / fs::path(u8"установка.xlsx");
    struct Case {
        const char* label;
        fs::path target;
    };
    std::vector<Case> cases = {
        {"the same path", case_file},
        {"another spelling", folder / ".." / fs::path(u8"Кейсы") / "." / fs::path(u8"установка.xlsx")},
        {"a hard link", folder / fs::path(u8"ссылка.xlsx")},
    };
#ifndef _WIN32
    cases.push_back({"a symbolic link", dir / "символическая.xlsx"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Simulator::instance().reset();
        fs::remove_all(folder);
        fs::create_directory(folder);
        std::ofstream(case_file) << original;
        fs::create_hard_link(case_file, folder / fs::path(u8"ссылка.xlsx"));
#ifndef _WIN32
        fs::remove(dir / "символическая.xlsx");
        fs::create_symlink(case_file, dir / "символическая.xlsx");
#endif
        Caselift importer(utf8(case_file));
        try {
            importer.export_to_excel(utf8(c.target));
            ADD_FAILURE() << "the export did not fail";
        } catch (const caselift::Error& e) {
            EXPECT_EQ(e.message(), std::string(kPrefix) + "книга «" + utf8(c.target) +
                                       "» — это файл самого кейса; кейс не будет перезаписан");
        }
        std::ifstream in(case_file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original);
    }
}

// A sheet has room for 16,383 streams beside the label column and for
// 1,048,567 components below row 9. A case with more is refused before
// anything is read or written, in the case's own terms rather than as the
// first cell address past the sheet's edge.
TEST_F(StreamWorkbook, MoreStreamsOrComponentsThanASheetHoldsAreRefusedInTheCasesTerms) {
    const auto case_of_streams = [](int count) {
        std::vector<json> streams;
        for (int i = 0; i < count; ++i) streams.push_back({{"name", "S" + std::to_string(i)}});
        return make_case({}, std::move(streams));
    };
    const fs::path out = dir / "отчет.xlsx";
    {
        Caselift importer(write_case(case_of_streams(16383)));
        EXPECT_TRUE(importer.export_to_excel(utf8(out)));
        EXPECT_TRUE(fs::exists(out));
        fs::remove(out);
    }
    Caselift too_many_streams(write_case(case_of_streams(16384)));
    // A million components are not worth a case file: the importer's
    // snapshot of the component names stands for one.
    Caselift too_many_components(write_case(case_of_streams(1)));
    too_many_components.comp_list.assign(1048568, "Methane");
    struct Case {
        const char* label;
        Caselift& importer;
        std::string inner;
    };
    const Case cases[] = {
        {"16384 streams", too_many_streams,
         "слишком много материальных потоков для одного листа: 16384 (на листе помещается не более 16383, по "
         "столбцу на поток)"},
        {"1048568 components", too_many_components,
         "слишком много компонентов для одного листа: 1048568 (на листе помещается не более 1048567, по строке "
         "на компонент)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Simulator::instance().clear_journal();
        Simulator::instance().set_journaling(true);
        try {
            c.importer.export_to_excel(utf8(out));
            ADD_FAILURE() << "the export did not fail";
        } catch (const caselift::Error& e) {
            EXPECT_EQ(e.message(), kPrefix + c.inner);
        }
        EXPECT_TRUE(Simulator::instance().journal().empty()) << "the simulator was asked for values";
        Simulator::instance().set_journaling(false);
        EXPECT_FALSE(fs::exists(out));
    }
}

// Forwards every member access to the stand-in, handing out wrapped objects,
// and fails `Item` once the given number of lookups has been used up.
class ItemBudget : public caselift::automation::Dispatch {
public:
    ItemBudget(caselift::automation::Object inner, std::shared_ptr<int> left)
        : inner_(std::move(inner)), left_(std::move(left)) {}

    caselift::automation::Value get(std::string_view name) override { return wrap(inner_.get(name)); }
    void put(std::string_view name, const caselift::automation::Value& value) override { inner_.put(name, value); }
    caselift::automation::Value call(std::string_view name,
                                     std::span<const caselift::automation::Value> args) override {
        if (caselift::automation::same_member(name, "Item") && (*left_)-- <= 0)
            throw caselift::Error("поток не найден");
        return wrap(inner_.call(name, args));
    }
    std::vector<caselift::automation::Value> elements() override {
        auto values = inner_.elements();
        for (auto& v : values) v = wrap(v);
        return values;
    }

private:
    caselift::automation::Value wrap(const caselift::automation::Value& v) const {
        if (v.kind() != caselift::automation::Value::Kind::Object) return v;
        return caselift::automation::Object(std::make_shared<ItemBudget>(v.as_object(), left_));
    }
    caselift::automation::Object inner_;
    std::shared_ptr<int> left_;
};

// get_stream_data's lookups succeed; the first lookup of the composition
// rows fails, outside any cell's scope, and so ends the export.
TEST_F(StreamWorkbook, FailedStreamLookupForTheCompositionEndsTheExport) {
    const std::string path =
        write_case(make_case({"Methane", "Ethane"}, {stream("A", {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, {0.5, 0.5}),
                                                     stream("B", {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, {0.5, 0.5})}));
    auto left = std::make_shared<int>(2);  // the two lookups of get_stream_data
    caselift::automation::ScopedServer server("HYSYS.Application", [left] {
        return caselift::automation::Object(std::make_shared<ItemBudget>(Simulator::instance().application(), left));
    });
    Caselift importer(path);
    const fs::path out = dir / "отчет.xlsx";
    try {
        importer.export_to_excel(utf8(out));
        ADD_FAILURE() << "the export did not fail";
    } catch (const caselift::Error& e) {
        EXPECT_EQ(e.message(), std::string(kPrefix) + "поток не найден");
    }
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace

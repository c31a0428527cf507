// The material balance: its template checked line by line, and the balance
// of a small case through the stand-in simulator, read back from the saved
// file with the independent reader: «—» for every kind of absent value, the
// totals of «Состав», the molar mass derived where the simulator gives none,
// the closure (beyond its tolerance, and not computable), the members the
// simulator did not have, and a stream the case does not have.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "failure_text.hpp"
#include "reports/balance_report.hpp"
#include "reports/balance_template.hpp"
#include "reports/material_balance.hpp"
#include "standin/simulator.hpp"
#include "xlsx_reader.hpp"

namespace {

using caselift::reports::BalanceTemplate;
using caselift::reports::parse_balance_template;
using caselift::reports::TemplateError;
using caselift::standin::Simulator;
using caselift::testing::TempDir;
using caselift::testing::XlsxDump;
using nlohmann::json;
namespace fs = std::filesystem;

// The message of the TemplateError that parsing `text` fails with.
std::string template_failure(const std::string& text) {
    try {
        parse_balance_template(text, "шаблон.json");
    } catch (const TemplateError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return std::string("not a TemplateError: ") + e.what();
    }
    return "<no failure>";
}

// A template around `rows`, one field a line, so that each fault has a line
// of its own: line 1 "{", line 2 "document", line 3 "streams", line 4
// "rows": [, then a row a line from line 5.
std::string with_rows(const std::vector<std::string>& rows, const std::string& after = "") {
    std::string text = "{\n\"document\": {},\n\"streams\": \"all\",\n\"rows\": [\n";
    for (std::size_t i = 0; i < rows.size(); ++i) text += rows[i] + (i + 1 < rows.size() ? ",\n" : "\n");
    return text + "]" + after + "\n}\n";
}

const std::string kRow = R"({"quantity": "mass_flow", "unit": "kg/h", "decimals": 1})";

struct TemplateFault {
    const char* what;
    std::string text;
    std::string expected;  // the message after «Шаблон «шаблон.json», »
};

TEST(BalanceTemplate, EveryFaultNamesTheFileTheLineAndWhatIsWrong) {
    const TemplateFault faults[] = {
        {"unfinished JSON", "{\n\"document\": {", "строка 2: неожиданный конец файла: JSON не закончен"},
        {"a syntax error", "{\n\"document\": {},\n\"streams\": \"all\",,\n}",
         "строка 3: ошибка синтаксиса JSON (столбец 18)"},
        {"not an object", "[1, 2]", "строка 1: шаблон должен быть объектом JSON ({ ... })"},
        {"no rows", "{\n\"document\": {},\n\"streams\": \"all\"\n}", "строка 1: нет обязательного поля «rows»"},
        {"an unknown field", with_rows({kRow}, ",\n\"colour\": \"red\""),
         "строка 7: colour: неизвестное поле «colour»; допустимы: document, streams, rows, composition, "
         "volume_conditions, energy, closure"},
        {"an unknown quantity", with_rows({kRow, R"({"quantity": "mass_flw", "unit": "kg/h", "decimals": 1})"}),
         "строка 6: rows[1].quantity: неизвестная величина «mass_flw»; допустимы: mass_flow, molar_flow, "
         "actual_volume_flow, temperature, pressure, mass_density, vapour_fraction, molecular_weight, "
         "mass_enthalpy, molar_enthalpy, heat_flow, mass_heat_capacity, viscosity, thermal_conductivity, "
         "std_gas_flow, std_ideal_liquid_volume_flow"},
        {"a unit of another quantity",
         with_rows({"{\"quantity\": \"temperature\",\n\"unit\": \"kPa\", \"decimals\": 1}"}),
         "строка 6: rows[0].unit: единица «kPa» не подходит для величины «temperature»; допустимы: C, K"},
        {"a missing field", with_rows({R"({"quantity": "temperature", "unit": "C"})"}),
         "строка 5: rows[0]: нет обязательного поля «decimals»"},
        {"decimals out of range", with_rows({R"({"quantity": "temperature", "unit": "C", "decimals": 11})"}),
         "строка 5: rows[0].decimals: нужно целое число знаков после запятой от 0 до 10"},
        {"a member that is no text",
         with_rows({"{\"quantity\": \"temperature\", \"unit\": \"C\", \"decimals\": 1,\n\"member\": 5}"}),
         "строка 6: rows[0].member: нужен текст в кавычках"},
        {"a sequence among the properties",
         with_rows({R"({"quantity": "mass_fractions", "unit": "%", "decimals": 1})"}),
         "строка 5: rows[0].quantity: неизвестная величина «mass_fractions»; допустимы: mass_flow, molar_flow, "
         "actual_volume_flow, temperature, pressure, mass_density, vapour_fraction, molecular_weight, "
         "mass_enthalpy, molar_enthalpy, heat_flow, mass_heat_capacity, viscosity, thermal_conductivity, "
         "std_gas_flow, std_ideal_liquid_volume_flow"},
        {"a property among the composition blocks", with_rows({kRow}, ",\n\"composition\": [\n" + kRow + "\n]"),
         "строка 8: composition[0].quantity: неизвестная величина «mass_flow»; допустимы: mass_fractions, "
         "molar_fractions, component_molar_flows, component_mass_flows"},
        {"unknown conditions", with_rows({kRow}, ",\n\"volume_conditions\": \"25C\""),
         "строка 7: volume_conditions: неизвестные условия «25C»; допустимы: \"20C\" (20 °C), \"0C\" (0 °C), "
         "\"15C\" (15 °C)"},
        {"an unknown energy unit", with_rows({kRow}, ",\n\"energy\": {\"unit\": \"kcal\", \"decimals\": 1}"),
         "строка 7: energy.unit: неизвестная единица тепловой нагрузки «kcal»; допустимы: kJ/h, kW, MW, Gcal/h"},
        {"a stream named twice",
         "{\n\"document\": {},\n\"streams\": [\n\"A\",\n{\"name\": \"A\", \"number\": 2}\n],\n\"rows\": [" + kRow +
             "]\n}",
         "строка 5: streams[1]: поток «A» указан дважды"},
        {"a stream in and out",
         with_rows({kRow}, ",\n\"closure\": {\n\"inlets\": [\"A\"],\n\"outlets\": [\"B\",\n\"A\"],\n"
                           "\"tolerance_percent\": 1\n}"),
         "строка 10: closure.outlets[1]: поток «A» указан и на входе, и на выходе"},
        {"a negative tolerance",
         with_rows({kRow}, ",\n\"closure\": {\"inlets\": [\"A\"], \"outlets\": [\"B\"],\n\"tolerance_percent\": -1}"),
         "строка 8: closure.tolerance_percent: нужно неотрицательное число процентов"},
        {"lines ended CR LF", "{\r\n\"document\": {},\r\n\"streams\": \"everything\",\r\n\"rows\": []\r\n}",
         "строка 3: streams: нужно слово \"all\" или массив потоков"},
        {"a role that is no object", "{\n\"document\": {\n\"developed\": \"Иванов\"\n},\n\"streams\": \"all\"}",
         "строка 3: document.developed: нужен объект {\"name\": ..., \"date\": ...}"},
    };
    for (const TemplateFault& f : faults) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(template_failure(f.text), "Шаблон «шаблон.json», " + f.expected);
    }
}

TEST(BalanceTemplate, TheFileIsReadOrSaysWhyNot) {
    TempDir dir;
    EXPECT_EQ(caselift::testing::message_of([&] { caselift::reports::read_balance_template(dir / "нет.json"); }),
              "Шаблон «" + (dir / "нет.json").string() + "»: файл не найден");
    EXPECT_EQ(caselift::testing::message_of([&] { caselift::reports::read_balance_template(dir.path()); }),
              "Шаблон «" + dir.path().string() + "»: это каталог, а не файл");
    // A byte order mark, as Windows editors write it, is no fault.
    std::ofstream(dir / "шаблон.json") << "\xEF\xBB\xBF" << with_rows({kRow});
    const BalanceTemplate read = caselift::reports::read_balance_template(dir / "шаблон.json");
    EXPECT_EQ(read.source, (dir / "шаблон.json").string());
    ASSERT_EQ(read.rows.size(), 1u);
    EXPECT_EQ(read.rows[0].unit->id, "kg/h");
}

// The shipped templates are read as they are; a row may name the
// simulator's member and unit string its own way, and keeps the label and
// the unit it is shown in.
TEST(BalanceTemplate, TheShippedTemplatesAndARowSpeltItsOwnWay) {
    const BalanceTemplate shipped = caselift::reports::default_balance_template();
    EXPECT_TRUE(shipped.streams.empty());
    EXPECT_FALSE(shipped.closure);
    EXPECT_EQ(shipped.volume_unit->id, "m3/h@20C");
    std::ifstream file(fs::path(CASELIFT_SOURCE_DIR) / "examples/templates/balance.json", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}),
              caselift::reports::default_balance_template_text());
    const BalanceTemplate plant = caselift::reports::read_balance_template(fs::path(CASELIFT_SOURCE_DIR) /
                                                                           "examples/templates/gas_plant_balance.json");
    ASSERT_TRUE(plant.closure);
    EXPECT_EQ(plant.closure->tolerance_percent, 0.5);

    const BalanceTemplate own = parse_balance_template(
        with_rows({R"({"quantity": "molar_flow", "unit": "m3/h@0C", "decimals": 0, "label": "Расход газа",
                       "member": "MolarFlowRate", "member_unit": "kmol/h"})"}),
        "свой.json");
    const caselift::StreamQuantity read = own.rows.at(0).read();
    EXPECT_EQ(read.member, "MolarFlowRate");
    EXPECT_EQ(read.unit, "kmol/h");
    EXPECT_EQ(own.rows[0].label, "Расход газа");
    EXPECT_EQ(own.rows[0].unit->label, "нм³/ч (0 °C, 101,325 кПа)");
    // Read once, as the template spells it.
    std::size_t reads = 0;
    for (const auto& q : caselift::reports::balance_quantities(own)) reads += q.key == "molar_flow" ? 1 : 0;
    EXPECT_EQ(reads, 1u);
}

// ---------------------------------------------------------------------------
// The balance of a case.

class MaterialBalance : public ::testing::Test {
protected:
    void SetUp() override { Simulator::instance().reset(); }
    void TearDown() override { Simulator::instance().reset(); }

    // Two components, Ethane without a molecular weight of its own; «Вход»
    // with a temperature the simulator leaves empty (its empty value), a
    // density it cannot give (a failed read) and no molar enthalpy (a member
    // it does not have); «Выход» with Ethane's mass flow empty; «Факел» not
    // solved.
    std::string write_case() {
        const json description = {
            {"title", "Баланс"},
            {"property_package", "Peng-Robinson"},
            {"components", {{{"name", "Methane"}, {"molecular_weight", 16.043}}, "Ethane"}},
            {"material_streams",
             {{{"name", "Вход"},
               {"mass_flow", 100.0},
               {"molar_flow", 5.07},
               {"actual_volume_flow", 2.0},
               {"temperature", -32767.0},
               {"pressure", 5000.0},
               {"mass_density", nullptr},
               {"vapour_fraction", 1.0},
               {"mass_fractions", {0.6, 0.4}},
               {"molar_fractions", {0.738, 0.262}},
               {"component_mass_flows", {60.0, 40.0}},
               {"component_molar_flows", {3.74, 1.33}}},
              {{"name", "Выход"},
               {"mass_flow", 99.0},
               {"molar_flow", 5.0},
               {"actual_volume_flow", 2.0},
               {"temperature", 20.0},
               {"pressure", 4900.0},
               {"mass_density", 50.0},
               {"vapour_fraction", 1.0},
               {"molar_enthalpy", -80000.0},
               {"mass_fractions", {0.606, 0.394}},
               {"molar_fractions", {0.74, 0.26}},
               {"component_mass_flows", {60.0, -32767.0}},
               {"component_molar_flows", {3.74, 1.3}}},
              {{"name", "Факел"},
               {"solved", false},
               {"molar_enthalpy", 1.0},
               {"mass_fractions", {1.0, 0.0}},
               {"molar_fractions", {1.0, 0.0}},
               {"component_mass_flows", {1.0, 0.0}},
               {"component_molar_flows", {1.0, 0.0}}}}},
            {"energy_streams", {{{"name", "Q-1"}, {"heat_flow", 3600.0}}, {{"name", "Q-2"}, {"heat_flow", -32768.0}}}}};
        std::ofstream(dir / "кейс.json") << description.dump();
        return (dir / "кейс.json").string();
    }

    BalanceTemplate make_template(const std::string& streams = "\"all\"") {
        return parse_balance_template("{\"document\": {\"code\": \"1-ТХ\"}, \"streams\": " + streams + R"(,
              "rows": [{"quantity": "temperature", "unit": "C", "decimals": 1},
                       {"quantity": "mass_density", "unit": "kg/m3", "decimals": 2},
                       {"quantity": "molar_enthalpy", "unit": "kJ/kgmole", "decimals": 0},
                       {"quantity": "vapour_fraction", "unit": "fraction", "decimals": 2, "member": "VapFrac"},
                       {"quantity": "mass_flow", "unit": "t/h", "decimals": 3}],
              "composition": [{"quantity": "component_mass_flows", "unit": "kg/h", "decimals": 1}],
              "energy": {"unit": "kW", "decimals": 2},
              "closure": {"inlets": ["Вход"], "outlets": ["Выход"], "tolerance_percent": 0.5}})",
                                      "баланс.json");
    }

    // Sheet `index` of the saved balance: its cells by the label in column A
    // (the first row with it) and the stream heading a column in row `header_row`.
    struct Sheet {
        const json* sheet;
        json at(const std::string& label, const std::string& column, std::int64_t header_row = 2) const {
            std::int64_t row = 0, col = 0;
            for (const auto& c : sheet->at("cells")) {
                if (row == 0 && c.at("col") == 1 && c.at("value") == label) row = c.at("row");
                if (col == 0 && c.at("row") == header_row && c.at("value") == column) col = c.at("col");
            }
            if (row == 0 || col == 0) return "<no " + label + " / " + column + ">";
            const json* cell = XlsxDump::cell_in(*sheet, row, col);
            return cell ? cell->at("value") : json();
        }
        std::string fill(const std::string& label, const std::string& column) const {
            std::int64_t row = 0, col = 0;
            for (const auto& c : sheet->at("cells")) {
                if (row == 0 && c.at("col") == 1 && c.at("value") == label) row = c.at("row");
                if (col == 0 && c.at("row") == 1 && c.at("value") == column) col = c.at("col");
            }
            const json* cell = XlsxDump::cell_in(*sheet, row, col);
            return cell && cell->at("fill").is_object() ? cell->at("fill").at("fg").get<std::string>() : "";
        }
    };

    TempDir dir;
};

TEST_F(MaterialBalance, AbsentValuesShowADashNeverZeroOrTheEmptyValue) {
    const BalanceTemplate tmpl = make_template();
    const auto outcome = caselift::reports::run_balance_report({write_case(), (dir / "баланс.xlsx").string(), &tmpl});
    const XlsxDump dump(dir / "баланс.xlsx", true);
    EXPECT_EQ(dump.json().at("sheets"), json({"Потоки", "Состав", "Энергетические потоки", "Сведение баланса"}));
    const Sheet streams{&dump.sheet_at(0)};
    EXPECT_EQ(streams.at("Температура", "Вход"), "—");         // the simulator's empty value
    EXPECT_EQ(streams.at("Плотность массы", "Вход"), "—");     // a read that failed
    EXPECT_EQ(streams.at("Молярная энтальпия", "Вход"), "—");  // a member the stream does not have
    EXPECT_EQ(streams.at("Доля пара", "Вход"), "—");           // a member spelt as this simulator does not
    EXPECT_EQ(streams.at("Массовый расход", "Факел"), "—");    // a stream not solved
    EXPECT_EQ(streams.at("Молярная энтальпия", "Выход"), -80000.0);
    EXPECT_EQ(streams.at("Массовый расход", "Вход"), 0.1);  // t/h
    EXPECT_EQ(streams.at("Ethane", "Выход"), "—");          // an empty element of a sequence
    EXPECT_EQ(streams.at("Ethane", "Вход"), 40.0);
    // Nowhere the empty value, as it is or converted into a unit of the balance.
    for (std::size_t s = 0; s < 4; ++s) {
        for (const auto& c : dump.sheet_at(s).at("cells")) {
            if (!c.at("value").is_number()) continue;
            for (const double empty : {-32767.0, -32768.0})
                for (const double factor : {1.0, 1e-3, 1.0 / 3600.0, 100.0})
                    EXPECT_GT(std::abs(c.at("value").get<double>() - empty * factor), 1e-6)
                        << dump.json().at("sheets")[s] << " " << c.at("coordinate");
        }
    }
    const Sheet energy{&dump.sheet_at(2)};
    EXPECT_EQ(energy.at("Q-1", "Тепловая нагрузка, кВт", 1), 1.0);
    EXPECT_EQ(energy.at("Q-2", "Тепловая нагрузка, кВт", 1), "—");

    // Each member the simulator did not have, once, with what it left empty.
    std::vector<std::string> members;
    for (const auto& m : outcome.missing) members.push_back(m.member);
    EXPECT_EQ(members, (std::vector<std::string>{"MolarEnthalpy", "VapFrac", "MolecularWeight"}));
    EXPECT_EQ(outcome.missing[0].rows, (std::vector<std::string>{"Потоки: Молярная энтальпия"}));
    EXPECT_EQ(outcome.missing[0].where, (std::vector<std::string>{"Вход"}));
    EXPECT_EQ(outcome.unsolved_streams, (std::vector<std::string>{"Факел"}));
    EXPECT_EQ(outcome.lines(),
              (std::vector<std::string>{
                  "В HYSYS нет члена «MolarEnthalpy» (единица «kJ/kgmole») у «Вход» — затронуто: Потоки: Молярная "
                  "энтальпия",
                  "В HYSYS нет члена «VapFrac» у «Вход», «Выход», «Факел» — затронуто: Потоки: Доля пара",
                  "В HYSYS нет члена «MolecularWeight» у «Ethane» — затронуто: Состав: Молярная масса компонента "
                  "(вычисляется по расходам компонента)",
                  "Не рассчитаны потоки: «Факел»", "Книга баланса записана: " + (dir / "баланс.xlsx").string()}));
}

TEST_F(MaterialBalance, CompositionTotalsMolarMassesAndTheClosure) {
    const BalanceTemplate tmpl = make_template("[{\"name\": \"Выход\", \"number\": \"P-2\"}, \"Вход\"]");
    caselift::reports::run_balance_report({write_case(), (dir / "баланс.xlsx").string(), &tmpl});
    const XlsxDump dump(dir / "баланс.xlsx", true);
    // The streams in the template's order, each with its number or position.
    const Sheet streams{&dump.sheet_at(0)};
    EXPECT_EQ(streams.at("Объемы газа — при 20 °C, 101,325 кПа", "Выход"), "P-2");
    EXPECT_EQ(streams.at("Объемы газа — при 20 °C, 101,325 кПа", "Вход"), "2");

    const json& composition = dump.sheet_at(1);
    const auto cell = [&](std::int64_t row, std::int64_t col) {
        const json* c = XlsxDump::cell_in(composition, row, col);
        return c ? c->at("value") : json();
    };
    // Row 1: the group of each stream; row 2: its units.
    std::vector<std::int64_t> group;
    for (const auto& c : composition.at("cells"))
        if (c.at("row") == 2 && c.at("col").get<std::int64_t>() > 2 && !c.at("value").is_null())
            group.push_back(c.at("col"));
    ASSERT_EQ(group.size(), 8u);
    EXPECT_EQ(cell(1, group[0]), "P-2 — Выход");
    EXPECT_EQ(cell(2, group[6]), "ст. м³/ч (20 °C, 101,325 кПа)");
    EXPECT_EQ(cell(3, 1), "Methane");
    EXPECT_EQ(cell(3, 2), 16.043);
    // Ethane's molar mass from its flows where both are given: «Вход» only.
    EXPECT_NEAR(cell(4, 2).get<double>(), 40.0 / 1.33, 1e-9);
    EXPECT_EQ(cell(5, 1), "Итого");
    EXPECT_EQ(cell(5, group[0]), "—");  // «Выход» lacks Ethane's mass flow
    EXPECT_EQ(cell(5, group[4]), 100.0);
    EXPECT_NEAR(cell(5, group[5]).get<double>(), 100.0, 1e-9);
    EXPECT_NEAR(cell(5, group[6]).get<double>(), (3.74 + 1.33) * 8.314462618 * 293.15 / 101.325, 1e-9);
    EXPECT_NEAR(cell(5, group[7]).get<double>(), 100.0, 1e-9);

    // 1 kg/h of 100 kept back is beyond the tolerance of 0.5 %; Ethane's
    // difference cannot be computed.
    const Sheet closure{&dump.sheet_at(3)};
    EXPECT_EQ(closure.at("Итого по массе", "Приход, кг/ч", 1), 100.0);
    EXPECT_EQ(closure.at("Итого по массе", "Небаланс, кг/ч", 1), 1.0);
    EXPECT_NEAR(closure.at("Итого по массе", "Небаланс, %", 1).get<double>(), 1.0, 1e-12);
    EXPECT_EQ(closure.at("Итого по массе", "Примечание", 1), "небаланс больше допуска 0,5 %");
    EXPECT_EQ(closure.fill("Итого по массе", "Небаланс, %"), "FFFFC7CE");
    EXPECT_EQ(closure.at("Methane", "Небаланс, кг/ч", 1), 0.0);
    EXPECT_EQ(closure.fill("Methane", "Небаланс, %"), "");
    EXPECT_EQ(closure.at("Ethane", "Небаланс, %", 1), "—");
    EXPECT_EQ(closure.at("Ethane", "Примечание", 1), "не вычисляется: нет значения у потоков «Выход»");
}

TEST_F(MaterialBalance, AStreamTheCaseDoesNotHaveIsNamedAndNothingIsWritten) {
    const BalanceTemplate tmpl = make_template("[\"Вход\",\n\"Нет такого\"]");
    const std::string message = caselift::testing::message_of([&] {
        caselift::reports::run_balance_report({write_case(), (dir / "баланс.xlsx").string(), &tmpl});
    });
    EXPECT_EQ(message, "Шаблон «баланс.json», строка 2: в кейсе нет потока «Нет такого»");
    EXPECT_FALSE(fs::exists(dir / "баланс.xlsx"));
}

}  // namespace

// The workbook of a comparison of cases, read back from the saved file by
// the independent reader (what compare_cases finds on its own:
// comparison_model_test.cpp).

#include "reports/comparison_workbook.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "comparison_fixture.hpp"
#include "failure_text.hpp"
#include "reports/case_comparison.hpp"
#include "workbook/workbook.hpp"
#include "xlsx_reader.hpp"

namespace {

using caselift::CaseSnapshot;
using caselift::StreamSnapshot;
using caselift::reports::CaseComparison;
using caselift::reports::compare_cases;
using caselift::reports::comparison_workbook;
using caselift::reports::ComparisonOptions;
using caselift::testing::message_of;
using caselift::testing::TempDir;
using caselift::testing::XlsxDump;
using nlohmann::json;
using namespace caselift::testing::comparison;
// A saved comparison as the reader sees it: cells of every sheet by
// position.
class SavedComparison {
public:
    // The workbook of `comparison`, made of `cases` with `options`.
    SavedComparison(std::span<const CaseSnapshot> cases, const CaseComparison& comparison, const TempDir& dir,
                    const ComparisonOptions& options = {}) {
        const auto path = dir / "сравнение.xlsx";
        comparison_workbook(cases, comparison, options).save(path);
        dump_.emplace(path, true);
    }
    const XlsxDump& dump() const { return *dump_; }
    const json& sheet(std::size_t index) const { return dump_->sheet_at(index); }
    std::size_t sheets() const { return dump_->json().at("all").size(); }
    // The cell's object; a null object when there is no such cell.
    json cell(std::size_t sheet_index, std::int64_t row, std::int64_t col) const {
        const json* c = XlsxDump::cell_in(sheet(sheet_index), row, col);
        return c ? *c : json();
    }
    json value(std::size_t sheet_index, std::int64_t row, std::int64_t col) const {
        const json c = cell(sheet_index, row, col);
        return c.is_null() ? json() : c.at("value");
    }
    json formula(std::size_t sheet_index, std::int64_t row, std::int64_t col) const {
        const json c = cell(sheet_index, row, col);
        return c.is_null() ? json() : c.at("formula");
    }
    std::string fill(std::size_t sheet_index, std::int64_t row, std::int64_t col) const {
        const json c = cell(sheet_index, row, col);
        return c.is_null() || c.at("fill").is_null() ? "" : c.at("fill").at("fg").get<std::string>();
    }

private:
    std::optional<XlsxDump> dump_;
};

class Comparison : public ::testing::Test {
protected:
    TempDir dir;
};

// Both sheets' frame: headers, frozen panes, the autofilter, the highlighting
// tied to the one named tolerance cell, the time, the facts per case.
TEST_F(Comparison, TheWorkbooksFrame) {
    const std::vector<CaseSnapshot> cases = {
        snapshot("/cases/plant.json", "Установка", {"Methane"}, {stream("Газ", all(10.0), {1.0})}),
        snapshot("/cases/plant-2.json", "Установка, вариант 2", {"Methane"}, {stream("Газ", all(11.0), {1.0})})};
    ComparisonOptions options;
    options.tolerance_percent = 2.5;
    options.made_at = {2024, 3, 5, 14, 7, 9};
    const CaseComparison comparison = compare_cases(cases, options);
    const SavedComparison saved(cases, comparison, dir, options);

    EXPECT_EQ(saved.dump().json().at("sheets"), json({"Сравнение", "Сводка"}));
    EXPECT_EQ(saved.dump().json().at("defined_names"), json({{"Допуск", "'Сводка'!$B$1"}}));
    const json& table = saved.sheet(0);
    const std::vector<json> header_rows = {
        {"Название кейса", nullptr, "Установка", "Установка, вариант 2", nullptr, nullptr},
        {"Файл кейса", nullptr, "plant.json", "plant-2.json", nullptr, nullptr},
        {"Поток", "Параметр", "База", "Кейс 1", "Δ", "Δ %"}};
    for (std::int64_t r = 1; r <= 3; ++r)
        for (std::int64_t c = 1; c <= 6; ++c) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            EXPECT_EQ(saved.value(0, r, c),
                      header_rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
            const bool merged_away = r < 3 && c > 4;  // the reader gives no style there
            if (!merged_away) {
                EXPECT_EQ(saved.fill(0, r, c), "FF4472C4");
            }
        }
    EXPECT_EQ(table.at("merged"), json({"D1:F1", "D2:F2"}));
    EXPECT_EQ(table.at("freeze"), "C4");
    EXPECT_EQ(table.at("autofilter"), "A3:F10");  // six property rows and one fraction row
    ASSERT_EQ(table.at("conditional_formats").size(), 1u);
    const json rule = table.at("conditional_formats")[0];
    EXPECT_EQ(rule.at("range"), "F4:F10");
    EXPECT_TRUE(contains(rule.at("formulas")[0], "COUNTIFS(F4,\">0\",F4,\">=\"&Допуск)")) << rule;
    EXPECT_EQ(rule.at("fill"), "FFFFEB9C");

    // «Сводка»: the named tolerance, the moment, one column per case.
    EXPECT_EQ(saved.value(1, 1, 2), 0.025);
    EXPECT_EQ(saved.cell(1, 1, 2).at("number_format"), "0.00######%");
    // A moment, as the reader takes a number in a date format.
    EXPECT_EQ(saved.value(1, 3, 2), "2024-03-05 14:07:09");
    EXPECT_EQ(saved.cell(1, 3, 2).at("number_format"), "dd.mm.yyyy hh:mm:ss");
    const std::vector<json> summary = {{"Кейс", "База", "Кейс 1"},
                                       {"Файл", "plant.json", "plant-2.json"},
                                       {"Название", "Установка", "Установка, вариант 2"},
                                       {"Термодинамический пакет", "Peng-Robinson", "Peng-Robinson"},
                                       {"Потоков", 1, 1},
                                       {"Компонентов", 1, 1},
                                       {"Добавлены потоки", nullptr, nullptr},
                                       {"Удалены потоки", nullptr, nullptr},
                                       {"Добавлены компоненты", nullptr, nullptr},
                                       {"Удалены компоненты", nullptr, nullptr},
                                       {"Значений с отличием", nullptr, 6},
                                       {"Наибольшее изменение, Δ %", nullptr, 0.1},
                                       {"Поток наибольшего изменения", nullptr, "Газ"},
                                       {"Параметр наибольшего изменения", nullptr, "Массовый расход, кг/ч"},
                                       {"Переполнение Δ или Δ %", nullptr, nullptr}};
    for (std::size_t i = 0; i < summary.size(); ++i)
        for (std::int64_t c = 1; c <= 3; ++c) {
            SCOPED_TRACE(summary[i][0].get<std::string>());
            const json got = saved.value(1, 5 + static_cast<std::int64_t>(i), c);
            const json& want = summary[i][static_cast<std::size_t>(c - 1)];
            if (want.is_number_float()) EXPECT_NEAR(got.get<double>(), want.get<double>(), 1e-15);
            else if (want.is_null())
                EXPECT_TRUE(got.is_null() || got == "") << got;
            else
                EXPECT_EQ(got, want);
        }
    EXPECT_TRUE(contains(saved.formula(1, 15, 3).get<std::string>(), "COUNTIFS('Сравнение'!$F$4:$F$10,"));
    EXPECT_EQ(saved.sheet(1).at("freeze"), "B6");
}

// Values as the simulator gave them; Δ and Δ % as formulas with their
// results; absent values, missing streams and components, and a base of 0,
// each as they must show.
TEST_F(Comparison, ValuesDeltasAndWhatIsNotThere) {
    const std::vector<CaseSnapshot> cases = {
        snapshot("a.json", "A", {"Methane", "Ethane"},
                 {stream("Газ", {1000.123456789, 0.0, std::nullopt, -20.0, 6500.0, 5.0}, {0.98765432, std::nullopt})}),
        snapshot("b.json", "B", {"Methane", "Propane"},
                 {stream("Газ", {1010.5, 3.0, 7.0, -21.0, std::nullopt, 5.0}, {0.9, 0.1})})};
    const CaseComparison comparison = compare_cases(cases);
    const SavedComparison saved(cases, comparison, dir);

    struct Row {
        std::string parameter;
        json base, value, delta_formula;
        std::optional<double> delta;
        json percent_formula;
        std::optional<double> percent;
    };
    const std::vector<Row> rows = {
        {kLabels[0], 1000.123456789, 1010.5, "=D4-$C4", 1010.5 - 1000.123456789, "=E4/ABS($C4)",
         (1010.5 - 1000.123456789) / 1000.123456789},
        {kLabels[1], 0.0, 3.0, "=D5-$C5", 3.0, nullptr, std::nullopt},             // base 0: no Δ %
        {kLabels[2], nullptr, 7.0, nullptr, std::nullopt, nullptr, std::nullopt},  // absent: empty, no Δ
        {kLabels[3], -20.0, -21.0, "=D7-$C7", -1.0, "=E7/ABS($C7)", -0.05},        // the sign of the change kept
        {kLabels[4], 6500.0, nullptr, nullptr, std::nullopt, nullptr, std::nullopt},
        {kLabels[5], 5.0, 5.0, "=D9-$C9", 0.0, "=E9/ABS($C9)", 0.0},
        {"Массовая доля Methane", 0.98765432, 0.9, "=D10-$C10", 0.9 - 0.98765432, "=E10/ABS($C10)",
         (0.9 - 0.98765432) / 0.98765432},
        {"Массовая доля Ethane", nullptr, "нет", nullptr, std::nullopt, nullptr, std::nullopt},
        {"Массовая доля Propane", "нет", 0.1, nullptr, std::nullopt, nullptr, std::nullopt},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const auto r = static_cast<std::int64_t>(4 + i);
        SCOPED_TRACE(row.parameter);
        EXPECT_EQ(saved.value(0, r, 1), "Газ");
        EXPECT_EQ(saved.value(0, r, 2), row.parameter);
        EXPECT_EQ(saved.value(0, r, 3), row.base);
        EXPECT_EQ(saved.value(0, r, 4), row.value);
        EXPECT_EQ(saved.formula(0, r, 5), row.delta_formula);
        if (row.delta) EXPECT_EQ(saved.value(0, r, 5).get<double>(), *row.delta);
        else
            EXPECT_TRUE(saved.value(0, r, 5).is_null());
        EXPECT_EQ(saved.formula(0, r, 6), row.percent_formula);
        if (row.percent) EXPECT_EQ(saved.value(0, r, 6).get<double>(), *row.percent);
        else
            EXPECT_TRUE(saved.value(0, r, 6).is_null());
        const std::string format = saved.cell(0, r, 4).at("number_format");
        EXPECT_EQ(format, i < 6 ? "0.00" : row.value == "нет" ? "General" : "0.0000");
    }
    EXPECT_EQ(saved.cell(0, 4, 6).at("number_format"), "0.00%");
    EXPECT_EQ(saved.cell(0, 9, 6).at("number_format"), "0.00%");

    // Differing: mass flow (1.04 %), molar flow (from 0), the actual volume
    // flow and the pressure (only one case gives them), the temperature (5 %),
    // the methane fraction (8.9 %); not the density. Ethane and propane are
    // a component removed and one added.
    const auto& differences = comparison.cases.at(0);
    EXPECT_EQ(differences.values_differing, 6u);
    EXPECT_EQ(differences.components_added, std::vector<std::string>{"Propane"});
    EXPECT_EQ(differences.components_removed, std::vector<std::string>{"Ethane"});
    EXPECT_EQ(saved.value(1, 15, 3), 6);
}

// Streams and components that one case has and another has not: listed,
// their rows in the order of the base and then the new ones, coloured as
// added or removed.
TEST_F(Comparison, AddedAndRemovedStreamsAndComponents) {
    const std::vector<CaseSnapshot> cases = {
        snapshot("base.json", "База", {"Methane", "H2O"},
                 {stream("Сырьё", all(1.0), {0.9, 0.1}), stream("Вода", all(1.0), {0.0, 1.0}),
                  stream("Газ", all(1.0), {1.0, 0.0})}),
        snapshot("one.json", "Первый", {"Methane", "H2O", "Methanol"},
                 {stream("Газ", all(1.0), {1.0, 0.0, 0.0}), stream("Сырьё", all(1.0), {0.8, 0.1, 0.1}),
                  stream("Метанол", all(1.0), {0.0, 0.0, 1.0})}),
        snapshot("two.json", "Второй", {"Methane", "H2O"},
                 {stream("Сырьё", all(1.0), {0.9, 0.1}), stream("Вода", all(1.0), {0.0, 1.0}),
                  stream("Газ", all(1.0), {1.0, 0.0})})};
    const CaseComparison comparison = compare_cases(cases);
    ASSERT_EQ(comparison.cases.size(), 2u);
    const auto& first = comparison.cases[0];
    EXPECT_EQ(first.streams_added, std::vector<std::string>{"Метанол"});
    EXPECT_EQ(first.streams_removed, std::vector<std::string>{"Вода"});
    EXPECT_EQ(first.components_added, std::vector<std::string>{"Methanol"});
    EXPECT_TRUE(first.components_removed.empty());
    EXPECT_TRUE(first.any());
    EXPECT_FALSE(comparison.cases[1].any());  // the same as the base, except for what case 1 added
    EXPECT_TRUE(comparison.any_difference());

    const SavedComparison saved(cases, comparison, dir);
    // Nine rows per stream: six properties and three components.
    const std::vector<std::pair<std::string, std::string>> streams = {
        {"Сырьё", ""}, {"Вода", "FFFFC7CE"}, {"Газ", ""}, {"Метанол", "FFC6EFCE"}};
    for (std::size_t s = 0; s < streams.size(); ++s) {
        const auto first_row = static_cast<std::int64_t>(4 + 9 * s);
        SCOPED_TRACE(streams[s].first);
        for (std::int64_t r = first_row; r < first_row + 9; ++r) EXPECT_EQ(saved.value(0, r, 1), streams[s].first);
        const bool methanol_row_of_a_kept_stream = streams[s].second.empty();
        EXPECT_EQ(saved.fill(0, first_row, 1), streams[s].second);
        // The Methanol row is an added component's row.
        EXPECT_EQ(saved.value(0, first_row + 8, 2), "Массовая доля Methanol");
        EXPECT_EQ(saved.fill(0, first_row + 8, 3),
                  methanol_row_of_a_kept_stream ? std::string("FFC6EFCE") : streams[s].second);
    }
    // Water is missing from case 1 only; methanol from the base and case 2.
    EXPECT_EQ(saved.value(0, 13, 3), 1.0);
    EXPECT_EQ(saved.value(0, 13, 4), "нет");
    EXPECT_EQ(saved.value(0, 13, 7), 1.0);
    EXPECT_EQ(saved.value(0, 31, 3), "нет");
    EXPECT_EQ(saved.value(0, 31, 4), 1.0);
    EXPECT_EQ(saved.value(0, 31, 7), "нет");
    EXPECT_EQ(saved.value(1, 11, 3), "Метанол");
    EXPECT_EQ(saved.value(1, 12, 3), "Вода");
    EXPECT_EQ(saved.value(1, 13, 3), "Methanol");
}

// A Δ or Δ % that no double holds is stored without a result (a reader
// shows what it calculates), counts as differing and is listed on «Сводка»;
// it is none of the largest changes.
TEST_F(Comparison, OverflowsAreStoredWithoutAResultAndCounted) {
    constexpr double kMax = std::numeric_limits<double>::max();
    const std::vector<CaseSnapshot> cases = {
        snapshot("a", "A", {},
                 {stream("Вверх", {-kMax, 1.0, 1.0, 1.0, 1.0, 1.0}, {}),
                  stream("С малого", {std::numeric_limits<double>::denorm_min(), 1.0, 1.0, 1.0, 1.0, 1.0}, {})}),
        snapshot("b", "B", {},
                 {stream("Вверх", {kMax, 1.0, 1.0, 1.0, 1.0, 1.0}, {}),
                  stream("С малого", {1.0, 1.0, 1.0, 1.0, 1.0, 2.0}, {})})};
    const CaseComparison comparison = compare_cases(cases);
    const auto& differences = comparison.cases.at(0);
    EXPECT_EQ(differences.values_differing, 3u);  // the two overflows and the density
    ASSERT_EQ(differences.overflowed.size(), 2u);
    EXPECT_EQ(differences.overflowed[0].stream, "Вверх");
    EXPECT_EQ(differences.overflowed[0].relative, std::numeric_limits<double>::infinity());
    EXPECT_EQ(differences.overflowed[1].stream, "С малого");
    EXPECT_EQ(differences.overflowed[1].parameter, kLabels[0]);
    ASSERT_EQ(differences.largest_changes.size(), 1u);
    EXPECT_EQ(differences.largest_changes[0].parameter, kLabels[5]);

    const SavedComparison saved(cases, comparison, dir);
    // Δ and Δ % of the first row, Δ % of the seventh: formulas without a
    // result; the seventh's Δ is 1.
    for (const auto& [row, col] : std::vector<std::pair<std::int64_t, std::int64_t>>{{4, 5}, {4, 6}, {10, 6}}) {
        SCOPED_TRACE(std::to_string(row) + "," + std::to_string(col));
        EXPECT_TRUE(saved.formula(0, row, col).is_string());
        EXPECT_TRUE(saved.value(0, row, col).is_null()) << saved.value(0, row, col);
    }
    EXPECT_EQ(saved.value(0, 10, 5), 1.0);
    EXPECT_EQ(saved.value(1, 15, 3), 3);
    EXPECT_EQ(saved.value(1, 19, 1), "Переполнение Δ или Δ %");
    EXPECT_EQ(saved.value(1, 19, 3), "Вверх: " + kLabels[0] + "; С малого: " + kLabels[0]);
}

// Every case the stream data workbook takes, the comparison takes: a
// component's name at the length limit makes a parameter label that a cell
// cannot hold, which is cut to the limit and ends in «…».
TEST_F(Comparison, ANameAtTheTextLimitIsCutInItsLabel) {
    const std::string name(caselift::workbook::kMaxTextLength, 'N');
    const std::vector<CaseSnapshot> cases = {snapshot("a", "A", {name}, {stream("S", all(1.0), {0.5})}),
                                             snapshot("b", "B", {name}, {stream("S", all(1.0), {0.6})})};
    const CaseComparison comparison = compare_cases(cases);
    const SavedComparison saved(cases, comparison, dir);
    const std::string label = saved.value(0, 10, 2);
    const std::string start = "Массовая доля NNN";
    EXPECT_EQ(label.substr(0, start.size()), start);
    EXPECT_EQ(caselift::workbook::display_length(label), caselift::workbook::kMaxTextLength);
    EXPECT_EQ(label.substr(label.size() - std::string("N…").size()), "N…");
    EXPECT_EQ(saved.value(1, 18, 3), label);  // the largest change's parameter
}

// A title's line feeds each start a line, in row 1 of «Сравнение» and in
// its row on «Сводка»: the rows are made high enough for them.
TEST_F(Comparison, ATitleWithLineBreaksGetsItsLines) {
    const std::vector<CaseSnapshot> cases = {
        snapshot("a.json", "Установка\nвариант А\n\nзима", {}, {stream("S", all(1.0), {})}),
        snapshot("b.json", "Б", {}, {stream("S", all(1.0), {})})};
    const SavedComparison saved(cases, compare_cases(cases), dir);
    EXPECT_EQ(saved.sheet(0).at("row_heights").value("1", 0.0), 4 * 15.0) << saved.sheet(0).at("row_heights");
    EXPECT_EQ(saved.sheet(1).at("row_heights").value("7", 0.0), 4 * 15.0) << saved.sheet(1).at("row_heights");
}

// A table longer than a sheet goes on over further sheets, each with the
// header rows and its own frame; no row is lost or repeated, a stream's rows
// stay together where they fit, and the count on «Сводка» covers them all.
TEST_F(Comparison, ALongTableGoesOnOverFurtherSheets) {
    std::vector<StreamSnapshot> base, changed;
    for (int i = 1; i <= 5; ++i) {
        base.push_back(stream("Поток " + std::to_string(i), all(100.0), {0.5, 0.5}));
        changed.push_back(stream("Поток " + std::to_string(i), all(100.0 + i), {0.5, 0.5}));
    }
    const std::vector<CaseSnapshot> cases = {snapshot("a.json", "A", {"C1", "C2"}, base),
                                             snapshot("b.json", "B", {"C1", "C2"}, changed)};
    struct Case {
        std::int64_t max_rows;
        std::vector<std::vector<std::string>> streams_per_sheet;  // a stream once per sheet it has rows on
    };
    const std::vector<Case> limits = {
        // 8 rows a stream: two streams a sheet.
        {3 + 17, {{"Поток 1", "Поток 2"}, {"Поток 3", "Поток 4"}, {"Поток 5"}}},
        // 5 rows a sheet, fewer than a stream has: the rows go on from one
        // sheet to the next.
        {3 + 5,
         {{"Поток 1"},
          {"Поток 1", "Поток 2"},
          {"Поток 2"},
          {"Поток 2", "Поток 3"},
          {"Поток 3", "Поток 4"},
          {"Поток 4"},
          {"Поток 4", "Поток 5"},
          {"Поток 5"}}},
    };
    for (const Case& c : limits) {
        SCOPED_TRACE(c.max_rows);
        ComparisonOptions options;
        options.max_sheet_rows = c.max_rows;
        const CaseComparison comparison = compare_cases(cases, options);
        EXPECT_EQ(comparison.cases[0].values_differing, 30u);  // the six properties of five streams
        const SavedComparison saved(cases, comparison, dir, options);
        ASSERT_EQ(saved.sheets(), c.streams_per_sheet.size() + 1);
        std::vector<std::pair<std::string, std::string>> rows;  // every data row, in order
        for (std::size_t s = 0; s < c.streams_per_sheet.size(); ++s) {
            SCOPED_TRACE(s);
            const json& sheet = saved.sheet(s);
            EXPECT_EQ(sheet.at("title"),
                      s == 0 ? std::string("Сравнение") : "Сравнение (" + std::to_string(s + 1) + ")");
            EXPECT_EQ(saved.value(s, 3, 3), "База");
            EXPECT_EQ(saved.value(s, 1, 4), "B");
            EXPECT_EQ(sheet.at("freeze"), "C4");
            const std::int64_t last = sheet.at("max_row");
            EXPECT_LE(last, c.max_rows);
            EXPECT_EQ(sheet.at("autofilter"), "A3:F" + std::to_string(last));
            EXPECT_EQ(sheet.at("conditional_formats").at(0).at("range"), "F4:F" + std::to_string(last));
            std::vector<std::string> streams;
            for (std::int64_t r = 4; r <= last; ++r) {
                const std::string name = saved.value(s, r, 1);
                if (streams.empty() || streams.back() != name) streams.push_back(name);
                rows.emplace_back(name, saved.value(s, r, 2));
                // Δ refers to its own row on its own sheet.
                if (!saved.formula(s, r, 5).is_null()) {
                    EXPECT_EQ(saved.formula(s, r, 5), "=D" + std::to_string(r) + "-$C" + std::to_string(r));
                }
            }
            EXPECT_EQ(streams, c.streams_per_sheet[s]);
        }
        ASSERT_EQ(rows.size(), 40u);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::size_t in_stream = i % 8;
            EXPECT_EQ(rows[i].first, "Поток " + std::to_string(i / 8 + 1));
            EXPECT_EQ(rows[i].second,
                      in_stream < 6 ? kLabels[in_stream] : "Массовая доля C" + std::to_string(in_stream - 5));
        }
        const std::string count = saved.formula(saved.sheets() - 1, 15, 3);
        for (std::size_t s = 1; s < c.streams_per_sheet.size(); ++s)
            EXPECT_TRUE(contains(count, "'Сравнение (" + std::to_string(s + 1) + ")'!")) << count;
        EXPECT_EQ(saved.value(saved.sheets() - 1, 15, 3), 30);
    }
}

TEST_F(Comparison, RefusesWhatItCannotCompare) {
    const CaseSnapshot one = snapshot("a", "A", {}, {});
    CaseSnapshot in_bar = one;
    in_bar.pressure_unit = "bar";
    struct Case {
        std::string label;
        std::vector<CaseSnapshot> cases;
        ComparisonOptions options;
        std::string reason;
    };
    ComparisonOptions negative;
    negative.tolerance_percent = -1.0;
    ComparisonOptions not_a_number;
    not_a_number.tolerance_percent = std::nan("");
    ComparisonOptions no_rows;
    no_rows.max_sheet_rows = 3;
    const std::vector<Case> cases = {
        {"one case", {one}, {}, "хотя бы один измененный"},
        {"two pressure units", {one, in_bar}, {}, "разных единицах давления"},
        {"a negative tolerance", {one, one}, negative, "Допуск"},
        {"a tolerance that is no number", {one, one}, not_a_number, "Допуск"},
        {"no row for the table", {one, one}, no_rows, "число строк"},
        {"more cases than columns", std::vector<CaseSnapshot>(5462, one), {}, "Слишком много кейсов"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(contains(
            message_of([&] { comparison_workbook(c.cases, compare_cases(c.cases, c.options), c.options); }), c.reason));
    }
}

}  // namespace

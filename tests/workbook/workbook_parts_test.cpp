// The workbook beyond one sheet of cells: further sheets, formulas with their
// stored results, conditional formats, defined names and the autofilter.
// Checked in the model, and read back from a saved file by the independent
// reader.
#include "workbook/workbook.hpp"

#include "base/error.hpp"
#include "failure_text.hpp"
#include "xlsx_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace caselift::workbook {
namespace {

using caselift::testing::message_of;
using caselift::testing::TempDir;
using caselift::testing::XlsxDump;
using nlohmann::json;

// Compares bytes, so letter case matters. An empty part would be found in any text and prove
// nothing.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Titles a reader would take for one sheet are refused, also once the
// workbook has been moved (the sheets keep checking against each other).
TEST(WorkbookSheets, NoTwoSheetsShareATitleWhateverTheLetterCase) {
    Workbook original;
    original.sheet().set_title("Сравнение");
    original.add_sheet("Summary");
    Workbook book = std::move(original);
    Sheet& third = book.add_sheet("Сводка");

    struct Case {
        std::string title;
        std::size_t other;  // a sheet that may not take the title either
    };
    // The index names a sheet that does not own the clashing title: "СРАВНЕНИЕ" belongs to sheet 0
    // and is tried on sheet 2, "summary" belongs to 1 and is tried on 0, "сводка" belongs to 2 and
    // is tried on 1. The owner itself would be allowed to take it.
    for (const Case& c : {Case{"СРАВНЕНИЕ", 2}, Case{"summary", 0}, Case{"сводка", 1}}) {
        SCOPED_TRACE(c.title);
        EXPECT_TRUE(contains(message_of([&] { book.add_sheet(c.title); }), "уже есть лист"));
        EXPECT_EQ(book.sheet_count(), 3u);
        Sheet& other = book.sheet(c.other);
        // A copy, so that it cannot follow a change made by the refused call.
        const std::string before = other.title();
        EXPECT_TRUE(contains(message_of([&] { other.set_title(c.title); }), "уже есть лист"));
        EXPECT_EQ(other.title(), before);
    }
    third.set_title("СВОДКА");  // its own title in other letters is no clash
    EXPECT_EQ(book.sheet(2).title(), "СВОДКА");
    EXPECT_EQ(&book.sheet(0), &book.sheet());
    // Whole titles are compared, so a suffix is enough to make one free again.
    EXPECT_EQ(book.add_sheet("Сравнение (2)").title(), "Сравнение (2)");
    // Indices start at 0 while the message counts from 1: with four sheets, index 4 is reported as
    // number 5.
    EXPECT_TRUE(contains(message_of([&] { book.sheet(4); }), "нет листа с номером 5"));
    // A refused title leaves no sheet behind.
    EXPECT_TRUE(contains(message_of([&] { book.add_sheet("a/b"); }), "Недопустимое название листа"));
    EXPECT_EQ(book.sheet_count(), 4u);
}

TEST(WorkbookFormulas, OnlyWhatTheFileCanCarryIsSet) {
    Workbook book;
    Sheet& sheet = book.sheet();
    struct Case {
        std::string label;
        Formula formula;
        std::string reason;
    };
    // A refused case has one fault and the part of the message that names it. The equals sign
    // counts towards the length, so kMaxFormulaLength digits after it make the text one character
    // too long. The last two formulas are well formed, and only their results are refused.
    const std::vector<Case> refused = {
        {"no equals sign", Formula("D4-C4", 1.0), "начинаться со знака «=»"},
        {"nothing after it", Formula("=", 1.0), "начинаться со знака «=»"},
        {"a line break", Formula("=D4\n-C4", 1.0), "U+000A"},
        {"too long", Formula("=" + std::string(kMaxFormulaLength, '1'), 1.0), "длиннее 8192"},
        {"not UTF-8", Formula("=\"\xFF\"", 1.0), "UTF-8"},
        {"a result that is no number", Formula("=0/0", std::nan("")), "NaN"},
        {"an infinite result", Formula("=1/0", std::numeric_limits<double>::infinity()), "±∞"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        const std::string message = message_of([&] { sheet.set_value(2, 3, c.formula); });
        EXPECT_TRUE(contains(message, c.reason)) << message;
        // The message also has to name the cell, as the formula alone would not tell a user where
        // to look.
        EXPECT_TRUE(contains(message, "(строка 2, столбец 3)")) << message;
        EXPECT_FALSE(sheet.has_cell(2, 3));
    }
    // A2 and B2 are empty, so the result is stored as given and not calculated. The number is what
    // 0.1 + 0.2 gives in doubles, and it needs all 17 digits.
    sheet.set_cell(2, 3, Formula("=A2-B2", 0.30000000000000004), Style{});
    EXPECT_EQ(std::get<Formula>(sheet.value(2, 3)), Formula("=A2-B2", 0.30000000000000004));
    // A formula cell is as wide as the result it shows.
    EXPECT_EQ(display_length(sheet.value(2, 3)), display_length(0.30000000000000004));
}

TEST(WorkbookNames, OnlyWhatAReaderTakesForANameIsDefined) {
    struct Case {
        std::string name;
        bool valid;
    };
    // Most refused names would be read as cell references, whatever the letter case: "xfd10" is a
    // cell in the last column, and "r", "C", "RC" and "R2C" belong to the row-and-column notation.
    // "ABCD1" is free because no column has four letters, and "R1C1x" because of the letter at its
    // end. A backslash is accepted at the start but not inside.
    const std::vector<Case> cases = {
        {"Допуск", true},
        {"_rate", true},
        {"\\rate", true},
        {"rate.2", true},
        {"ABCD1", true},
        {"R1C1x", true},
        {"", false},
        {"1rate", false},
        {"два слова", false},
        {"A1", false},
        {"xfd10", false},
        {"R1C1", false},
        {"r", false},
        {"C", false},
        {"RC", false},
        {"R2C", false},
        {"a-b", false},
        {"a\\b", false},
        {std::string(128, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new workbook for every name, so that a refusal cannot come from a clash with an
        // earlier one.
        Workbook book;
        if (c.valid) {
            book.define_name(c.name, "=Лист1!$A$1");
            EXPECT_EQ(book.defined_names(), (std::vector<DefinedName>{{c.name, "=Лист1!$A$1"}}));
        } else {
            EXPECT_FALSE(message_of([&] { book.define_name(c.name, "=Лист1!$A$1"); }).empty());
            EXPECT_TRUE(book.defined_names().empty());
        }
    }
    Workbook book;
    book.define_name("Допуск", "='Сводка'!$B$1");
    // The formula is valid here, which leaves the name as the only reason; letter case is ignored
    // for Cyrillic too. In the next call it is the other way round.
    EXPECT_TRUE(contains(message_of([&] { book.define_name("ДОПУСК", "=1"); }), "уже определено"));
    EXPECT_TRUE(contains(message_of([&] { book.define_name("Rate", "1"); }), "«=»"));
    EXPECT_EQ(book.defined_names().size(), 1u);
}

TEST(WorkbookRules, AConditionalFormatSetsOnlyWhatCanBeLaidOverACell) {
    Workbook book;
    Sheet& sheet = book.sheet();
    Style font_size;
    // Bold is not the problem: a rule may set it, as the saved file below shows. The size is what
    // gets refused.
    font_size.font = Font{true, 14.0, std::nullopt};
    Style aligned;
    aligned.alignment = Alignment{"left", std::nullopt, std::nullopt};
    Style bad_colour;
    bad_colour.fill = Fill{"жёлтый"};
    Style fill;
    fill.fill = Fill{"FFEB9C"};
    struct Case {
        std::string label;
        ConditionalFormat format;
        std::string reason;
    };
    // A range is first row, first column, last row, last column, so {4, 6, 9, 6} is F4:F9. The
    // plain fill is acceptable, which leaves the range or the formula as the only fault in the
    // last three cases.
    const std::vector<Case> refused = {
        {"a font size", {{4, 6, 9, 6}, "=F4>1", font_size}, "размер шрифта"},
        {"an alignment", {{4, 6, 9, 6}, "=F4>1", aligned}, "выравнивание"},
        {"a colour that is none", {{4, 6, 9, 6}, "=F4>1", bad_colour}, "Неверный цвет"},
        {"a range turned round", {{9, 6, 4, 6}, "=F4>1", fill}, "Неверный диапазон"},
        {"a range beyond the sheet", {{4, 6, kMaxRows + 1, 6}, "=F4>1", fill}, "Номер строки"},
        {"a formula without =", {{4, 6, 9, 6}, "F4>1", fill}, "«=»"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(contains(message_of([&] { sheet.add_conditional_format(c.format); }), c.reason));
    }
    EXPECT_TRUE(sheet.conditional_formats().empty());
    // The last row, 2, lies above the first row, 3.
    EXPECT_TRUE(contains(message_of([&] { sheet.set_autofilter({3, 2, 2, 2}); }), "Неверный диапазон"));
    EXPECT_FALSE(sheet.autofilter());
    // The autofilter's range is part of the used range, as a header row's
    // drop-down lists are there without a cell.
    sheet.set_autofilter({3, 1, 20, 6});
    EXPECT_EQ(sheet.max_row(), 20);
    EXPECT_EQ(sheet.max_col(), 6);
}

class SavedWorkbookParts : public ::testing::Test {
protected:
    TempDir dir;
};

// What each addition puts into the file, as another program reads it.
TEST_F(SavedWorkbookParts, SheetsFormulasRulesNamesAndTheAutofilterReachTheFile) {
    Workbook book;
    Sheet& first = book.sheet();
    first.set_title("Сравнение");
    first.set_value(3, 1, std::string("База"));
    first.set_value(3, 2, std::string("Кейс"));
    first.set_value(4, 1, 0.1);
    first.set_value(4, 2, 0.4);
    // A result that takes 17 digits to read back as itself.
    Style two_decimals;
    two_decimals.number_format = "0.00";
    // The result is worked out from the same two doubles as the cells and comes to
    // 0.30000000000000004, not 0.3.
    first.set_cell(4, 3, Formula("=B4-A4", 0.4 - 0.1), two_decimals);
    // 3.0000000000000004 is the next double after 3, so losing the last digit would change the
    // value.
    first.set_value(5, 3, Formula("=C4/ABS(A4)", 3.0000000000000004));
    first.set_autofilter({3, 1, 5, 3});
    first.freeze(4, 3);
    Style differing;
    // No size is given, since a rule that sets one is refused.
    differing.font = Font{true, std::nullopt, std::string("9C5700")};
    differing.fill = Fill{"FFEB9C"};
    // The rule uses a name that is defined only further down, so a formula's names need not exist
    // yet when it is added.
    first.add_conditional_format({{4, 3, 5, 3}, "=ABS(C4)>=Допуск", differing});
    Sheet& summary = book.add_sheet("Сводка");
    // This is B1, the cell the defined name points to.
    summary.set_value(1, 2, 0.01);
    summary.set_value(2, 2, Formula("=SUM('Сравнение'!C4:C5)", 0.4 - 0.1 + 3.0000000000000004));
    book.define_name("Допуск", "='Сводка'!$B$1");
    const auto path = dir / "книга.xlsx";
    book.save(path);

    const XlsxDump dump(path, true);
    EXPECT_EQ(dump.json().at("sheets"), json({"Сравнение", "Сводка"}));
    // The model keeps the equals sign of a name's formula, but the file has it without.
    EXPECT_EQ(dump.json().at("defined_names"), json({{"Допуск", "'Сводка'!$B$1"}}));
    const json& sheet = dump.sheet_at(0);
    EXPECT_EQ(sheet.at("autofilter"), "A3:C5");
    // Row 4, column 3 becomes C4: rows 1 to 3 and columns A and B stay in view.
    EXPECT_EQ(sheet.at("freeze"), "C4");
    const json* delta = XlsxDump::cell_in(sheet, 4, 3);
    // Ends the test when the cell is missing, before the pointer is used.
    ASSERT_NE(delta, nullptr);
    EXPECT_EQ(delta->at("formula"), "=B4-A4");
    // Compared exactly on purpose; a tolerance would let a shortened 0.3 pass.
    EXPECT_EQ(delta->at("value").get<double>(), 0.4 - 0.1);  // the very double
    EXPECT_EQ(delta->at("number_format"), "0.00");
    EXPECT_EQ(XlsxDump::cell_in(sheet, 5, 3)->at("value").get<double>(), 3.0000000000000004);
    // A plain number must not come back as a formula.
    EXPECT_EQ(XlsxDump::cell_in(sheet, 4, 1)->at("formula"), nullptr);
    const json rules = sheet.at("conditional_formats");
    // Has to stop the test on an empty list, because the checks below index its first entry.
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].at("range"), "C4:C5");
    EXPECT_EQ(rules[0].at("type"), "expression");
    EXPECT_EQ(rules[0].at("formulas"), json({"ABS(C4)>=Допуск"}));
    // The six digits given come back with FF, full opacity, in front.
    EXPECT_EQ(rules[0].at("fill"), "FFFFEB9C");
    EXPECT_EQ(rules[0].at("bold"), true);
    EXPECT_EQ(rules[0].at("font_color"), "FF9C5700");
    const json& second = dump.sheet_at(1);
    EXPECT_EQ(second.at("title"), "Сводка");
    EXPECT_EQ(XlsxDump::cell_in(second, 2, 2)->at("formula"), "=SUM('Сравнение'!C4:C5)");
    // The filter and the rule belong to the first sheet and must not appear on the second.
    EXPECT_EQ(second.at("autofilter"), nullptr);
    EXPECT_TRUE(second.at("conditional_formats").empty());
}

}  // namespace
}  // namespace caselift::workbook

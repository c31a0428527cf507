// The report builder: the row cursor, the styles and formats of each row
// kind, the formatting passes and saving, checked in the saved file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "report_fixture.hpp"

namespace caselift::reports_test {
namespace {

namespace fs = std::filesystem;

// Fill and font colours in the form the reader returns them: two hex digits of alpha, then red,
// green and blue. FF in front means opaque, so the tests compare whole strings.
constexpr const char* kBlue = "FF4472C4";
constexpr const char* kStripeEven = "FFD9E1F2";
constexpr const char* kStripeOdd = "FFE7E6E6";
constexpr const char* kAmber = "FFFFC000";
constexpr const char* kWhite = "FFFFFFFF";

using Builder = ReportTest;

// Scans the used range for a cell that holds something. A cell with a style but no value holds
// std::monostate and does not count, which matters because borders and a frozen cell can widen the
// used range without writing a value. On an empty sheet max_row() is 0, the loops do not run and
// the answer is false.
bool has_any_value(const workbook::Sheet& ws) {
    for (std::int64_t r = 1; r <= ws.max_row(); ++r)
        for (std::int64_t c = 1; c <= ws.max_col(); ++c)
            if (!std::holds_alternative<std::monostate>(ws.value(r, c))) return true;
    return false;
}

// The builder works in memory: the title and the data row must leave no file behind. The existence
// check therefore has to come before saved(report), which reads the result back from disk.
TEST_F(Builder, StartsEmptyAtRowOneAndWritesNothingBeforeSave) {
    ExcelReportHandler report(path);
    EXPECT_EQ(report.filename, path);
    EXPECT_EQ(report.current_row, 1);
    EXPECT_EQ(report.ws.title(), "Данные потоков");
    // Comparing addresses shows that ws is the workbook's own sheet and not a copy, so an edit
    // made through either one is what gets saved.
    EXPECT_EQ(&report.ws, &report.wb.sheet());

    report.add_title("Отчет");
    report.add_data_row({"a", 1.5});
    EXPECT_FALSE(fs::exists(path));

    const auto dump = saved(report);
    EXPECT_EQ(dump.json().at("sheets"), json::array({"Данные потоков"}));
}

// Which row each operation writes and where it leaves the cursor.
struct CursorCase {
    const char* name;
    // The value put into current_row before the operation runs, so a case can start anywhere
    // without writing the rows above.
    std::int64_t start;
    std::function<void(ExcelReportHandler&)> op;
    std::int64_t written;  // the row whose column A the operation fills; 0 for none
    std::int64_t after;
};

// Each case gets a fresh report, so whatever the sheet holds afterwards comes from the one
// operation. An operation that writes a row leaves the cursor just below that row, even when the
// row was named explicitly: a header sent back from 9 to 5 ends at 6, not at 10.
TEST_F(Builder, CursorMovesAsEachOperationPrescribes) {
    using H = ExcelReportHandler;
    const std::vector<CursorCase> cases = {
        {"title", 1, [](H& h) { h.add_title("T"); }, 1, 2},
        {"title lower down", 4, [](H& h) { h.add_title("T", 3); }, 4, 5},
        {"header at cursor", 3, [](H& h) { h.add_header_row({"h"}); }, 3, 4},
        {"header row 0 is the cursor", 3, [](H& h) { h.add_header_row({"h"}, 0); }, 3, 4},
        {"header row forward", 2, [](H& h) { h.add_header_row({"h"}, 5); }, 5, 6},
        {"header row back", 9, [](H& h) { h.add_header_row({"h"}, 5); }, 5, 6},
        {"data", 4,
         [](H& h) {
             h.add_data_row({"x", 1});
         },
         4, 5},
        {"total", 4, [](H& h) { h.add_total_row("Итого", {1.0}); }, 4, 5},
        {"empty row", 4, [](H& h) { h.add_empty_row(); }, 0, 5},
        {"column widths", 4,
         [](H& h) {
             h.set_column_widths({{1, 20}});
         },
         0, 4},
        {"auto fit", 4, [](H& h) { h.auto_fit_columns(); }, 0, 4},
        {"borders", 4, [](H& h) { h.add_borders(1, 2); }, 0, 4},
        {"freeze", 4, [](H& h) { h.freeze_panes(); }, 0, 4},
        {"close", 4, [](H& h) { h.close(); }, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExcelReportHandler report(path);
        report.current_row = c.start;
        c.op(report);
        EXPECT_EQ(report.current_row, c.after);
        if (c.written != 0) {
            EXPECT_FALSE(std::holds_alternative<std::monostate>(report.ws.value(c.written, 1)));
            // The sheet was empty before, so a last used row equal to the written one proves that
            // nothing landed further down, for example at the old cursor.
            EXPECT_EQ(report.ws.max_row(), c.written);
        } else {
            // Looks for values instead of testing max_row(), because add_borders(1, 2) and
            // freeze_panes() may touch cells and still must not write anything into them.
            EXPECT_FALSE(has_any_value(report.ws));
        }
    }
}

// An empty list is a valid row: it writes no value, yet the cursor goes from 3 to 4 for the header
// and from 4 to 5 for the data row. The header also sets its height of 25 although it has no
// cells.
TEST_F(Builder, EmptyRowListsStillMoveTheCursor) {
    ExcelReportHandler report(path);
    report.current_row = 3;
    report.add_header_row({});
    EXPECT_EQ(report.current_row, 4);
    EXPECT_EQ(report.ws.row_height(3), 25.0);

    report.add_data_row({});
    EXPECT_EQ(report.current_row, 5);
    EXPECT_EQ(report.ws.max_row(), 0);  // a height alone does not use a row

    const auto dump = saved(report);
    EXPECT_EQ(dump.row_height(3), 25.0);
    // The reader may list cells for these rows, so the check is that none of them has a value, not
    // that the list is empty.
    for (const auto& cell : dump.sheet().at("cells")) EXPECT_TRUE(cell.at("value").is_null());
}

// Four titles go into rows 1 to 4, one for each merge width, and all must look the same. Only the
// last, with 4 columns, gives a merged range; an absent width, 0 and 1 are accepted and leave the
// title in column A alone.
TEST_F(Builder, TitleHasItsStyleAndMergesOnlyForMoreThanOneColumn) {
    // One title per row: absent, 0, 1 and 4 columns.
    const std::vector<std::optional<std::int64_t>> merge_cols = {std::nullopt, 0, 1, 4};
    ExcelReportHandler report(path);
    for (const auto& m : merge_cols) report.add_title("Сводка по потокам", m);
    EXPECT_EQ(report.current_row, 5);

    const auto dump = saved(report);
    EXPECT_EQ(dump.sheet().at("merged"), json::array({"A4:D4"}));
    for (std::int64_t row = 1; row <= 4; ++row) {
        SCOPED_TRACE(row);
        const auto& a = cell_at(dump, row, 1);
        EXPECT_EQ(a.at("value"), "Сводка по потокам");
        EXPECT_TRUE(a.at("font").at("bold").get<bool>());
        EXPECT_EQ(a.at("font").at("size"), 14.0);
        EXPECT_EQ(font_color(dump, row, 1), kWhite);
        EXPECT_EQ(dump.fill(row, 1), kBlue);
        EXPECT_EQ(a.at("fill").at("pattern"), "solid");
        // A solid fill shows its foreground colour; the background is checked too because the
        // builder is expected to set both to the same blue.
        EXPECT_EQ(argb(a.at("fill").at("bg")), kBlue);
        EXPECT_EQ(a.at("alignment"), (json{{"horizontal", "center"}, {"vertical", "center"}, {"wrap_text", true}}));
        EXPECT_EQ(dump.row_height(row), 25.0);
    }
}

// Setting the cursor back to 1 puts the title over a row already filled with a, b and c. The merge
// over A1:C1 must empty B1 and C1, otherwise the hidden values would still be in the sheet.
TEST_F(Builder, MergedTitleCountsOverItsWidthAndClearsCoveredValues) {
    ExcelReportHandler report(path);
    report.add_data_row({"a", "b", "c"});
    report.current_row = 1;
    report.add_title("Заголовок", 3);
    EXPECT_EQ(report.ws.max_col(), 3);
    EXPECT_EQ(report.ws.value(1, 2), workbook::CellValue{});
    EXPECT_EQ(report.ws.value(1, 3), workbook::CellValue{});

    ExcelReportHandler wide(path);
    // Only A1 receives text here, yet the used width is 5: merged columns count as used, and later
    // passes with default bounds rely on that.
    wide.add_title("Заголовок", 5);
    EXPECT_EQ(wide.ws.max_col(), 5);
    EXPECT_EQ(wide.ws.max_row(), 1);
}

TEST_F(Builder, HeaderCellsHaveTheHeaderStyle) {
    ExcelReportHandler report(path);
    report.add_header_row({"Параметр", "Поток 1"}, 2);
    const auto dump = saved(report);
    for (std::int64_t col : {1, 2}) {
        SCOPED_TRACE(col);
        const auto& c = cell_at(dump, 2, col);
        EXPECT_TRUE(c.at("font").at("bold").get<bool>());
        EXPECT_EQ(c.at("font").at("size"), 11.0);
        EXPECT_EQ(font_color(dump, 2, col), kWhite);
        EXPECT_EQ(dump.fill(2, col), kBlue);
        EXPECT_EQ(c.at("alignment"), (json{{"horizontal", "center"}, {"vertical", "center"}, {"wrap_text", true}}));
    }
    EXPECT_EQ(dump.value(2, 2), "Поток 1");
    EXPECT_EQ(dump.row_height(2), 25.0);
}

// The stripe is chosen by the parity of the sheet row, so inserting a row above shifts the
// pattern. With the header in row 3 the data fills rows 4 to 9: row 4 takes the even colour, row 5
// the odd one, and so on.
TEST_F(Builder, StripesFollowTheRowsOwnNumber) {
    for (const bool striped : {true, false}) {
        SCOPED_TRACE(striped ? "striped" : "plain");
        ExcelReportHandler report(path);
        report.add_header_row({"h"}, 3);
        for (int i = 0; i < 6; ++i) report.add_data_row({"x", 1.0}, striped);
        const auto dump = saved(report);
        for (std::int64_t row = 4; row <= 9; ++row) {
            // With striping off the rows are still filled, all of them in the even colour, so a
            // plain row differs from a striped one only where its number is odd.
            const std::string expected = striped && row % 2 != 0 ? kStripeOdd : kStripeEven;
            EXPECT_EQ(dump.fill(row, 1), expected) << "row " << row;
            EXPECT_EQ(dump.fill(row, 2), expected) << "row " << row;
        }
    }
}

// The number format follows the type of the value and not its size: 25.0 gets "0.00" while the
// integer 25 and the text "25" stay "General".
TEST_F(Builder, OnlyFloatingPointValuesGetTwoDecimals) {
    ExcelReportHandler report(path);
    report.current_row = 2;
    report.add_data_row({2.5, 25.0, 25, "25", std::nullopt});
    report.add_total_row("Итого", {2.5, 25, "25", std::nullopt});
    const auto dump = saved(report);

    EXPECT_EQ(dump.value(2, 1), 2.5);
    EXPECT_EQ(number_format(dump, 2, 1), "0.00");
    EXPECT_EQ(number_format(dump, 2, 2), "0.00");
    // The JSON comparison treats 25 and 25.0 as equal, so this line checks the amount alone; the
    // data type and the number format below tell the integer apart.
    EXPECT_EQ(dump.value(2, 3), 25);
    EXPECT_EQ(cell_at(dump, 2, 3).at("data_type"), "n");
    EXPECT_EQ(number_format(dump, 2, 3), "General");
    EXPECT_EQ(dump.value(2, 4), "25");
    EXPECT_EQ(number_format(dump, 2, 4), "General");
    // The absent value leaves an empty cell that still carries the row style.
    EXPECT_TRUE(dump.value(2, 5).is_null());
    EXPECT_EQ(dump.fill(2, 5), kStripeEven);
    EXPECT_EQ(cell_at(dump, 2, 5).at("alignment").at("horizontal"), "center");
    EXPECT_EQ(number_format(dump, 2, 5), "General");

    // In a total row the label takes column A and the values begin in column B, so 2.5 is read
    // from column 2 and the absent value, fourth in the list, from column 5.
    EXPECT_EQ(number_format(dump, 3, 2), "0.00");
    EXPECT_EQ(number_format(dump, 3, 3), "General");
    EXPECT_EQ(number_format(dump, 3, 4), "General");
    EXPECT_TRUE(dump.value(3, 5).is_null());
    EXPECT_EQ(dump.fill(3, 5), kAmber);
}

// Writing over a cell changes just the attributes the new row names; the others stay from the
// earlier row. Row 1 gets a data row over a header, row 2 a text and an absent value over two
// decimals.
TEST_F(Builder, EachRowSetsOnlyTheAttributesItNames) {
    ExcelReportHandler report(path);
    report.add_header_row({"Шапка", "B"});
    report.add_data_row({3.25, 7.5});
    report.current_row = 1;
    report.add_data_row({"поверх", 1});            // over the header: keeps its font
    report.add_data_row({"текст", std::nullopt});  // over "0.00": keeps the format, clears 7.5
    const auto dump = saved(report);

    const auto& a1 = cell_at(dump, 1, 1);
    EXPECT_EQ(a1.at("value"), "поверх");
    EXPECT_TRUE(a1.at("font").at("bold").get<bool>());
    EXPECT_EQ(a1.at("font").at("size"), 11.0);
    EXPECT_EQ(font_color(dump, 1, 1), kWhite);
    EXPECT_EQ(dump.fill(1, 1), kStripeOdd);
    // The alignment is replaced as a whole and not merged field by field: the data row does not
    // name wrapping, so the header's wrap_text is gone although its font has stayed.
    EXPECT_EQ(a1.at("alignment").at("wrap_text"), nullptr);

    EXPECT_EQ(dump.value(2, 1), "текст");
    EXPECT_EQ(number_format(dump, 2, 1), "0.00");
    // An absent value is written as empty and not skipped, so the old 7.5 must not show through,
    // while its "0.00" format remains on the cell.
    EXPECT_TRUE(dump.value(2, 2).is_null());
    EXPECT_EQ(number_format(dump, 2, 2), "0.00");
}

TEST_F(Builder, TotalRowColourComesFromItsKeyWithFallback) {
    struct Case {
        std::optional<std::string> key;
        const char* fill;
    };
    // An unknown key falls back to the amber of "total" without an error. "FF00B050" is the very
    // colour that "success" gives, and it still ends in amber, since the argument is looked up as
    // a key and never used as a colour.
    const std::vector<Case> cases = {
        {std::nullopt, kAmber}, {"total", kAmber},      {"warning", "FFFF0000"}, {"success", "FF00B050"},
        {"header", kBlue},      {"нет такого", kAmber}, {"FF00B050", kAmber},  // a colour is no key
    };
    ExcelReportHandler report(path);
    report.current_row = 3;
    for (const auto& c : cases) {
        const auto row = report.current_row;
        // The call without a key is made separately so that the method's own default argument is
        // tested, not a default repeated here.
        if (c.key) report.add_total_row("Итого", {12.5, 3}, *c.key);
        else
            report.add_total_row("Итого", {12.5, 3});
        EXPECT_EQ(report.current_row, row + 1);
    }
    const auto dump = saved(report);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // The cursor started at 3 and each total takes one row, so case i is in row 3 + i.
        const auto row = static_cast<std::int64_t>(3 + i);
        SCOPED_TRACE(c.key.value_or("default"));
        for (std::int64_t col : {1, 2, 3}) {
            EXPECT_EQ(dump.fill(row, col), c.fill) << "col " << col;
            EXPECT_TRUE(cell_at(dump, row, col).at("font").at("bold").get<bool>());
            EXPECT_EQ(font_color(dump, row, col), kWhite);
        }
        EXPECT_EQ(dump.value(row, 1), "Итого");
        EXPECT_EQ(cell_at(dump, row, 1).at("alignment").at("horizontal"), "left");
        EXPECT_EQ(dump.value(row, 2), 12.5);
        EXPECT_EQ(cell_at(dump, row, 2).at("alignment").at("horizontal"), "center");
        EXPECT_EQ(dump.value(row, 3), 3);
        // Unlike titles and headers, which set 25, a total row leaves its height unset.
        EXPECT_FALSE(dump.row_height(row).has_value());
    }
}

// The widths are given out of column order, with a gap at B that must stay without a width. Column
// 28 is the second after Z, hence AB.
TEST_F(Builder, ColumnWidthsReadBackAsSetInTheirOrder) {
    ExcelReportHandler report(path);
    report.add_data_row({"a"});
    report.set_column_widths({{3, 15}, {1, 40}, {28, 9}});
    const auto dump = saved(report);
    EXPECT_EQ(dump.column_width("A"), 40.0);
    EXPECT_FALSE(dump.column_width("B").has_value());
    EXPECT_EQ(dump.column_width("C"), 15.0);
    EXPECT_EQ(dump.column_width("AB"), 9.0);
}

// The width is the longest length in the column plus 2, held between the two bounds. Length is
// counted in letters, not bytes: 20 Cyrillic letters give 22, although UTF-8 stores them in more
// bytes. The number 1234.5 counts its 6 characters and gives 8; the "0.00" format, which would
// show 1234.50, plays no part.
TEST_F(Builder, AutoFitMeasuresEveryCellOfTheUsedRange) {
    const std::string len20 = "Двадцать знаков ровн";                       // 20 letters
    const std::string len40 = "Сорок знаков: слишком длинный для колонки";  // 41 letters
    ExcelReportHandler report(path);
    report.add_data_row({len20, len40, "короткий", 1234.5});
    report.add_data_row({"", std::nullopt});  // an empty text counts 0, an absent value 4

    struct Case {
        double min_width, max_width;
        std::vector<double> widths;  // A..D
    };
    const std::vector<Case> cases = {
        {12, 30, {22, 30, 12, 12}},
        {0, 100, {22, 43, 10, 8}},
        {40, 30, {30, 30, 30, 30}},  // the upper bound is applied last
    };
    // The same report is fitted three times, so each pass must measure the cells afresh and
    // replace the widths of the pass before, including making a column narrower.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.min_width) + ".." + std::to_string(c.max_width));
        report.auto_fit_columns(c.min_width, c.max_width);
        const auto dump = saved(report);
        for (std::size_t i = 0; i < c.widths.size(); ++i) {
            const std::string letter(1, static_cast<char>('A' + i));
            EXPECT_EQ(dump.column_width(letter), c.widths[i]) << letter;
        }
    }
}

// Any position inside the used range without a value counts as 4 letters. Column 1 holds "ab" and
// "x", but the blank row 2 gives it 4, so the width is 4 + 2 = 6. Columns 4 and 5 lie outside the
// range and are not touched.
TEST_F(Builder, AutoFitCountsAnEmptyPositionAsFourAndSparesOtherColumns) {
    ExcelReportHandler report(path);
    report.set_column_widths({{1, 50}, {5, 17}});
    report.add_data_row({"ab", std::nullopt, "abc"});
    report.current_row = 3;  // row 2 stays empty
    report.add_data_row({"x"});
    report.auto_fit_columns(0, 100);
    EXPECT_EQ(report.ws.column_width(1), 6.0);  // replaces the width set before
    EXPECT_EQ(report.ws.column_width(2), 6.0);
    EXPECT_EQ(report.ws.column_width(3), 6.0);   // "abc" is shorter than an empty position
    EXPECT_EQ(report.ws.column_width(5), 17.0);  // beyond the used range
    EXPECT_FALSE(report.ws.column_width(4).has_value());
}

// The title's 45 letters count for column A, giving 47, although the text is spread over three
// merged columns. The covered cells B1 and C1 count as empty positions: column B follows its
// 12-letter header to 14, and column C takes 4 + 2 = 6.
TEST_F(Builder, AutoFitCountsATitleForColumnAOnly) {
    ExcelReportHandler report(path);
    report.add_title("Материальный баланс установки подготовки газа", 3);  // 45 letters
    report.add_header_row({"Параметр", "Сырьевой газ", "Газ"});
    report.auto_fit_columns(0, 100);
    EXPECT_EQ(report.ws.column_width(1), 47.0);
    EXPECT_EQ(report.ws.column_width(2), 14.0);
    EXPECT_EQ(report.ws.column_width(3), 6.0);  // "Газ" is shorter than the merged position

    // Repeats the pass with the default bounds of 12 and 30: 47 is cut to 30, 14 is already within
    // them, and 6 is raised to 12.
    report.auto_fit_columns();
    const auto dump = saved(report);
    EXPECT_EQ(dump.column_width("A"), 30.0);
    EXPECT_EQ(dump.column_width("B"), 14.0);
    EXPECT_EQ(dump.column_width("C"), 12.0);
}

TEST_F(Builder, AutoFitOnAnEmptySheetSetsNothing) {
    ExcelReportHandler report(path);
    report.auto_fit_columns();
    EXPECT_TRUE(report.ws.column_widths().empty());
}

// Without arguments the borders cover row 1 to the row above the cursor and column 1 to the last
// used column. The cursor is at 10 and the title is 3 columns wide, so the block is A1:C9,
// including the blank row 2 and the cells that no data row filled.
TEST_F(Builder, BordersDefaultToTheRowsAboveTheCursorAndTheUsedColumns) {
    ExcelReportHandler report(path);
    report.add_title("T", 3);
    report.add_empty_row();
    report.add_header_row({"a", "b"});
    for (int i = 0; i < 6; ++i) report.add_data_row({"x"});
    ASSERT_EQ(report.current_row, 10);
    report.add_borders();
    report.add_data_row({"после"});  // written after the pass: no border
    const auto dump = saved(report);
    for (std::int64_t row = 1; row <= 9; ++row)
        for (std::int64_t col = 1; col <= 3; ++col) EXPECT_TRUE(bordered(dump, report, row, col)) << row << "," << col;
    EXPECT_TRUE(no_border(dump, 10, 1));
    EXPECT_TRUE(no_border(dump, 1, 4));
    EXPECT_EQ(cell_at(dump, 3, 1).at("font").at("bold"), true);  // a border leaves the rest alone
}

// An end bound of 0 is taken literally and gives an empty range, as does a start after the end: no
// border and no error. It does not mean "use the default", which is what leaving the bound out
// does. A start of 0 over a filled sheet is an error instead.
TEST_F(Builder, BordersWithExplicitOrEmptyBounds) {
    struct Case {
        const char* name;
        std::function<void(ExcelReportHandler&)> borders;
        // The cells expected to have a border, as pairs of row and column; every other cell of the
        // 4 by 3 block is checked to have none.
        std::vector<std::pair<int, int>> boxed;
    };
    using H = ExcelReportHandler;
    const std::vector<Case> cases = {
        {"block", [](H& h) { h.add_borders(2, 3, 2, 2); }, {{2, 2}, {3, 2}}},
        {"end row 0", [](H& h) { h.add_borders(1, 0); }, {}},
        {"end column 0", [](H& h) { h.add_borders(1, std::nullopt, 1, 0); }, {}},
        {"start after end", [](H& h) { h.add_borders(3, 2); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExcelReportHandler report(path);
        for (int i = 0; i < 4; ++i) report.add_data_row({"a", "b", "c"});
        c.borders(report);
        const auto dump = saved(report);
        for (std::int64_t row = 1; row <= 4; ++row)
            for (std::int64_t col = 1; col <= 3; ++col) {
                const bool boxed =
                    std::find(c.boxed.begin(), c.boxed.end(), std::pair<int, int>(row, col)) != c.boxed.end();
                EXPECT_EQ(thin_box(dump, row, col), boxed) << row << "," << col;
                if (!boxed) {
                    EXPECT_TRUE(no_border(dump, row, col)) << row << "," << col;
                }
            }
    }
}

TEST_F(Builder, FreezePanesSetsReplacesAndRemoves) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> calls;  // {0, 0}: the defaults
        json freeze;
    };
    // The named cell is the first one that scrolls: B2 keeps row 1 and column A in place, and A4
    // keeps rows 1 to 3 and no column. A1 leaves nothing to hold, so it means no freezing and also
    // removes an earlier one.
    const std::vector<Case> cases = {
        {"defaults", {{0, 0}}, "B2"},
        {"row and column 1", {{1, 1}}, nullptr},
        {"later call replaces", {{3, 2}, {5, 3}}, "C5"},
        {"row and column 1 removes", {{0, 0}, {1, 1}}, nullptr},
        {"rows only", {{4, 1}}, "A4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExcelReportHandler report(path);
        report.add_data_row({"a", "b"});
        for (const auto& [row, col] : c.calls) {
            // The pair {0, 0} is a marker of this table and is never passed on, since freeze_panes
            // rejects a row of 0.
            if (row == 0) report.freeze_panes();
            else
                report.freeze_panes(row, col);
        }
        EXPECT_EQ(saved(report).sheet().at("freeze"), c.freeze);
    }
}

// Freezing at row 10, column 4 stretches the used range to that cell although A1 is the only one
// with a value. Later passes see it: add_borders(1, 1) takes its last column from the used range
// and so reaches D1.
TEST_F(Builder, FrozenCellBelongsToTheUsedRange) {
    ExcelReportHandler report(path);
    report.add_data_row({"a"});
    report.freeze_panes(10, 4);
    EXPECT_EQ(report.ws.max_row(), 10);
    EXPECT_EQ(report.ws.max_col(), 4);
    report.add_borders(1, 1);
    EXPECT_EQ(report.ws.style(1, 4).border, workbook::Border{"thin"});
}

// Changes the working directory for the lifetime of the object and restores it on the way out,
// also when a failed ASSERT leaves the test early. The directory belongs to the whole process, so
// without this the following tests would run in the wrong place. Copying is disabled because every
// copy would restore it once more.
class CurrentDirectory {
public:
    // The old directory is stored in the initialiser list, which runs before the body switches to
    // the new one; reading it later would record the new directory.
    explicit CurrentDirectory(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
    ~CurrentDirectory() { fs::current_path(saved_); }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    fs::path saved_;
};

// Saving is not final: the cursor and the contents survive it, so the next row goes below the
// earlier ones and the next save writes everything again. close() does not end this either, as the
// third row shows.
TEST_F(Builder, SaveCreatesMissingDirectoriesAndReplacesTheFile) {
    const fs::path target = dir / "Отчёты" / "2024 год" / "потоки.xlsx";
    ExcelReportHandler report(target.string());
    report.add_data_row({"первый"});
    report.save();
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(XlsxDump(target).value(1, 1), "первый");

    report.add_data_row({"второй"});
    report.save();  // again: the file now holds the current state
    const XlsxDump dump(target);
    EXPECT_EQ(dump.value(1, 1), "первый");
    EXPECT_EQ(dump.value(2, 1), "второй");
    report.close();
    report.add_data_row({"после close"});
    report.save();
    EXPECT_EQ(XlsxDump(target).value(3, 1), "после close");
}

TEST_F(Builder, SaveWithABareFileNameWritesIntoTheWorkingDirectory) {
    // A local object, destroyed at the end of the test body and so before the fixture's dir: the
    // process has left the temporary directory by the time that member is destroyed.
    const CurrentDirectory here(dir.path());
    ExcelReportHandler report("отчёт.xlsx");
    report.add_data_row({1.5});
    report.save();
    // Listing the directory shows more than asking for the file by name: exactly one entry means
    // that saving left no second file beside the report.
    std::vector<fs::path> entries(fs::directory_iterator(dir.path()), fs::directory_iterator{});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].filename(), fs::u8path("отчёт.xlsx"));
    EXPECT_EQ(XlsxDump(entries[0]).value(1, 1), 1.5);
}

// A save that throws must leave the report usable: the rows stay in memory, and the same object
// can then be saved under another name.
TEST_F(Builder, FailedSaveKeepsTheWorkbookForAnotherTry) {
    fs::create_directory(dir / "папка");
    {
        // An ordinary file standing where a directory is needed makes it impossible to create the
        // path below it. The inner scope closes the stream, so the file is complete before the
        // cases run.
        std::ofstream blocker(dir / "файл");
        blocker << "x";
    }
    const std::vector<std::pair<const char*, fs::path>> cases = {
        {"names a directory", dir / "папка"},
        {"directory cannot be created", dir / "файл" / "sub" / "r.xlsx"},
    };
    for (const auto& [name, bad] : cases) {
        SCOPED_TRACE(name);
        ExcelReportHandler report(bad.string());
        report.add_data_row({"значение", 2.5});
        EXPECT_THROW(report.save(), Error);
        // The failed save must not have replaced or removed the directory whose name it was given.
        EXPECT_TRUE(fs::is_directory(dir / "папка"));
        // The path is read when save() is called, so changing the field is enough to redirect the
        // next attempt.
        report.filename = path;
        report.save();
        const XlsxDump dump(path);
        EXPECT_EQ(dump.value(1, 1), "значение");
        EXPECT_EQ(dump.value(1, 2), 2.5);
    }
}

// Positions below 1: the operation fails where it addresses one, keeps what
// it did before, and nothing of it reaches the file.
TEST_F(Builder, PositionsBelowOneFailAndNeverReachTheFile) {
    struct Case {
        const char* name;
        std::function<void(ExcelReportHandler&)> op;
        std::function<void(const ExcelReportHandler&)> after;
    };
    using H = ExcelReportHandler;
    // Each operation starts from two data rows with the cursor at 3, and the checks show how far
    // it got. The negative merge fails after the text is in A3 but before the height and the
    // cursor change; the negative header row fails before writing anything.
    const std::vector<Case> cases = {
        {"negative merge", [](H& h) { h.add_title("Заголовок", -2); },
         [](const H& h) {
             EXPECT_EQ(h.ws.value(3, 1), workbook::CellValue{std::string("Заголовок")});
             EXPECT_TRUE(h.ws.merges().empty());
             EXPECT_FALSE(h.ws.row_height(3).has_value());
             EXPECT_EQ(h.current_row, 3);
         }},
        {"negative header row", [](H& h) { h.add_header_row({"h"}, -1); },
         [](const H& h) {
             EXPECT_EQ(h.current_row, 3);
             EXPECT_EQ(h.ws.max_row(), 2);
             EXPECT_TRUE(h.ws.row_heights().empty());
         }},
        {"border start row 0", [](H& h) { h.add_borders(0); },
         [](const H& h) { EXPECT_FALSE(h.ws.style(1, 1).border.has_value()); }},
        {"border start column 0", [](H& h) { h.add_borders(1, std::nullopt, 0); },
         [](const H& h) { EXPECT_FALSE(h.ws.style(1, 1).border.has_value()); }},
        {"freeze row 0", [](H& h) { h.freeze_panes(0, 2); },
         [](const H& h) { EXPECT_FALSE(h.ws.frozen().has_value()); }},
        {"freeze column -1", [](H& h) { h.freeze_panes(2, -1); },
         [](const H& h) { EXPECT_FALSE(h.ws.frozen().has_value()); }},
        {"width column 0",
         [](H& h) {
             h.set_column_widths({{2, 15}, {0, 10}, {3, 20}});
         },
         [](const H& h) {
             // The widths are applied in the order of the list: column 2 is set, column 0 throws,
             // and column 3 is never reached.
             EXPECT_EQ(h.ws.column_width(2), 15.0);
             EXPECT_FALSE(h.ws.column_width(3).has_value());
         }},
        {"data row at cursor 0",
         [](H& h) {
             h.current_row = 0;
             h.add_data_row({"x"});
         },
         [](const H& h) { EXPECT_EQ(h.current_row, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExcelReportHandler report(path);
        report.add_data_row({"a", 1.5});
        report.add_data_row({"b", 2.5});
        EXPECT_THROW(c.op(report), Error);
        c.after(report);

        // The report is saved after the error to show that the failure has not spoilt the
        // workbook: it can still be written, no cell lies at row or column 0, and the earlier data
        // is intact.
        const auto dump = saved(report);
        for (const auto& cell : dump.sheet().at("cells")) {
            EXPECT_GE(cell.at("row").get<int>(), 1);
            EXPECT_GE(cell.at("col").get<int>(), 1);
        }
        EXPECT_EQ(dump.value(2, 2), 2.5);
    }
}

// A row operation the sheet refuses leaves the cursor where it was, so that
// the default bounds of a later pass stay those of the rows written.
TEST_F(Builder, AFailedRowOperationLeavesTheCursor) {
    using H = ExcelReportHandler;
    // U+FFFE and U+FFFF are not allowed in XML, so a text with either cannot be stored in the
    // workbook. In the header and data cases the bad text comes second, after a valid cell, so the
    // failure happens in the middle of a row.
    const std::vector<std::pair<const char*, std::function<void(H&)>>> cases = {
        {"header row beyond the sheet", [](H& h) { h.add_header_row({"h"}, workbook::kMaxRows + 1); }},
        {"header row with a text that cannot be written",
         [](H& h) {
             h.add_header_row({"a", "\uFFFF"});
         }},
        {"data row with a text that cannot be written",
         [](H& h) {
             h.add_data_row({"a", "\uFFFE"});
         }},
        {"total row with a label that cannot be written", [](H& h) { h.add_total_row("\uFFFF", {1.0}); }},
        {"title with a text that cannot be written", [](H& h) { h.add_title("\uFFFE"); }},
    };
    for (const auto& [name, op] : cases) {
        SCOPED_TRACE(name);
        ExcelReportHandler report(path);
        report.add_data_row({"a", 1.5});
        report.add_data_row({"b", 2.5});
        EXPECT_THROW(op(report), Error);
        EXPECT_EQ(report.current_row, 3);
        // The default last row is the one above the cursor, here 2. Had the failed operation moved
        // the cursor to 4, this pass would also draw borders around row 3.
        report.add_borders();
        EXPECT_TRUE(report.ws.style(2, 1).border.has_value());
        EXPECT_FALSE(report.ws.style(3, 1).border.has_value());
    }
}

}  // namespace
}  // namespace caselift::reports_test

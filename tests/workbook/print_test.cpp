// How a sheet is printed: the model's checks, and what reaches the file read
// back with the independent reader (openpyxl).
#include "workbook/workbook.hpp"

#include "base/error.hpp"
#include "failure_text.hpp"
#include "xlsx_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace caselift::workbook {
namespace {

using caselift::testing::entries;
using caselift::testing::message_of;
using caselift::testing::TempDir;
using caselift::testing::XlsxDump;
using nlohmann::json;

// One call that a sheet must refuse. Each is built to break a single rule, with its other
// arguments valid, so that the expected text can come only from that rule.
struct BadPrintCall {
    const char* name;
    // Run on the sheet of a new workbook, so no case depends on another.
    std::function<void(Sheet&)> call;
    const char* text;  // a part of the failure's message
};

// Becomes the end of the test's name: letters, digits and underscores only, and no two alike.
std::string name_of_case(const ::testing::TestParamInfo<BadPrintCall>& p) { return p.param.name; }

class RejectedPrintCall : public ::testing::TestWithParam<BadPrintCall> {};

// Margins are in millimetres, in the order left, right, top, bottom, header, footer. The paper is
// fixed at A3 landscape, 420 mm wide and 297 mm high, which the check of the room left between
// margins depends on.
PageSetup with_margins(Margins m) {
    PageSetup setup;
    setup.paper = Paper::A3;
    setup.orientation = Orientation::Landscape;
    setup.margins = m;
    return setup;
}

// Each fails with a Russian text saying what is wrong and leaves the sheet's
// print settings as they were.
TEST_P(RejectedPrintCall, FailsAndChangesNothing) {
    Workbook book;
    Sheet& sheet = book.sheet();
    // Only a part of the message is looked for, so the wording around it may change without
    // touching the table.
    EXPECT_NE(message_of([&] { GetParam().call(sheet); }).find(GetParam().text), std::string::npos);
    // The whole setup is compared with a default one: a refused setup must not leave its valid
    // members behind, such as the A3 paper that comes with a bad margin.
    EXPECT_EQ(sheet.page_setup(), PageSetup{});
    EXPECT_FALSE(sheet.header());
    EXPECT_FALSE(sheet.footer());
    EXPECT_FALSE(sheet.repeated_rows());
    EXPECT_FALSE(sheet.repeated_columns());
    EXPECT_TRUE(sheet.row_breaks().empty());
    EXPECT_TRUE(sheet.column_breaks().empty());
    EXPECT_FALSE(sheet.print_area());
    EXPECT_TRUE(sheet.merges().empty());
    // No row came into use either, which matters for the calls that address cells, the merge and
    // the border.
    EXPECT_EQ(sheet.max_row(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Print, RejectedPrintCall,
    ::testing::Values(BadPrintCall{"negative_margin",
                                   [](Sheet& s) {
                                       // The message must name the side and show the refused
                                       // value.
                                       s.set_page_setup(with_margins({-1, 5, 5, 5, 2, 2}));
                                   },
                                   "Неверное поле страницы (левое): -1 мм"},
                      BadPrintCall{"nan_margin",
                                   [](Sheet& s) {
                                       // NaN makes every ordered comparison false, so a test such
                                       // as "less than 0" lets it through; it needs a check and a
                                       // text of its own.
                                       s.set_page_setup(with_margins({5, 5, std::nan(""), 5, 2, 2}));
                                   },
                                   "(верхнее): не число"},
                      BadPrintCall{"zero_header_margin",
                                   [](Sheet& s) {
                                       // Zero is refused for the header margin, fifth in the list,
                                       // though the page margins are valid.
                                       s.set_page_setup(with_margins({5, 5, 5, 5, 0, 2}));
                                   },
                                   "Поля колонтитулов"},
                      // A3 landscape is 420 mm wide: 190 + 190 leaves less than a tenth.
                      BadPrintCall{"margins_fill_the_paper",
                                   [](Sheet& s) {
                                       // Each margin fits the paper by itself; only the sum fails,
                                       // leaving 40 mm where a tenth is 42. The message gives the
                                       // paper's size as turned to landscape.
                                       s.set_page_setup(with_margins({190, 190, 5, 5, 2, 2}));
                                   },
                                   "не оставляют места на бумаге 420 мм × 297 мм"},
                      BadPrintCall{"scale_below_10",
                                   [](Sheet& s) {
                                       PageSetup setup;
                                       // One below the lowest scale allowed.
                                       setup.scale = 9;
                                       s.set_page_setup(setup);
                                   },
                                   "Неверный масштаб печати: 9 %"},
                      BadPrintCall{"fit_to_nothing",
                                   [](Sheet& s) {
                                       PageSetup setup;
                                       // A single 0 is accepted, as {1, 0} and {2, 0} are further
                                       // down; only both together are refused.
                                       setup.fit_to = FitToPages{0, 0};
                                       s.set_page_setup(setup);
                                   },
                                   "не оба 0"},
                      BadPrintCall{"header_bare_ampersand",
                                   [](Sheet& s) {
                                       // The ampersand is followed by a space, so it starts no
                                       // field. A literal one is written "&&", as the saved header
                                       // below shows.
                                       s.set_header({"", "Газ & нефть", ""});
                                   },
                                   "содержит «&» не перед полем"},
                      BadPrintCall{"header_font_code",
                                   [](Sheet& s) {
                                       // Parts are given as left, centre, right; the message must
                                       // say both which line and which part is wrong.
                                       s.set_header({"&14Крупно", "", ""});
                                   },
                                   "верхнего колонтитула (слева)"},
                      BadPrintCall{"footer_ampersand_at_end",
                                   [](Sheet& s) {
                                       // Here nothing follows the ampersand, an edge that a look
                                       // at the next character must allow for.
                                       s.set_footer({"", "", "Лист &"});
                                   },
                                   "нижнего колонтитула (справа)"},
                      BadPrintCall{"footer_control_character",
                                   [](Sheet& s) {
                                       // The tab is reported by its code point, since it could not
                                       // be seen in the message.
                                       s.set_footer({"a\tb", "", ""});
                                   },
                                   "недопустимый символ U+0009"},
                      // 85 Cyrillic letters in each of three parts: 255, and "&L&C&R" beyond.
                      BadPrintCall{"header_too_long",
                                   [](Sheet& s) {
                                       std::string part;
                                       // Each letter takes two bytes in UTF-8, so the parts hold
                                       // 510 bytes; the expected 261 shows that characters are
                                       // counted.
                                       for (int i = 0; i < 85; ++i) part += "Ж";
                                       s.set_header({part, part, part});
                                   },
                                   "длиннее 255 символов: 261"},
                      BadPrintCall{"repeat_rows_backwards",
                                   [](Sheet& s) {
                                       // Both rows exist on the sheet; only their order is wrong.
                                       s.repeat_rows({3, 2});
                                   },
                                   "Неверный диапазон строк: 3–2"},
                      BadPrintCall{"repeat_columns_beyond_last",
                                   [](Sheet& s) {
                                       // The first column is valid, so the check has to look at
                                       // the end of the range as well.
                                       s.repeat_columns({1, kMaxColumns + 1});
                                   },
                                   "Номер столбца вне пределов листа"},
                      BadPrintCall{"row_break_before_row_1",
                                   [](Sheet& s) {
                                       // A break stands before the row it names, and nothing lies
                                       // above row 1. The valid 20 must not be kept either: the
                                       // list is taken whole or not at all.
                                       s.set_row_breaks({1, 20});
                                   },
                                   "Разрыв страницы вне листа: строка 1"},
                      BadPrintCall{"column_break_beyond_last",
                                   [](Sheet& s) {
                                       // The last column is 16384, so the message names 16385. The
                                       // valid break at column 5 is dropped with it.
                                       s.set_column_breaks({5, kMaxColumns + 1});
                                   },
                                   "столбец 16385"},
                      BadPrintCall{"too_many_breaks",
                                   [](Sheet& s) {
                                       std::vector<std::int64_t> rows;
                                       // Both ends are included, which makes one break more than
                                       // kMaxPageBreaks: 1024 against a limit of 1023. Counting
                                       // starts at 2 because a break at row 1 would fail for
                                       // another reason.
                                       for (std::int64_t r = 2; r <= 2 + static_cast<std::int64_t>(kMaxPageBreaks); ++r)
                                           rows.push_back(r);
                                       s.set_row_breaks(rows);
                                   },
                                   "Слишком много разрывов страниц по строкам: 1024"},
                      BadPrintCall{"print_area_backwards",
                                   [](Sheet& s) {
                                       // A range is first row, first column, last row, last
                                       // column: the rows run from 5 back to 2 while the columns,
                                       // 1 to 3, are in order.
                                       s.set_print_area({5, 1, 2, 3});
                                   },
                                   "Неверный диапазон"},
                      BadPrintCall{"merge_one_cell",
                                   [](Sheet& s) {
                                       // A range of one cell is well formed, so this is a rule of
                                       // merging and not of ranges.
                                       s.merge(CellRange{2, 2, 2, 2});
                                   },
                                   "не меньше двух ячеек"},
                      BadPrintCall{"border_side_style",
                                   [](Sheet& s) {
                                       // The first style is valid; the second, for the left side,
                                       // is the unknown one and must be quoted.
                                       s.set_border(1, 1, Border{"thin", "fat"});
                                   },
                                   "Неизвестный тип границы: «fat»"}),
    name_of_case);

// fit_to shrinks the sheet onto pages and so leaves manual breaks without
// effect: a sheet has one or the other, whichever came first.
TEST(PrintSettings, FitToPagesAndManualBreaksExcludeEachOther) {
    Workbook book;
    Sheet& sheet = book.sheet();
    PageSetup fit;
    fit.fit_to = FitToPages{1, 0};
    // Breaks first: the fit that follows has to be refused.
    sheet.set_row_breaks({10});
    EXPECT_NE(message_of([&] { sheet.set_page_setup(fit); }).find("разрывами страниц"), std::string::npos);
    EXPECT_EQ(sheet.page_setup(), PageSetup{});
    // An empty list takes the breaks away, after which the same setup is accepted.
    sheet.set_row_breaks({});
    sheet.set_page_setup(fit);
    // The other order, with column breaks: either kind of break conflicts with the fit, even where
    // only the width is fixed.
    EXPECT_THROW(sheet.set_column_breaks({3}), Error);
    EXPECT_TRUE(sheet.column_breaks().empty());
}

TEST(PrintSettings, BreaksAreKeptInOrderOnce) {
    Workbook book;
    // Given out of order and with 40 twice; the list comes back sorted, each row once.
    book.sheet().set_row_breaks({40, 20, 40, 2});
    EXPECT_EQ(book.sheet().row_breaks(), (std::vector<std::int64_t>{2, 20, 40}));
}

// Merges of several rows: an overlap is found in any row they share.
TEST(MergedBlocks, OverlapInAnyRowIsRefused) {
    Workbook book;
    Sheet& sheet = book.sheet();
    // Rows 2 to 4 of columns 2 and 3, the block that the next calls are tried against.
    sheet.merge(CellRange{2, 2, 4, 3});
    // Row 4, columns 1 to 2: it meets the block only in its last row, at B4, so looking at the
    // block's first row alone would miss it.
    const std::string text = message_of([&] { sheet.merge(4, 1, 2); });
    // The whole text is compared: the refused merge comes first, then the one in its way, and a
    // block of one row is worded differently from one of several.
    EXPECT_EQ(text, "Объединение столбцов 1–2 строки 4 пересекается с объединением столбцов 2–3 строк 2–4");
    // Starts above the block and shares one cell with it, C2.
    EXPECT_THROW(sheet.merge(CellRange{1, 3, 2, 5}), Error);
    sheet.merge(CellRange{5, 2, 6, 3});  // just below
    sheet.merge(CellRange{2, 2, 4, 3});  // the same again: nothing new
    // Neither refused merge was added and the repeated one is not stored twice. An ASSERT, because
    // the next line indexes the list.
    ASSERT_EQ(sheet.merges().size(), 2u);
    EXPECT_EQ(sheet.merges()[0].last_row(), 4);
    // Merged blocks count as used rows although no cell here has a value.
    EXPECT_EQ(sheet.max_row(), 6);
}

// Holds a workbook and a temporary folder for it; each test sets up the book, then looks at what
// the reader finds in the saved file and not at the model.
class SavedWorkbookPrint : public ::testing::Test {
protected:
    // Saves the book as it stands and returns the file's contents as JSON. It can be called after
    // a save that failed, as the last test does.
    json saved(const std::string& name = "печать.xlsx") {
        const auto file = dir / name;
        book.save(file);
        return XlsxDump(file, true).json();
    }
    TempDir dir;
    Workbook book;
};

TEST_F(SavedWorkbookPrint, EverySettingReachesTheFile) {
    Sheet& sheet = book.sheet();
    sheet.set_title("Потоки");
    // The values fill 60 rows, two more than the print area set below, so the area read back
    // cannot be mistaken for the used range.
    for (std::int64_t r = 1; r <= 60; ++r)
        for (std::int64_t c = 1; c <= 20; ++c) sheet.set_value(r, c, static_cast<double>(r * c));
    PageSetup setup;
    setup.paper = Paper::A3;
    setup.orientation = Orientation::Landscape;
    setup.margins = {20.0, 5.0, 5.0, 5.0, 2.5, 3.0};
    // A fixed scale and no fit to pages, since the manual breaks set later would be refused with
    // one.
    setup.scale = 75;
    setup.center_horizontally = true;
    setup.order = PageOrder::OverThenDown;
    sheet.set_page_setup(setup);
    // "&&" prints as a single ampersand; the file keeps it doubled.
    sheet.set_header({"", "Шифр 1234 && Ко", ""});
    // The fields stand for the sheet's name, the page number and the number of pages; they must
    // reach the file as they are, to be filled in when printing.
    sheet.set_footer({"&A", "", "Лист &P из &N"});
    sheet.repeat_rows({1, 2});
    sheet.repeat_columns({1, 1});
    sheet.set_row_breaks({30, 45});
    sheet.set_column_breaks({11});
    sheet.set_print_area({1, 1, 58, 20});
    // The styles after the first are left, right, top and bottom: medium on the left, thin at the
    // bottom, the other two not given.
    sheet.set_border(3, 3, Border{"none", "medium", std::nullopt, std::nullopt, "thin"});
    sheet.merge(CellRange{4, 4, 6, 5});

    const json dump = saved();
    // A reference into dump, which therefore has to outlive it.
    const json& print = dump.at("all").at(0).at("print");
    // The file format's code for A3; A4, in the next test, is 9.
    EXPECT_EQ(print.at("paper"), 8);
    EXPECT_EQ(print.at("orientation"), "landscape");
    EXPECT_EQ(print.at("scale"), 75);
    EXPECT_FALSE(print.at("fit_to_page").get<bool>());
    // The model keeps millimetres and the file inches: 20 mm is about 0.787.
    EXPECT_NEAR(print.at("margins").at("left").get<double>(), 20.0 / 25.4, 1e-9);
    EXPECT_NEAR(print.at("margins").at("right").get<double>(), 5.0 / 25.4, 1e-9);
    EXPECT_NEAR(print.at("margins").at("header").get<double>(), 2.5 / 25.4, 1e-9);
    EXPECT_NEAR(print.at("margins").at("footer").get<double>(), 3.0 / 25.4, 1e-9);
    EXPECT_TRUE(print.at("center_horizontally").get<bool>());
    EXPECT_FALSE(print.at("center_vertically").get<bool>());
    EXPECT_EQ(print.at("page_order"), "overThenDown");
    EXPECT_EQ(print.at("header").at("center"), "Шифр 1234 && Ко");
    EXPECT_EQ(print.at("footer").at("left"), "&A");
    EXPECT_EQ(print.at("footer").at("right"), "Лист &P из &N");
    EXPECT_EQ(print.at("title_rows"), "$1:$2");
    EXPECT_EQ(print.at("title_columns"), "$A:$A");
    EXPECT_EQ(print.at("area"), "A1:T58");
    // The file counts a break after the last row (column) of a page.
    EXPECT_EQ(print.at("row_breaks"), json::array({29, 44}));
    EXPECT_EQ(print.at("column_breaks"), json::array({10}));
    const json* bordered = XlsxDump::cell_in(dump.at("all").at(0), 3, 3);
    // Stops the test here, as the pointer is dereferenced next.
    ASSERT_NE(bordered, nullptr);
    // Sides without a line are read back as null, not as "none".
    EXPECT_EQ(bordered->at("border"),
              (json{{"left", "medium"}, {"right", nullptr}, {"top", nullptr}, {"bottom", "thin"}}));
    EXPECT_EQ(dump.at("all").at(0).at("merged"), json::array({"D4:E6"}));
}

TEST_F(SavedWorkbookPrint, FitToPagesPortraitA4) {
    PageSetup setup;
    setup.paper = Paper::A4;
    // Two pages wide and, with 0, as many high as the rows need.
    setup.fit_to = FitToPages{2, 0};
    book.sheet().set_value(1, 1, 1.0);
    book.sheet().set_page_setup(setup);
    // A copy, unlike the reference in the test above: the document that saved() returns is gone at
    // the end of this statement.
    const json print = saved().at("all").at(0).at("print");
    EXPECT_EQ(print.at("paper"), 9);
    EXPECT_NE(print.at("orientation"), "landscape");  // portrait, the format's default
    EXPECT_TRUE(print.at("fit_to_page").get<bool>());
    EXPECT_EQ(print.at("fit_width"), 2);
    EXPECT_EQ(print.at("fit_height"), 0);
    // A header that was never set is absent from the file, not written as empty.
    EXPECT_TRUE(print.at("header").is_null());
}

// The library holds a sheet's print titles in 128 bytes: a title whose
// reference would not fit is refused before anything is written, one that
// just fits reaches the file whole.
TEST_F(SavedWorkbookPrint, PrintTitlesOfALongCyrillicTitle) {
    Sheet& sheet = book.sheet();
    sheet.set_value(1, 1, 1.0);
    // Rows and columns are both repeated, so the reference names the sheet twice and each byte of
    // the title counts double.
    sheet.repeat_rows({1, 2});
    sheet.repeat_columns({1, 2});
    sheet.set_title("Энергетические потоки, итоговые");  // 31 letters, 58 bytes
    const std::string text = message_of([&] { book.save(dir / "длинное.xlsx"); });
    EXPECT_NE(text.find("слишком длинное для сквозных строк"), std::string::npos) << text;
    // The folder is empty: the refusal leaves neither a partial workbook nor a scratch file.
    EXPECT_TRUE(entries(dir.path()).empty());
    // 21 characters in 41 bytes, short enough to stand twice in the reference. The same book is
    // then saved, so the failed attempt did not spoil it.
    sheet.set_title("Энергетические потоки");
    EXPECT_EQ(saved().at("all").at(0).at("print").at("title_rows"), "$1:$2");
}

}  // namespace
}  // namespace caselift::workbook

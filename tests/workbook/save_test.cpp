// Saving through libxlsxwriter, checked by reading the file back with an
// independent reader (openpyxl).
#include "workbook/workbook.hpp"

#include "base/error.hpp"
#include "base/text.hpp"
#include "failure_text.hpp"
#include "xlsx_reader.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#ifndef _WIN32
#include <signal.h>

#include "child_process.hpp"
#endif

namespace caselift::workbook {
namespace {

namespace fs = std::filesystem;
using caselift::testing::contents;
using caselift::testing::entries;
using caselift::testing::TempDir;
using caselift::testing::XlsxDump;
using nlohmann::json;

// Runs a callable and gives back the text of its failure. A run that ends normally gives "<no
// failure>", which the locale test compares against, so a failing save does not cut a test short
// before its clean-up.
constexpr auto message_of = caselift::testing::outcome_of;

// Throws on a missing cell, so a test stops with the cell's row and column instead of reading
// through a null pointer. The reference comes from the pointer the dump handed out: keep the dump
// in a named variable for as long as the cell is used.
const json& cell_of(const XlsxDump& dump, std::int64_t row, std::int64_t col) {
    const json* c = dump.cell(row, col);
    if (c == nullptr) throw std::runtime_error("no cell " + std::to_string(row) + "," + std::to_string(col));
    return *c;
}

// GoogleTest builds a new fixture object for each test, so a test starts with its own folder and
// an unfilled book, and nothing set in one test reaches the next.
class SavedWorkbook : public ::testing::Test {
protected:
    // Demands that the folder hold exactly the one file, which also catches a leftover temporary
    // file. A test that puts anything else in the folder has to call book.save itself. The check
    // is an EXPECT because ASSERT macros need a function returning void. Calling it again with the
    // same name replaces the file.
    XlsxDump save_and_read(const std::string& name = "книга.xlsx") {
        const fs::path file = dir / name;
        book.save(file);
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{name}) << "only the workbook is left in the folder";
        return XlsxDump(file);
    }

    TempDir dir;
    Workbook book;
    // Bound to the book's own sheet, so it must stay declared after book: members are initialised
    // in the order of declaration.
    Sheet& sheet = book.sheet();
};

TEST_F(SavedWorkbook, ValuesKeepTheirKindAndTextsStayText) {
    sheet.set_title("Данные потоков");
    // The first five could be taken for formulas or numbers, and the sixth has blanks at both ends
    // that must survive. They go to columns 1 to 7 of row 1, so "=SUM(A1)" sits in A1 and
    // "Параметр" in G1.
    const std::vector<std::string> texts = {"=SUM(A1)", "+1", "-1", "=1+2", "@A1", "  отступ  ", "Параметр"};
    for (std::size_t i = 0; i < texts.size(); ++i) sheet.set_value(1, static_cast<std::int64_t>(i + 1), texts[i]);
    sheet.set_value(2, 1, std::int64_t{42});
    sheet.set_value(2, 2, 2.5);
    sheet.set_value(2, 3, -0.0001);
    // Minus 2 to the power 53, the end of the range in which a double holds every whole number
    // exactly.
    sheet.set_value(2, 4, std::int64_t{-9007199254740992});
    sheet.set_value(2, 5, 1234567.89);
    std::string long_text;
    // This letter takes two bytes in UTF-8, so the text has kMaxTextLength letters but twice as
    // many bytes. A limit counted in bytes would refuse it.
    for (std::size_t i = 0; i < kMaxTextLength; ++i) long_text += "Ж";
    sheet.set_value(3, 1, long_text);

    const XlsxDump dump = save_and_read();
    EXPECT_EQ(dump.json().at("sheets"), json::array({"Данные потоков"}));
    EXPECT_EQ(dump.title(), "Данные потоков");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const json& c = cell_of(dump, 1, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(c.at("value"), texts[i]);
        // The value alone is not enough: openpyxl can give a formula back as the same string,
        // "=SUM(A1)", but with the type "f" instead of "s".
        EXPECT_EQ(c.at("data_type"), "s") << texts[i];
    }
    EXPECT_EQ(dump.value(2, 1), 42);
    EXPECT_EQ(dump.value(2, 2), 2.5);
    EXPECT_EQ(dump.value(2, 3), -0.0001);
    EXPECT_EQ(dump.value(2, 4), -9007199254740992);
    EXPECT_EQ(dump.value(2, 5), 1234567.89);
    EXPECT_EQ(dump.value(3, 1), long_text);
}

// Each row's first cell is given values of different kinds in turn, next to
// a text in the second cell: texts and formulas live apart from the cells,
// so a cell that changes kind must neither keep nor take another's.
TEST_F(SavedWorkbook, ACellGivenValuesOfOtherKindsInTurnHoldsTheLast) {
    // The last value of each list is what the cell must hold in the end. Row 5, for example, goes
    // from a text to a formula to 7, and both the model and the file must then give 7. End a new
    // list with a number or a text, since the comparison below fails on a formula or an empty
    // value.
    const std::vector<std::vector<CellValue>> turns = {
        {std::string("первый"), 2.5},
        {2.5, std::string("после числа")},
        {std::string("а"), std::string("б")},
        {Formula("=1+2", 3.0), std::string("после формулы")},
        {std::string("до формулы"), Formula("=2*2", 4.0), std::int64_t{7}},
        {std::int64_t{7}, CellValue{}, std::string("после пустого")},
        {Formula("=1", 1.0), Formula("=2", 2.0), -0.5},
    };
    for (std::size_t r = 0; r < turns.size(); ++r) {
        const auto row = static_cast<std::int64_t>(r + 1);
        // Set before the first cell goes through its values, so a change there that disturbs the
        // stored texts shows up in this neighbour.
        sheet.set_value(row, 2, "сосед " + std::to_string(row));
        for (const CellValue& value : turns[r]) sheet.set_cell(row, 1, value, Style{});
    }
    const XlsxDump dump = save_and_read();
    for (std::size_t r = 0; r < turns.size(); ++r) {
        const auto row = static_cast<std::int64_t>(r + 1);
        const CellValue& last = turns[r].back();
        EXPECT_EQ(sheet.value(row, 1), last) << r;
        EXPECT_EQ(dump.value(row, 2), "сосед " + std::to_string(row)) << r;
        // The lambda is compiled once for each kind a CellValue can hold. The constexpr branch
        // keeps json(v) from being compiled for the empty value and for Formula; FAIL leaves just
        // the lambda, so the loop goes on to the next row.
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::monostate> || std::is_same_v<V, Formula>) FAIL() << r;
                else
                    EXPECT_EQ(dump.value(row, 1), json(v)) << r;
            },
            last);
    }
}

TEST_F(SavedWorkbook, AnEmptyTextIsAnEmptyCellThatKeepsItsStyle) {
    sheet.set_value(1, 1, std::string());
    sheet.set_fill(1, 1, Fill{"D9E1F2"});
    sheet.set_alignment(1, 1, Alignment{"center", "center", false});
    sheet.set_value(1, 2, std::string());  // no style: nothing to show

    const XlsxDump dump = save_and_read();
    // cell_of throws if the cell is absent, so getting past this line shows that the styled cell
    // was written despite having no value.
    const json& c = cell_of(dump, 1, 1);
    EXPECT_TRUE(c.at("value").is_null());
    EXPECT_EQ(dump.fill(1, 1), "FFD9E1F2");
    EXPECT_EQ(c.at("alignment").at("horizontal"), "center");
    EXPECT_EQ(c.at("alignment").at("vertical"), "center");
    // Asked through value and not cell_of, which would throw if the unstyled cell is left out of
    // the file.
    EXPECT_TRUE(dump.value(1, 2).is_null());
}

TEST_F(SavedWorkbook, StylesReachTheFileAttributeByAttribute) {
    sheet.set_value(1, 1, std::string("Параметр"));
    sheet.set_font(1, 1, Font{true, 11.0, "FFFFFF"});
    sheet.set_fill(1, 1, Fill{"4472C4"});
    sheet.set_alignment(1, 1, Alignment{"center", "center", true});
    sheet.set_fill(1, 2, Fill{"804472C4"});  // alpha dropped
    sheet.set_fill(1, 3, Fill{"000000"});    // black is not "no colour"
    sheet.set_font(1, 4, Font{false, 14.0, "FF000000"});
    sheet.set_value(2, 1, 2.5);
    sheet.set_number_format(2, 1, "0.00");
    sheet.set_border(2, 1, Border{"thin"});
    sheet.set_value(2, 2, std::int64_t{3});
    // Lower case on purpose of the check below: the colour is compared as a string and must come
    // back as "FF70AD47".
    sheet.set_fill(2, 2, Fill{"70ad47"});
    sheet.set_alignment(2, 3, Alignment{"left", "top", std::nullopt});
    sheet.set_font(2, 4, Font{true, std::nullopt, std::nullopt});

    const XlsxDump dump = save_and_read();

    const json& header = cell_of(dump, 1, 1);
    EXPECT_EQ(header.at("font").at("bold"), true);
    EXPECT_EQ(header.at("font").at("size"), 11.0);
    EXPECT_EQ(header.at("font").at("color"), "FFFFFFFF");
    // A solid fill is expected to carry its colour as both foreground and background, with six
    // digits extended by an opaque FF alpha.
    EXPECT_EQ(header.at("fill"), (json{{"pattern", "solid"}, {"fg", "FF4472C4"}, {"bg", "FF4472C4"}}));
    EXPECT_EQ(header.at("alignment"), (json{{"horizontal", "center"}, {"vertical", "center"}, {"wrap_text", true}}));

    EXPECT_EQ(cell_of(dump, 1, 2).at("fill"), (json{{"pattern", "solid"}, {"fg", "FF4472C4"}, {"bg", "FF4472C4"}}));
    EXPECT_EQ(cell_of(dump, 1, 3).at("fill"), (json{{"pattern", "solid"}, {"fg", "FF000000"}, {"bg", "FF000000"}}));
    EXPECT_EQ(cell_of(dump, 1, 4).at("font").at("color"), "FF000000");
    // 11 is also the size of a cell with no font set, as the fill-only cell below shows, so this
    // 14 is the proof that a chosen size arrives.
    EXPECT_EQ(cell_of(dump, 1, 4).at("font").at("size"), 14.0);

    const json& number = cell_of(dump, 2, 1);
    EXPECT_EQ(number.at("number_format"), "0.00");
    EXPECT_EQ(number.at("border"), (json{{"left", "thin"}, {"right", "thin"}, {"top", "thin"}, {"bottom", "thin"}}));
    EXPECT_TRUE(number.at("fill").is_null());
    EXPECT_FALSE(number.at("font").at("bold"));

    // A cell with only a fill has nothing else: default font, no alignment,
    // general number format, no border.
    const json& filled = cell_of(dump, 2, 2);
    EXPECT_EQ(dump.fill(2, 2), "FF70AD47");
    EXPECT_EQ(filled.at("font").at("bold"), false);
    EXPECT_EQ(filled.at("font").at("size"), 11.0);
    EXPECT_TRUE(filled.at("alignment").at("horizontal").is_null());
    EXPECT_EQ(filled.at("number_format"), "General");
    EXPECT_TRUE(filled.at("border").at("left").is_null());

    // An unset wrap must read back as null, not as false.
    EXPECT_EQ(cell_of(dump, 2, 3).at("alignment"),
              (json{{"horizontal", "left"}, {"vertical", "top"}, {"wrap_text", nullptr}}));
    EXPECT_TRUE(cell_of(dump, 2, 4).at("font").at("bold"));
}

TEST_F(SavedWorkbook, WidthsAndHeightsArriveAsTheFileStoresThem) {
    sheet.set_value(1, 1, std::string("x"));
    // Pairs of the width set and the width expected in the file, which agree with rounding to
    // whole pixels at 7 per character and cutting down to 1/256. 12.5 gives 87.5, rounded to 88;
    // 88/7 cut down is 3218/256 = 12.5703125. 0.5 gives 3.5, rounded to 4, and 4/7 becomes 146/256
    // = 0.5703125. Whole widths come out unchanged: 6 gives 42 pixels and 42/7 is 6.
    const std::vector<std::pair<double, double>> widths = {{35, 35}, {6, 6},           {50, 50},  {12.5, 12.5703125},
                                                           {1, 1},   {0.5, 0.5703125}, {255, 255}};
    for (std::size_t i = 0; i < widths.size(); ++i)
        sheet.set_column_width(static_cast<std::int64_t>(i + 1), widths[i].first);
    sheet.set_row_height(1, 25);
    sheet.set_row_height(4, 12.75);  // a row without cells

    const XlsxDump dump = save_and_read();
    const char* letters[] = {"A", "B", "C", "D", "E", "F", "G"};
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const auto width = dump.column_width(letters[i]);
        // An ASSERT, because the optional is dereferenced on the next line.
        ASSERT_TRUE(width) << letters[i];
        EXPECT_DOUBLE_EQ(*width, widths[i].second) << letters[i];
    }
    EXPECT_EQ(dump.row_height(1), 25.0);
    EXPECT_EQ(dump.row_height(4), 12.75);
    EXPECT_FALSE(dump.row_height(2));
}

TEST_F(SavedWorkbook, FreezeAndUnfreeze) {
    sheet.set_value(1, 1, std::string("x"));
    struct Case {
        std::int64_t row, col;
        json expected;
    };
    // The expected cell is the first one that scrolls: B2 holds row 1 and column A in place, A3
    // holds rows 1 and 2 and no column. Freezing at 1,1 leaves nothing to hold, so the file has no
    // frozen pane.
    for (const Case& c : {Case{2, 2, "B2"}, Case{3, 1, "A3"}, Case{1, 1, nullptr}}) {
        // Starts each case from a frozen sheet, so the second call has to replace or remove an
        // existing freeze.
        sheet.freeze(2, 2);
        sheet.freeze(c.row, c.col);
        EXPECT_EQ(save_and_read().sheet().at("freeze"), c.expected) << c.row << "," << c.col;
    }
}

TEST_F(SavedWorkbook, MergesKeepTheFirstCellAndWhatTheOthersHold) {
    sheet.set_value(1, 1, std::string("Заголовок"));
    sheet.set_fill(1, 1, Fill{"4472C4"});
    sheet.set_font(1, 1, Font{true, 14.0, "FFFFFF"});
    // The arguments are row, first column and last column, so this is A1:C1 and the next merge is
    // B4:E4.
    sheet.merge(1, 1, 3);
    sheet.merge(4, 2, 5);  // merge first, then the cells of its row
    sheet.set_value(4, 2, 7.5);
    sheet.set_fill(4, 3, Fill{"E2EFDA"});

    const XlsxDump dump = save_and_read();
    EXPECT_EQ(dump.sheet().at("merged"), json::array({"A1:C1", "B4:E4"}));
    EXPECT_EQ(dump.value(1, 1), "Заголовок");
    EXPECT_EQ(dump.fill(1, 1), "FF4472C4");
    EXPECT_EQ(cell_of(dump, 1, 1).at("font").at("size"), 14.0);
    EXPECT_EQ(dump.value(4, 2), 7.5);
}

TEST_F(SavedWorkbook, RowsGoOutInOrderWhateverTheOrderTheyWereSetIn) {
    // The writer holds one row at a time; the model may be filled in any order.
    for (std::int64_t row = 40; row >= 1; --row)
        for (std::int64_t col = 30; col >= 1; col -= 7) sheet.set_value(row, col, row * 100 + col);
    // Row 41 has a height but no cells and lies just past the last filled row, while row 20 has
    // both. Heights must therefore take their place in the same row order as the cells.
    sheet.set_row_height(41, 30);
    sheet.set_row_height(20, 18);
    sheet.merge(60, 1, 2);
    sheet.set_value(60, 1, std::string("внизу"));

    const XlsxDump dump = save_and_read();
    // An ASSERT stops at the first wrong cell instead of reporting up to 200 of them. The values
    // name their place: row 40, column 30 holds 4030.
    for (std::int64_t row = 1; row <= 40; ++row)
        for (std::int64_t col = 30; col >= 1; col -= 7) ASSERT_EQ(dump.value(row, col), row * 100 + col);
    EXPECT_EQ(dump.row_height(41), 30.0);
    EXPECT_EQ(dump.row_height(20), 18.0);
    EXPECT_EQ(dump.value(60, 1), "внизу");
    EXPECT_EQ(dump.sheet().at("merged"), json::array({"A60:B60"}));
}

TEST_F(SavedWorkbook, AnEmptySheetStillHasItsTitle) {
    sheet.set_title("Данные потоков");
    sheet.touch(3, 3);  // nothing to write
    const XlsxDump dump = save_and_read();
    EXPECT_EQ(dump.title(), "Данные потоков");
    EXPECT_TRUE(dump.sheet().at("cells").empty());
}

TEST_F(SavedWorkbook, CyrillicFoldersAndBlanksInPaths) {
    const fs::path folder = dir / "Отчёты за май";
    // The folder has to exist before the save, which fails on a missing one.
    fs::create_directory(folder);
    const fs::path file = folder / path_from_utf8("книга потоков №1.xlsx");
    sheet.set_value(1, 1, std::string("Поток 1"));
    book.save(file);
    EXPECT_EQ(entries(folder), std::set<std::string>{"книга потоков №1.xlsx"});
    EXPECT_EQ(XlsxDump(file).value(1, 1), "Поток 1");
}

TEST_F(SavedWorkbook, ABareFileNameIsWrittenInTheWorkingDirectory) {
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    sheet.set_value(1, 1, std::int64_t{1});
    // A bare name has an empty parent path. EXPECT_NO_THROW also catches a failure, so the next
    // line still restores the working directory, which the whole process shares.
    EXPECT_NO_THROW(book.save("отчёт.xlsx"));
    fs::current_path(before);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"отчёт.xlsx"});
}

TEST_F(SavedWorkbook, SavingAgainReplacesTheFileAndKeepsTheModel) {
    sheet.set_value(1, 1, std::string("старое"));
    save_and_read();
    sheet.set_value(1, 1, std::string("новое"));
    EXPECT_EQ(save_and_read().value(1, 1), "новое");
    EXPECT_EQ(std::get<std::string>(sheet.value(1, 1)), "новое");
}

TEST_F(SavedWorkbook, AMissingFolderFailsAndWritesNothing) {
    sheet.set_value(1, 1, std::int64_t{1});
    const fs::path file = dir / "нет такой папки" / path_from_utf8("книга.xlsx");
    const std::string message = message_of([&] { book.save(file); });
    // rfind with position 0 can match at the very start and nowhere else, so this tests for a
    // prefix.
    EXPECT_EQ(message.rfind("Не удалось сохранить книгу «", 0), 0u) << message;
    EXPECT_NE(message.find("Папка не найдена"), std::string::npos) << message;
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(SavedWorkbook, AFolderAtTheTargetPathFailsAndStaysAsItWas) {
    fs::create_directory(dir / "книга.xlsx");
    // Gives the folder some content, so a save that cleared its target before failing would be
    // noticed.
    std::ofstream(dir / "книга.xlsx" / "внутри.txt") << "x";
    sheet.set_value(1, 1, std::int64_t{1});
    EXPECT_THROW(book.save(dir / "книга.xlsx"), Error);
    EXPECT_TRUE(fs::is_directory(dir / "книга.xlsx"));
    EXPECT_EQ(entries(dir / "книга.xlsx"), std::set<std::string>{"внутри.txt"});
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"книга.xlsx"});
    EXPECT_THROW(book.save(fs::path()), Error);
}

#ifndef _WIN32
// A save that fails while the file is being written (here: the file size
// limit stands in for a full disk) leaves the older workbook byte for byte
// and no temporary file. Run in a child process so the limit stays there.
TEST_F(SavedWorkbook, AFailedWriteKeepsTheOlderFileAndLeavesNoTemporaryFile) {
    const fs::path file = dir / "книга.xlsx";
    sheet.set_value(1, 1, std::string("старое"));
    book.save(file);
    const std::string older = contents(file);

    // Fills the model with 6000 numbers, replacing the text in A1 by 1001.5. Reading "старое" from
    // the file at the end therefore proves that it is still the first save's.
    for (std::int64_t row = 1; row <= 300; ++row)
        for (std::int64_t col = 1; col <= 20; ++col)
            sheet.set_value(row, col, static_cast<double>(row * 1000 + col) + 0.5);

    const caselift::testing::ChildResult child = caselift::testing::in_child([&] {
        // Going over the limit raises SIGXFSZ, which by default ends the process. Once ignored,
        // the write itself fails and save can report it, so this has to come before the limit is
        // set.
        signal(SIGXFSZ, SIG_IGN);
        caselift::testing::limit_file_size(1024);  // far below even an empty package
        return message_of([&] { book.save(file); });
    });
    const int status = child.status;
    const std::string& message = child.text;
    // The message means something only if the child ran to its end, so its exit is checked first.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(message.rfind("Не удалось сохранить книгу «", 0), 0u) << message;
    EXPECT_NE(message.find("Не удалось записать файл книги: "), std::string::npos) << message;
    EXPECT_EQ(contents(file), older);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"книга.xlsx"});
    EXPECT_EQ(XlsxDump(file).value(1, 1), "старое");
}

// The window runs under the user's locale; one with a decimal comma must not
// reach the numbers in the file.
TEST_F(SavedWorkbook, NumbersAreWrittenWithAPointUnderADecimalCommaLocale) {
    // This folder sits next to the workbook, so the test saves directly: save_and_read would count
    // it as a leftover.
    const fs::path locales = dir / "locales";
    fs::create_directory(locales);
    const std::string build =
        "localedef -i ru_RU -f UTF-8 '" + (locales / "ru_RU.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) GTEST_SKIP() << "cannot build the ru_RU locale here";
    setenv("LOCPATH", locales.c_str(), 1);
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const bool switched = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
    unsetenv("LOCPATH");  // loaded; glibc leaks its copy of the path in later locale calls
    char probe[16];
    // printf follows LC_NUMERIC, so "2,5" here proves that the comma is really in force. A
    // setlocale call that succeeds does not show that by itself.
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    if (!switched || std::string(probe) != "2,5") {
        // GTEST_SKIP returns from the test, so the locale is put back first; otherwise later tests
        // in this process would run under it.
        std::setlocale(LC_NUMERIC, previous.c_str());
        GTEST_SKIP() << "the ru_RU locale does not use a decimal comma here";
    }

    sheet.set_value(1, 1, 2.5);
    sheet.set_column_width(1, 12.5);
    sheet.set_row_height(1, 12.75);
    const fs::path file = dir / "книга.xlsx";
    const std::string message = message_of([&] { book.save(file); });
    // Probed again right after the save: it must still print the comma, even if save changed the
    // locale for its own writing.
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    const std::string after(probe);
    std::setlocale(LC_NUMERIC, previous.c_str());

    EXPECT_EQ(message, "<no failure>");
    EXPECT_EQ(after, "2,5") << "the caller's locale is left as it was";
    const XlsxDump dump(file);
    EXPECT_EQ(dump.value(1, 1), 2.5);
    EXPECT_DOUBLE_EQ(*dump.column_width("A"), 12.5703125);
    EXPECT_EQ(dump.row_height(1), 12.75);
}
#endif  // the file size limit and the locale tools are POSIX ones

}  // namespace
}  // namespace caselift::workbook

/*
 * Exercises a worksheet held in memory through its public calls: which cells exist, how values and
 * styles are stored, how far the used range reaches and which input is refused. Tests on the
 * shared fixture start with an empty workbook and work on its first sheet, so no state passes from
 * one to another. Refusals are listed as a table of named calls that run through one parameterised
 * test, which sets up a known sheet, makes the bad call and compares the sheet with what it was.
 * Accepted extremes have a test of their own, so a limit is pinned from both sides. Nothing here
 * is saved to a file.
 */
#include "workbook/workbook.hpp"

#include "base/error.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace caselift::workbook {
namespace {

// Repeats the unit's bytes as a whole, so a letter of several UTF-8 bytes stays intact; the
// std::string fill constructor could repeat a single byte only. Zero times gives an empty string.
std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

class SheetModel : public ::testing::Test {
protected:
    Workbook book;
    // Refers into book, so it has to be declared after it: members are initialised in the order of
    // declaration.
    Sheet& sheet = book.sheet();
};

TEST_F(SheetModel, UnsetCellsReadBackAsNothing) {
    EXPECT_FALSE(sheet.has_cell(1, 1));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(sheet.value(1, 1)));
    EXPECT_EQ(sheet.style(1, 1), Style{});
    // Rows and columns are numbered from 1, which leaves 0 free to mean that nothing is used.
    EXPECT_EQ(sheet.max_row(), 0);
    EXPECT_EQ(sheet.max_col(), 0);
    EXPECT_FALSE(sheet.frozen());
    // Out-of-range reads are answered, not failed: the width fitting reads
    // every position of the used range.
    EXPECT_FALSE(sheet.has_cell(0, 5));
    EXPECT_FALSE(sheet.has_cell(3, -1));
}

TEST_F(SheetModel, EachAttributeIsSetOnItsOwn) {
    const Font font{true, 11.0, "FFFFFF"};
    const Fill fill{"4472C4"};
    const Alignment alignment{"center", "center", true};
    // The font goes in before the value, so a style setter has to create the cell and set_value
    // has to leave the font alone.
    sheet.set_font(2, 3, font);
    sheet.set_value(2, 3, std::string("Параметр"));
    sheet.set_fill(2, 3, fill);
    sheet.set_alignment(2, 3, alignment);
    sheet.set_number_format(2, 3, "0.00");
    sheet.set_border(2, 3, Border{"thin"});

    Style expected{font, fill, alignment, std::string("0.00"), Border{"thin"}};
    EXPECT_EQ(sheet.style(2, 3), expected);

    // A new value keeps every style attribute; a new fill keeps the font.
    sheet.set_value(2, 3, 2.5);
    // The value changes from text to a number here, and the style must not depend on the kind of
    // value.
    EXPECT_EQ(sheet.style(2, 3), expected);
    sheet.set_fill(2, 3, Fill{"70AD47"});
    expected.fill = Fill{"70AD47"};
    EXPECT_EQ(sheet.style(2, 3), expected);
    EXPECT_EQ(std::get<double>(sheet.value(2, 3)), 2.5);

    // Clearing the value keeps the cell and its style.
    sheet.set_value(2, 3, std::monostate{});
    // An empty value alone does not tell a missing cell from a cleared one; has_cell does.
    EXPECT_TRUE(sheet.has_cell(2, 3));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(sheet.value(2, 3)));
    EXPECT_EQ(sheet.style(2, 3), expected);

    // The neighbour shares nothing.
    EXPECT_EQ(sheet.style(2, 4), Style{});
    sheet.set_fill(2, 4, Fill{"4472C4"});
    // The parentheses around the braced Style are needed because the preprocessor does not treat
    // braces as grouping and would split the macro's arguments at the commas inside.
    EXPECT_EQ(sheet.style(2, 4), (Style{std::nullopt, Fill{"4472C4"}, std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(SheetModel, StylesOfManyCellsStayApart) {
    // Interning must not let cells that once shared a style influence each other.
    for (std::int64_t c = 1; c <= 50; ++c) {
        // Odd columns get one colour and even ones the other, so the 50 cells end up with just two
        // different styles, 25 cells to each.
        sheet.set_fill(1, c, Fill{c % 2 ? "E2EFDA" : "F2F2F2"});
        sheet.set_alignment(1, c, Alignment{"center", "center", false});
    }
    // Column 7 is odd and has the same style as 24 other cells at this point. The font must give
    // it a style of its own and leave those 24 as they were.
    sheet.set_font(1, 7, Font{true, std::nullopt, std::nullopt});
    for (std::int64_t c = 1; c <= 50; ++c) {
        const Style& s = sheet.style(1, c);
        // A missing fill has to end the test here, since the next check dereferences it.
        ASSERT_TRUE(s.fill);
        EXPECT_EQ(s.fill->color, c % 2 ? "E2EFDA" : "F2F2F2");
        EXPECT_EQ(s.font.has_value(), c == 7) << c;
    }
}

TEST_F(SheetModel, SetCellGivesValueAndWholeStyleAtOnce) {
    const Style full{Font{true, 11.0, "FFFFFF"}, Fill{"4472C4"}, Alignment{"center", "center", true},
                     std::string("0.00"), Border{"thin"}};
    const Style fill_and_alignment{std::nullopt, Fill{"E2EFDA"}, Alignment{"center", "center", false}, std::nullopt,
                                   std::nullopt};
    // Each style once through set_cell and once through the separate setters.
    int col = 1;
    // The three styles cover all attributes, some of them and none. Row 1 takes the style whole
    // and row 2 takes it piece by piece in the same column, so the two results can be compared
    // cell by cell.
    for (const Style& style : {full, fill_and_alignment, Style{}}) {
        SCOPED_TRACE(col);
        sheet.set_cell(1, col, 2.5, style);
        sheet.set_value(2, col, 2.5);
        // The separate setters take a plain attribute, not an optional one, so an absent attribute
        // is expressed by not making the call.
        if (style.font) sheet.set_font(2, col, *style.font);
        if (style.fill) sheet.set_fill(2, col, *style.fill);
        if (style.alignment) sheet.set_alignment(2, col, *style.alignment);
        if (style.number_format) sheet.set_number_format(2, col, *style.number_format);
        if (style.border) sheet.set_border(2, col, *style.border);
        EXPECT_TRUE(sheet.has_cell(1, col));
        EXPECT_EQ(sheet.value(1, col), sheet.value(2, col));
        EXPECT_EQ(sheet.style(1, col), sheet.style(2, col));
        // Comparing with the style passed in as well catches the case where both ways agree on the
        // same wrong result.
        EXPECT_EQ(sheet.style(1, col), style);
        ++col;
    }
    // The three styles filled columns 1 to 3; col itself has already moved on to 4.
    EXPECT_EQ(sheet.max_col(), 3);

    // The whole style replaces what the cell had, attributes left out included.
    sheet.set_cell(2, 1, std::string("текст"), fill_and_alignment);
    EXPECT_EQ(sheet.style(2, 1), fill_and_alignment);
    EXPECT_EQ(std::get<std::string>(sheet.value(2, 1)), "текст");

    // One style object changed between calls: each cell gets the style it was
    // given at the time, not the one remembered from the call before.
    Style changing = fill_and_alignment;
    for (std::int64_t c = 1; c <= 4; ++c) {
        // The same object is passed at the same address with new content, so recognising a
        // repeated style by its address would give column 2 the colour of column 1.
        changing.fill = Fill{c % 2 ? "E2EFDA" : "F2F2F2"};
        sheet.set_cell(5, c, std::int64_t{c}, changing);
    }
    // Read back in a second loop, after the last write, so that a later call altering an earlier
    // cell would show.
    for (std::int64_t c = 1; c <= 4; ++c) EXPECT_EQ(sheet.style(5, c).fill->color, c % 2 ? "E2EFDA" : "F2F2F2");
}

TEST_F(SheetModel, UsedRangeCountsCellsMergesAndTouchesOnly) {
    // Sizes and the freeze position lie far outside the cells on purpose: had one of them counted,
    // the range would jump to 30, 40 or 50.
    sheet.set_row_height(40, 25);
    sheet.set_column_width(30, 12);
    sheet.freeze(50, 50);
    EXPECT_EQ(sheet.max_row(), 0);
    EXPECT_EQ(sheet.max_col(), 0);

    // The expected range is the one after this step and those before it, so the order of the table
    // matters.
    struct Step {
        std::function<void(Sheet&)> act;
        std::int64_t max_row, max_col;
    };
    // The range grows one direction at a time: the value gives 3 by 2, the fill in row 1 widens it
    // to 4 columns without touching the rows, the touch lengthens it to 5 rows, and the merge over
    // columns 1 to 6 of row 2 widens it to 6. The last two steps must leave 5 by 6 as it is.
    const Step steps[] = {
        {[](Sheet& s) { s.set_value(3, 2, std::int64_t{1}); }, 3, 2},
        {[](Sheet& s) { s.set_fill(1, 4, Fill{"D9E1F2"}); }, 3, 4},
        {[](Sheet& s) { s.touch(5, 1); }, 5, 4},
        {[](Sheet& s) { s.merge(2, 1, 6); }, 5, 6},
        {[](Sheet& s) { s.set_value(4, 1, std::monostate{}); }, 5, 6},
        {[](Sheet& s) { s.set_row_height(9, 30); }, 5, 6},
    };
    for (const auto& step : steps) {
        step.act(sheet);
        EXPECT_EQ(sheet.max_row(), step.max_row);
        EXPECT_EQ(sheet.max_col(), step.max_col);
    }
    EXPECT_TRUE(sheet.has_cell(5, 1));   // touched
    EXPECT_FALSE(sheet.has_cell(2, 3));  // inside the merge, never set
}

TEST_F(SheetModel, AppendRowGoesBelowTheLastUsedRow) {
    // The return value is the number of the row taken: 1 on an empty sheet.
    EXPECT_EQ(sheet.append_row({std::string("Параметр"), std::string("S1")}), 1);
    EXPECT_EQ(std::get<std::string>(sheet.value(1, 2)), "S1");
    sheet.set_value(4, 1, std::int64_t{7});
    // The value in row 4 moves the end of the sheet, so the next row is 5, and rows 2 and 3 stay
    // empty.
    EXPECT_EQ(sheet.append_row({1.5}), 5);
    // An empty row creates no cell but still takes its row.
    EXPECT_EQ(sheet.append_row({}), 6);
    EXPECT_EQ(sheet.max_row(), 5);
    // The empty row left max_row at 5, yet this call must take 7, not 6 again. The position for
    // appending is therefore more than max_row plus one.
    EXPECT_EQ(sheet.append_row({std::monostate{}, std::string()}), 7);
    // An empty value inside a row that is not empty does create its cell.
    EXPECT_TRUE(sheet.has_cell(7, 1));
    EXPECT_EQ(sheet.max_col(), 2);
}

TEST_F(SheetModel, AppendRowChecksEveryValueBeforeWritingAny) {
    // The good value stands before the bad one, so writing while checking would leave "ok" behind
    // in (1, 1).
    EXPECT_THROW(sheet.append_row({std::string("ok"), std::numeric_limits<double>::quiet_NaN()}), Error);
    EXPECT_FALSE(sheet.has_cell(1, 1));
    // The failed call must not use up a row either.
    EXPECT_EQ(sheet.append_row({std::string("ok")}), 1);
}

// One refused call. The name becomes part of the test's name, so it has to be unique and made of
// letters, digits and underscores.
struct BadCall {
    const char* name;
    std::function<void(Sheet&)> call;
};

// Without this function GoogleTest would number the cases, and a failure would not say which call
// it was.
std::string name_of_case(const ::testing::TestParamInfo<BadCall>& p) { return p.param.name; }

class RejectedCall : public ::testing::TestWithParam<BadCall> {};

// Every rejected call fails with an Error and leaves the sheet untouched.
TEST_P(RejectedCall, FailsAndChangesNothing) {
    Workbook book;
    Sheet& sheet = book.sheet();
    sheet.set_value(1, 1, std::string("before"));
    // Occupies columns 2 and 3 of row 1. The overlap cases below depend on it: 3 to 5 meets its
    // end, 1 to 2 meets its start and 1 to 4 covers it. The other merge cases use row 2 so that
    // they fail for their own reason.
    sheet.merge(1, 2, 3);
    // Caught by hand rather than with EXPECT_THROW because the message is checked too. An
    // exception of another type is not caught here and still fails the test.
    try {
        GetParam().call(sheet);
        // Leaves the test at once, so a call that went through is not reported again by the
        // comparisons below.
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_FALSE(e.message().empty());
    }
    EXPECT_EQ(sheet.max_row(), 1);
    // Column 3 comes from the merge, not from a cell.
    EXPECT_EQ(sheet.max_col(), 3);
    EXPECT_EQ(std::get<std::string>(sheet.value(1, 1)), "before");
    // Catches a style setter that stores the attribute first and checks it afterwards.
    EXPECT_EQ(sheet.style(1, 1), Style{});
    EXPECT_EQ(sheet.merges().size(), 1u);
    EXPECT_TRUE(sheet.row_heights().empty());
    EXPECT_TRUE(sheet.column_widths().empty());
    EXPECT_FALSE(sheet.frozen());
}

// One letter of two UTF-8 bytes, which tells a limit counted in letters from one counted in bytes.
const std::string kCyrillicLetter = "Ж";

// Limits are mostly overstepped by the smallest amount. 9007199254740993 is 2^53 + 1, the first
// positive whole number a double cannot hold; it would turn into ...992. "\xD0" is a lead byte
// with nothing after it, and "\xC0\xAF" spells "/" in two bytes where one is required. The length
// 3 in zero_byte is needed, as the string would otherwise end before the zero. The last case
// passes empty values only, so it is their number that is refused.
INSTANTIATE_TEST_SUITE_P(
    Limits, RejectedCall,
    ::testing::Values(
        BadCall{"row_0", [](Sheet& s) { s.set_value(0, 1, std::int64_t{1}); }},
        BadCall{"row_beyond_last", [](Sheet& s) { s.set_value(kMaxRows + 1, 1, std::int64_t{1}); }},
        BadCall{"column_0", [](Sheet& s) { s.set_fill(1, 0, Fill{"FFFFFF"}); }},
        BadCall{"column_beyond_last", [](Sheet& s) { s.set_value(1, kMaxColumns + 1, std::int64_t{1}); }},
        BadCall{"negative_column", [](Sheet& s) { s.touch(1, -3); }},
        BadCall{"text_too_long", [](Sheet& s) { s.set_value(1, 1, std::string(kMaxTextLength + 1, 'x')); }},
        BadCall{"cyrillic_text_too_long",
                [](Sheet& s) { s.set_value(1, 1, repeat(kCyrillicLetter, kMaxTextLength + 1)); }},
        BadCall{"not_utf8", [](Sheet& s) { s.set_value(1, 1, std::string("\xD0")); }},
        BadCall{"overlong_utf8", [](Sheet& s) { s.set_value(1, 1, std::string("\xC0\xAF")); }},
        BadCall{"zero_byte", [](Sheet& s) { s.set_value(1, 1, std::string("a\0b", 3)); }},
        BadCall{"nan", [](Sheet& s) { s.set_value(1, 1, std::numeric_limits<double>::quiet_NaN()); }},
        BadCall{"infinity", [](Sheet& s) { s.set_value(1, 1, -std::numeric_limits<double>::infinity()); }},
        BadCall{"whole_beyond_double_precision",
                [](Sheet& s) { s.set_value(1, 1, std::int64_t{9007199254740993}); }},
        BadCall{"colour_short", [](Sheet& s) { s.set_fill(1, 1, Fill{"4472C"}); }},
        BadCall{"colour_not_hex", [](Sheet& s) { s.set_fill(1, 1, Fill{"GG72C4"}); }},
        BadCall{"colour_with_hash", [](Sheet& s) { s.set_fill(1, 1, Fill{"#4472C4"}); }},
        BadCall{"font_colour", [](Sheet& s) { s.set_font(1, 1, Font{true, 11.0, "white"}); }},
        BadCall{"font_size_zero", [](Sheet& s) { s.set_font(1, 1, Font{false, 0.0, std::nullopt}); }},
        BadCall{"horizontal", [](Sheet& s) { s.set_alignment(1, 1, Alignment{"middle", std::nullopt, std::nullopt}); }},
        BadCall{"vertical", [](Sheet& s) { s.set_alignment(1, 1, Alignment{std::nullopt, "left", std::nullopt}); }},
        BadCall{"border_style", [](Sheet& s) { s.set_border(1, 1, Border{"fat"}); }},
        BadCall{"empty_number_format", [](Sheet& s) { s.set_number_format(1, 1, ""); }},
        BadCall{"set_cell_position", [](Sheet& s) { s.set_cell(0, 1, 1.0, Style{}); }},
        BadCall{"set_cell_value",
                [](Sheet& s) { s.set_cell(1, 1, std::numeric_limits<double>::infinity(), Style{}); }},
        BadCall{"set_cell_fill",
                [](Sheet& s) { s.set_cell(1, 1, 1.0, Style{std::nullopt, Fill{"4472C"}, std::nullopt, std::nullopt, std::nullopt}); }},
        BadCall{"set_cell_font",
                [](Sheet& s) { s.set_cell(2, 2, 1.0, Style{Font{false, 500.0, std::nullopt}, std::nullopt, std::nullopt, std::nullopt, std::nullopt}); }},
        BadCall{"set_cell_number_format",
                [](Sheet& s) { s.set_cell(2, 2, 1.0, Style{std::nullopt, std::nullopt, std::nullopt, std::string(), std::nullopt}); }},
        BadCall{"set_cell_border",
                [](Sheet& s) { s.set_cell(2, 2, 1.0, Style{std::nullopt, std::nullopt, std::nullopt, std::nullopt, Border{"fat"}}); }},
        BadCall{"merge_one_column", [](Sheet& s) { s.merge(2, 3, 3); }},
        BadCall{"merge_backwards", [](Sheet& s) { s.merge(2, 4, 3); }},
        BadCall{"merge_overlapping_start", [](Sheet& s) { s.merge(1, 3, 5); }},
        BadCall{"merge_overlapping_end", [](Sheet& s) { s.merge(1, 1, 2); }},
        BadCall{"merge_covering", [](Sheet& s) { s.merge(1, 1, 4); }},
        BadCall{"merge_beyond_last_column", [](Sheet& s) { s.merge(2, 1, kMaxColumns + 1); }},
        BadCall{"row_height_zero", [](Sheet& s) { s.set_row_height(1, 0.0); }},
        BadCall{"row_height_too_big", [](Sheet& s) { s.set_row_height(1, 409.5); }},
        BadCall{"row_height_bad_row", [](Sheet& s) { s.set_row_height(0, 25.0); }},
        BadCall{"column_width_negative", [](Sheet& s) { s.set_column_width(1, -1.0); }},
        BadCall{"column_width_too_big", [](Sheet& s) { s.set_column_width(1, 256.0); }},
        BadCall{"column_width_bad_column", [](Sheet& s) { s.set_column_width(0, 10.0); }},
        BadCall{"freeze_row_0", [](Sheet& s) { s.freeze(0, 2); }},
        BadCall{"freeze_column_beyond_last", [](Sheet& s) { s.freeze(2, kMaxColumns + 1); }},
        BadCall{"append_beyond_last_column",
                [](Sheet& s) { s.append_row(std::vector<CellValue>(kMaxColumns + 1)); }}),
    name_of_case);

TEST_F(SheetModel, AcceptsTheFormatsOwnLimits) {
    // -2^53 is still exact as a double, and the far corner sets both ends of the used range with
    // one cell.
    sheet.set_value(kMaxRows, kMaxColumns, std::int64_t{-9007199254740992});
    // Twice kMaxTextLength in bytes, yet accepted, because letters are counted.
    sheet.set_value(1, 1, repeat(kCyrillicLetter, kMaxTextLength));
    sheet.set_value(1, 2, std::string(kMaxTextLength, 'x'));
    // Lower-case hex digits are accepted as well as capitals.
    sheet.set_fill(1, 3, Fill{"ff4472c4"});
    sheet.set_row_height(2, kMaxRowHeight);
    sheet.set_column_width(3, kMaxColumnWidth);
    // A column may have width zero, while a row height of zero is among the refused calls.
    sheet.set_column_width(4, 0.0);
    EXPECT_EQ(sheet.max_row(), kMaxRows);
    EXPECT_EQ(sheet.max_col(), kMaxColumns);
    EXPECT_EQ(display_length(sheet.value(1, 1)), kMaxTextLength);
}

TEST_F(SheetModel, MergesAreKeptInOrderAndRepeatingOneChangesNothing) {
    sheet.set_value(1, 1, std::string("Заголовок"));
    sheet.merge(1, 1, 4);
    sheet.merge(1, 5, 6);  // adjacent, not overlapping
    sheet.merge(3, 2, 3);
    // Exactly the same range again is accepted silently; only a different range that overlaps is
    // an error.
    sheet.merge(1, 1, 4);
    ASSERT_EQ(sheet.merges().size(), 3u);
    EXPECT_EQ(sheet.merges()[1].first_col, 5);
    EXPECT_EQ(sheet.merges()[2].row, 3);
    EXPECT_EQ(std::get<std::string>(sheet.value(1, 1)), "Заголовок");
}

TEST_F(SheetModel, FreezeIsReplacedAndRemovedAtA1) {
    sheet.freeze(2, 2);
    EXPECT_EQ(sheet.frozen(), std::pair(std::int64_t{2}, std::int64_t{2}));
    sheet.freeze(1, 3);
    EXPECT_EQ(sheet.frozen(), std::pair(std::int64_t{1}, std::int64_t{3}));
    // Position (row, column) keeps what lies above and to the left of it in view. At (1, 1) there
    // is nothing there, so the setting is dropped rather than stored.
    sheet.freeze(1, 1);
    EXPECT_FALSE(sheet.frozen());
    EXPECT_FALSE(sheet.has_cell(1, 3));
}

TEST_F(SheetModel, SizesReadBack) {
    sheet.set_row_height(1, 25);
    sheet.set_column_width(2, 12.5);
    sheet.set_column_width(2, 35);  // replaces
    EXPECT_EQ(sheet.row_height(1), 25.0);
    EXPECT_FALSE(sheet.row_height(2));
    EXPECT_EQ(sheet.column_width(2), 35.0);
    // A single entry shows that the second width replaced the first instead of being added beside
    // it.
    EXPECT_EQ(sheet.column_widths().size(), 1u);
}

TEST_F(SheetModel, TitleFollowsTheSheetNameRules) {
    sheet.set_title("Данные потоков");
    EXPECT_EQ(sheet.title(), "Данные потоков");
    // 31 letters are the longest title allowed. They take 62 bytes, so this also shows that
    // letters are counted; 32 are refused below.
    sheet.set_title(repeat(kCyrillicLetter, 31));
    for (const std::string& bad : {std::string(), repeat(kCyrillicLetter, 32), std::string("a/b"), std::string("[x]"),
                                   std::string("'quoted'"), std::string("\xFF")}) {
        EXPECT_THROW(sheet.set_title(bad), Error) << bad;
    }
    // The title set before the six refusals is still in place.
    EXPECT_EQ(sheet.title(), repeat(kCyrillicLetter, 31));
}

TEST(WorkbookModel, MovingKeepsTheSheet) {
    Workbook a;
    Sheet* sheet = &a.sheet();
    sheet->set_value(1, 1, std::int64_t{5});
    Workbook b(std::move(a));
    // The sheet keeps its address when its workbook is moved, so references and pointers taken
    // earlier remain usable through the new owner.
    EXPECT_EQ(&b.sheet(), sheet);
    EXPECT_EQ(std::get<std::int64_t>(b.sheet().value(1, 1)), 5);
}

}  // namespace
}  // namespace caselift::workbook

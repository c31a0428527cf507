// The print layout of design documents, read back from the saved workbook
// with the independent reader; how it prints is checked on paper by
// check_design_pages_pdf.py.
#include "reports/design_pages.hpp"

#include "base/error.hpp"
#include "failure_text.hpp"
#include "xlsx_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace caselift::reports::design {
namespace {

using caselift::testing::message_of;
using caselift::testing::TempDir;
using caselift::testing::XlsxDump;
using nlohmann::json;
using workbook::Sheet;

// A table of `streams` groups of `group` columns right of two label
// columns, two header rows and `rows` rows below them.
void fill(Sheet& sheet, int streams, int group, int rows) {
    sheet.set_value(1, 1, std::string("Параметр"));
    sheet.set_value(1, 2, std::string("Ед."));
    for (int s = 0; s < streams; ++s)
        for (int g = 0; g < group; ++g) {
            // With groups of 4, the second stream starts at column 3 + 1 * 4 + 0 = 7. With no
            // streams the loops write nothing, and row 2 stays empty.
            const std::int64_t col = 3 + s * group + g;
            // Only a group's first column has a name starting with «Поток »; the others have a
            // dot. That lets a test tell whether a page starts at the beginning of a group.
            sheet.set_value(1, col, g == 0 ? "Поток " + std::to_string(s + 1) : std::string("·"));
            sheet.set_value(2, col, std::int64_t{g});
            sheet.set_column_width(col, 12.0);
        }
    sheet.set_column_width(1, 30.0);
    for (int r = 1; r <= rows; ++r) {
        sheet.set_value(2 + r, 1, "Строка " + std::to_string(r));
        // Row and column can be read from the number: r = 5 in column 7 gives 5.07.
        for (int c = 3; c < 3 + streams * group; ++c) sheet.set_value(2 + r, c, r + c / 100.0);
    }
}

Document document() {
    Document d;
    // The tests count this code and the developer's name to tell the forms apart: the code is on
    // every page, the name on the full form alone.
    d.code = "77-ТХ.МБ";
    d.name = "Материальный баланс";
    d.developed = {"Иванов", "01.25"};
    return d;
}

// The tables are the input and are filled by each test; gtest builds a new fixture object for
// every test, so neither the workbook nor the directory is shared.
class DesignPages : public ::testing::Test {
protected:
    // The dump is returned by value because the XlsxDump is a temporary that ends with this call.
    // Callers keep the result in a local, since the references they take point into it.
    json saved(const workbook::Workbook& pages) {
        pages.save(dir / "баланс.xlsx");
        return XlsxDump(dir / "баланс.xlsx", true).json();
    }
    TempDir dir;
    workbook::Workbook tables;
};

// Texts of a dumped sheet's cells by value, for finding the inscription.
std::vector<const json*> cells_with(const json& sheet, const json& value) {
    // The pointers lead into the sheet passed in and hold only while its dump lives. The whole
    // value must match, so a search for «Лист» does not find «Листов».
    std::vector<const json*> found;
    for (const json& c : sheet.at("cells"))
        if (c.at("value") == value) found.push_back(&c);
    return found;
}

// The value under a cell (null where there is none): a caption's value in
// the inscription. The change table's «Лист» has nothing, or a text, below.
json below(const json& sheet, const json& cell) {
    const json* under = XlsxDump::cell_in(sheet, cell.at("row").get<std::int64_t>() + 1, cell.at("col"));
    return under == nullptr ? json() : under->at("value");
}

TEST_F(DesignPages, PagesAcrossHoldWholeGroupsAndNumbersRunThroughTheSheets) {
    // This makes 80 data columns in 20 groups and 82 rows, enough to need several pages both
    // across and down. The energy table has labels alone, so it breaks down but never across.
    fill(tables.sheet(), 20, 4, 80);
    Sheet& energy = tables.add_sheet("Энергия");
    fill(energy, 0, 1, 30);
    const json dump = saved(lay_out_pages(document(), {{&tables.sheet(0), 2, 2, 4}, {&energy, 1, 2, 1}}));
    const json& first = dump.at("all").at(0);
    const json& print = first.at("print");
    EXPECT_EQ(print.at("paper"), 8);
    EXPECT_EQ(print.at("orientation"), "landscape");
    // Margins in the file are in inches, hence the division of millimetres by 25.4.
    EXPECT_NEAR(print.at("margins").at("left").get<double>(), 20.0 / 25.4, 1e-9);
    EXPECT_NEAR(print.at("margins").at("top").get<double>(), 5.0 / 25.4, 1e-9);
    // Excel ignores manual page breaks when a sheet is fitted to pages, so the breaks checked
    // below depend on this being off.
    EXPECT_FALSE(print.at("fit_to_page").get<bool>());
    // Two header rows and two label columns, as given in the table entry, become the repeated
    // titles. The freeze at C3 is the first cell outside both.
    EXPECT_EQ(print.at("title_rows"), "$1:$2");
    EXPECT_EQ(print.at("title_columns"), "$A:$B");
    EXPECT_EQ(first.at("freeze"), "C3");

    // Each page across begins with a stream's first column: the file counts
    // a break after a page's last column, so the next one heads a group.
    const auto& breaks = print.at("column_breaks");
    // Without this the loop could pass on an empty list and prove nothing.
    ASSERT_GE(breaks.size(), 2u);
    for (const json& at : breaks) {
        const json* head = XlsxDump::cell_in(first, 1, at.get<std::int64_t>() + 1);
        ASSERT_NE(head, nullptr);
        // rfind with position 0 looks at the start of the text only, so this is a prefix test.
        EXPECT_EQ(head->at("value").get<std::string>().rfind("Поток ", 0), 0u) << at;
    }
    ASSERT_GE(print.at("row_breaks").size(), 1u);

    // One full form, with the page count; a short one on every other page;
    // every number once, through both sheets.
    const std::size_t across = breaks.size() + 1, down = print.at("row_breaks").size() + 1;
    const auto sheets = cells_with(first, "Листов");
    ASSERT_EQ(sheets.size(), 1u);
    const auto pages = below(first, *sheets[0]).get<std::int64_t>();
    const json& second = dump.at("all").at(1);
    const std::size_t second_pages = second.at("print").at("row_breaks").size() + 1;
    EXPECT_TRUE(second.at("print").at("column_breaks").empty());
    // The count on the full form covers both sheets, not just the one it stands on.
    EXPECT_EQ(static_cast<std::size_t>(pages), across * down + second_pages);
    // A multiset keeps repeats, so a page number printed twice fails the comparison; a plain set
    // would hide it.
    std::multiset<std::int64_t> numbers;
    for (const json* sheet : {&first, &second})
        for (const json* caption : cells_with(*sheet, "Лист")) {
            const json value = below(*sheet, *caption);
            // The change table's «Лист» has a text or nothing under it, so testing for an integer
            // leaves just the page numbers.
            if (value.is_number_integer()) numbers.insert(value.get<std::int64_t>());
        }
    std::multiset<std::int64_t> expected;
    for (std::int64_t n = 1; n <= pages; ++n) expected.insert(n);
    EXPECT_EQ(numbers, expected);
    // The second sheet has short forms alone: the full one belongs to the first page of the whole
    // document.
    EXPECT_TRUE(cells_with(second, "Листов").empty());
    EXPECT_EQ(cells_with(first, "77-ТХ.МБ").size(), across * down);
    EXPECT_EQ(cells_with(first, "Иванов").size(), 1u);
}

// The table's cells keep their values, styles and merges, wherever a line of
// the inscription made two columns of one.
TEST_F(DesignPages, TheTableArrivesAsItWas) {
    Sheet& sheet = tables.sheet();
    fill(sheet, 12, 1, 10);
    sheet.set_title("Потоки");
    // 1234.5 occurs nowhere else, as fill() stays below 11 here. The cell can therefore be found
    // by value even if the inscription's lines moved its column.
    sheet.set_cell(3, 3, 1234.5, {std::nullopt, workbook::Fill{"D9E1F2"}, std::nullopt, "0.00", workbook::Border{}});
    sheet.merge(1, 1, 2);
    const json dump = saved(lay_out_pages(document(), {{&sheet, 2, 2, 1}}));
    const json& out = dump.at("all").at(0);
    EXPECT_EQ(out.at("title"), "Потоки");
    const auto values = cells_with(out, 1234.5);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->at("number_format"), "0.00");
    // The reader gives the colour with its alpha byte in front, so D9E1F2 comes back as FFD9E1F2.
    EXPECT_EQ(values[0]->at("fill").at("fg"), "FFD9E1F2");
    EXPECT_EQ(values[0]->at("border").at("bottom"), "thin");
    const std::set<std::string> merged(out.at("merged").begin(), out.at("merged").end());
    EXPECT_TRUE(merged.contains("A1:B1"));
    for (int s = 1; s <= 12; ++s) {
        const auto head = cells_with(out, "Поток " + std::to_string(s));
        // Exactly one match shows that a heading was neither lost nor repeated when its column was
        // split in two.
        ASSERT_EQ(head.size(), 1u) << s;
    }
    for (int r = 1; r <= 10; ++r) EXPECT_EQ(cells_with(out, "Строка " + std::to_string(r)).size(), 1u);
}

// One layout that must be refused: make() prepares the workbook, the table list and the format,
// and text is a part of the message expected. The name becomes part of the test's name, where
// gtest allows letters, digits and underscores.
struct BadLayout {
    const char* name;
    std::function<void(workbook::Workbook&, std::vector<Table>&, PageFormat&)> make;
    const char* text;
};

std::string name_of_case(const ::testing::TestParamInfo<BadLayout>& p) { return p.param.name; }

class RejectedLayout : public ::testing::TestWithParam<BadLayout> {};

// Everything starts out empty or default, so each case sets just what it needs. The table entries
// point into the workbook declared here, which lives through the call.
TEST_P(RejectedLayout, SaysWhatDoesNotFit) {
    workbook::Workbook tables;
    std::vector<Table> list;
    PageFormat format;
    GetParam().make(tables, list, format);
    const std::string text = message_of([&] { lay_out_pages(document(), list, format); });
    // A part of the message is enough, so the wording around it can change without breaking the
    // test.
    EXPECT_NE(text.find(GetParam().text), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Layout, RejectedLayout,
                         ::testing::Values(BadLayout{"no_table", [](auto&, auto&, auto&) {}, "Нет таблиц для печати"},
                                           BadLayout{"empty_table",
                                                     [](auto& b, auto& l, auto&) {
                                                         // The sheet is never written to, and zero header
                                                         // rows and label columns ask nothing more of it, so
                                                         // emptiness is the one thing left to report.
                                                         l.push_back({&b.sheet(), 0, 0, 1});
                                                     },
                                                     "пуста"},
                                           BadLayout{"more_header_rows",
                                                     [](auto& b, auto& l, auto&) {
                                                         // Three rows below the two header rows make 5, one
                                                         // fewer than the 6 claimed as header.
                                                         fill(b.sheet(), 2, 1, 3);
                                                         l.push_back({&b.sheet(), 6, 2, 1});
                                                     },
                                                     "строк заголовка 6, а строк в ней 5"},
                                           BadLayout{"no_whole_groups",
                                                     [](auto& b, auto& l, auto&) {
                                                         // Three data columns in groups of 2 leave one over.
                                                         fill(b.sheet(), 3, 1, 3);
                                                         l.push_back({&b.sheet(), 2, 2, 2});
                                                     },
                                                     "3 столбцов правее подписей не делятся на группы по 2"},
                                           BadLayout{"formula",
                                                     [](auto& b, auto& l, auto&) {
                                                         fill(b.sheet(), 2, 1, 3);
                                                         // This replaces a number inside the data, and the
                                                         // message must give that row and column.
                                                         b.sheet().set_value(4, 3, workbook::Formula("=C3*2", 2.0));
                                                         l.push_back({&b.sheet(), 2, 2, 1});
                                                     },
                                                     "содержит формулу (строка 4, столбец 3)"},
                                           BadLayout{"conditional_format",
                                                     [](auto& b, auto& l, auto&) {
                                                         fill(b.sheet(), 2, 1, 3);
                                                         // The range covers rows 3 to 5 of columns 3 and 4,
                                                         // which are all the data cells of this table.
                                                         b.sheet().add_conditional_format({{3, 3, 5, 4}, "=C3>1", {}});
                                                         l.push_back({&b.sheet(), 2, 2, 1});
                                                     },
                                                     "условное форматирование"},
                                           BadLayout{"merge_across_groups",
                                                     [](auto& b, auto& l, auto&) {
                                                         // Groups of two start at column 3, so they are 3-4,
                                                         // 5-6 and so on. A merge of columns 4 and 5 joins
                                                         // the end of one to the start of the next.
                                                         fill(b.sheet(), 4, 2, 3);
                                                         b.sheet().merge(1, 4, 5);
                                                         l.push_back({&b.sheet(), 2, 2, 2});
                                                     },
                                                     "пересекает границу группы столбцов или страницы"},
                                           BadLayout{"merge_across_a_page_down",
                                                     [](auto& b, auto& l, auto&) {
                                                         fill(b.sheet(), 2, 1, 120);
                                                         // Row 2 is the last header row and row 3 the first
                                                         // row below it. Header rows repeat on each page, so
                                                         // a merge cannot reach from them into the body.
                                                         b.sheet().merge({2, 1, 3, 1});
                                                         l.push_back({&b.sheet(), 2, 2, 1});
                                                     },
                                                     "пересекает границу"},
                                           // 395 mm of frame less 185 mm of inscription: labels of 120 units
                                           // (about 235 mm) leave too little.
                                           BadLayout{"labels_too_wide",
                                                     [](auto& b, auto& l, auto&) {
                                                         fill(b.sheet(), 2, 1, 3);
                                                         // fill() sets no width for column 2, so its default
                                                         // width is added to these 110 units.
                                                         b.sheet().set_column_width(1, 110.0);
                                                         l.push_back({&b.sheet(), 2, 2, 1});
                                                     },
                                                     "не оставляют места для основной надписи"},
                                           BadLayout{"group_too_wide",
                                                     [](auto& b, auto& l, auto&) {
                                                         fill(b.sheet(), 2, 4, 3);
                                                         // These are the four columns of the first group, 180
                                                         // units together. The second group keeps 12 per
                                                         // column, so the message must name group 1.
                                                         for (int c = 3; c <= 6; ++c)
                                                             b.sheet().set_column_width(c, 45.0);
                                                         l.push_back({&b.sheet(), 2, 2, 4});
                                                     },
                                                     "группа столбцов 1 шире страницы"},
                                           BadLayout{"row_too_tall",
                                                     [](auto& b, auto& l, auto&) {
                                                         fill(b.sheet(), 2, 1, 3);
                                                         // Heights are in points, so the two header rows take
                                                         // 600, about 212 mm, on every page. Row 4 needs
                                                         // another 300 in what remains, while row 3 has its
                                                         // usual height and is not the one reported.
                                                         for (int r = 1; r <= 2; ++r)
                                                             b.sheet().set_row_height(r, 300.0);
                                                         b.sheet().set_row_height(4, 300.0);
                                                         l.push_back({&b.sheet(), 2, 2, 1});
                                                     },
                                                     "строка 4 не помещается на страницу"},
                                           BadLayout{"scale",
                                                     [](auto& b, auto& l, auto& f) {
                                                         fill(b.sheet(), 2, 1, 3);
                                                         l.push_back({&b.sheet(), 2, 2, 1});
                                                         // The table itself is in order, so the scale is the
                                                         // only reason to refuse. Excel accepts print scales
                                                         // from 10 to 400 %.
                                                         f.scale = 500;
                                                     },
                                                     "Неверный масштаб печати: 500 %"}),
                         name_of_case);

}  // namespace
}  // namespace caselift::reports::design

// Writes a design document laid out by reports/design_pages.hpp, big enough
// for several pages across and down on each of three sheets, for the test
// that prints it to PDF (check_design_pages_pdf.py):
//
//     design_pages_fixture OUT.xlsx
//
// The tables are those of a material balance: «Потоки» (one column per
// stream), «Состав» (four columns per stream) and «Энергетические потоки»
// (labels only).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "reports/design_pages.hpp"
#include "workbook/workbook.hpp"

namespace {

using namespace caselift;
using workbook::Style;

constexpr int kStreams = 30, kProperties = 60, kComponents = 45, kCompositionStreams = 9, kEnergyStreams = 70;

// The fields of a Style go by position: font, fill, alignment, number format, border. A nullopt
// leaves that part unset.
const Style kHeader{workbook::Font{true, std::nullopt, std::nullopt}, std::nullopt,
                    workbook::Alignment{"center", "center", true}, std::nullopt, workbook::Border{}};
const Style kLabel{std::nullopt, std::nullopt, workbook::Alignment{"left", "center", false}, std::nullopt,
                   workbook::Border{}};
const Style kNumber{std::nullopt, std::nullopt, workbook::Alignment{"right", "center", false}, "0.00",
                    workbook::Border{}};

// Both the streams and the composition sheet take their headings from here, so a stream has the
// same name on each.
std::string stream_name(int s) { return "Поток " + std::to_string(s); }

// Two header rows and two label columns come before the data, which is what main tells the layout
// for this sheet. Streams start at column 3 and properties at row 3.
void streams(workbook::Sheet& sheet) {
    sheet.set_title("Потоки");
    sheet.set_cell(1, 1, std::string("Номер"), kHeader);
    // The cell has no text but is still written, so that it carries the header's border like its
    // neighbours.
    sheet.set_cell(1, 2, std::string(), kHeader);
    sheet.set_cell(2, 1, std::string("Параметр"), kHeader);
    sheet.set_cell(2, 2, std::string("Ед. изм."), kHeader);
    sheet.set_column_width(1, 34.0);
    sheet.set_column_width(2, 10.0);
    for (int s = 1; s <= kStreams; ++s) {
        sheet.set_cell(1, 2 + s, std::int64_t{100 + s}, kHeader);
        sheet.set_cell(2, 2 + s, stream_name(s), kHeader);
        sheet.set_column_width(2 + s, 13.0);
    }
    sheet.set_row_height(2, 30.0);
    for (int p = 1; p <= kProperties; ++p) {
        sheet.set_cell(2 + p, 1, "Свойство " + std::to_string(p), kLabel);
        sheet.set_cell(2 + p, 2, std::string("кг/ч"), kLabel);
        // The value tells where it came from: property 3 of stream 7 is 3007.25. A misplaced cell
        // on the printed page can be recognised by its number.
        for (int s = 1; s <= kStreams; ++s) sheet.set_cell(2 + p, 2 + s, p * 1000.0 + s + 0.25, kNumber);
    }
}

void composition(workbook::Sheet& sheet) {
    const char* const units[] = {"кг/ч", "% масс.", "нм³/ч", "% об."};
    sheet.set_cell(1, 1, std::string("Компонент"), kHeader);
    sheet.set_cell(1, 2, std::string("М, кг/кмоль"), kHeader);
    sheet.set_cell(2, 1, std::string(), kHeader);
    sheet.set_cell(2, 2, std::string(), kHeader);
    // These two merges run down, over both header rows; the one for a stream's name below runs
    // across its four columns.
    sheet.merge({1, 1, 2, 1});
    sheet.merge({1, 2, 2, 2});
    sheet.set_column_width(1, 22.0);
    sheet.set_column_width(2, 12.0);
    for (int s = 1; s <= kCompositionStreams; ++s) {
        // Stream 1 takes columns 3 to 6 and stream 9 takes 35 to 38. The 4 must agree with the
        // number of units and with the group width given in main.
        const std::int64_t first = 3 + (s - 1) * 4;
        for (int u = 0; u < 4; ++u) {
            // The name goes into the first cell of the merge; the other three stay blank but keep
            // the header style.
            sheet.set_cell(1, first + u, u == 0 ? stream_name(s) : std::string(), kHeader);
            sheet.set_cell(2, first + u, std::string(units[u]), kHeader);
            sheet.set_column_width(first + u, 11.0);
        }
        sheet.merge(1, first, first + 3);
    }
    // One pass more than there are components writes the total row, here row 48. It has 0.0 in
    // place of a molar mass.
    for (int c = 1; c <= kComponents + 1; ++c) {
        const std::int64_t row = 2 + c;
        sheet.set_cell(row, 1, c <= kComponents ? "Компонент " + std::to_string(c) : std::string("Итого"), kLabel);
        sheet.set_cell(row, 2, c <= kComponents ? 16.0 + c : 0.0, kNumber);
        for (int s = 1; s <= kCompositionStreams; ++s)
            for (int u = 0; u < 4; ++u) sheet.set_cell(row, 3 + (s - 1) * 4 + u, c + u * 0.5, kNumber);
    }
}

// There is one header row here, not two, and nothing right of the two label columns, so this sheet
// has no groups to divide across pages.
void energy(workbook::Sheet& sheet) {
    sheet.set_cell(1, 1, std::string("Энергетический поток"), kHeader);
    sheet.set_cell(1, 2, std::string("Мощность, кВт"), kHeader);
    sheet.set_column_width(1, 40.0);
    sheet.set_column_width(2, 20.0);
    for (int e = 1; e <= kEnergyStreams; ++e) {
        sheet.set_cell(1 + e, 1, "Q-" + std::to_string(e), kLabel);
        sheet.set_cell(1 + e, 2, e * 12.5, kNumber);
    }
}

}  // namespace

// The exit code is 2 for wrong usage, 1 for a reported caselift::Error and 0 once the file is
// saved.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: design_pages_fixture OUT.xlsx\n", stderr);
        return 2;
    }
    try {
        workbook::Workbook tables;
        // The workbook already has its first sheet, so streams() gives it a title itself; the
        // other two get theirs from add_sheet. This order fixes the indexes 0, 1 and 2 used below.
        streams(tables.sheet());
        composition(tables.add_sheet("Состав"));
        energy(tables.add_sheet("Энергетические потоки"));

        reports::design::Document document;
        document.organisation = "ООО «Проектный институт»";
        document.object = "Установка подготовки газа";
        document.code = "1234-ТХ.МБ";
        document.name = "Материальный баланс";
        document.stage = "П";
        document.developed = {"Иванов", "01.25"};
        document.checked = {"Петров", "01.25"};
        document.norm_control = {"Сидоров", "02.25"};
        document.approved = {"Кузнецов", "02.25"};
        document.changes = {{"1", "-", "3", "15-25", "", "03.25"}};

        // Each entry gives the sheet, its header rows, its label columns and the columns per
        // group. The 4 for the composition keeps a stream's four units on one page. The entries
        // point into tables, which must outlive the call.
        const auto pages = reports::design::lay_out_pages(
            document, {{&tables.sheet(0), 2, 2, 1}, {&tables.sheet(1), 2, 2, 4}, {&tables.sheet(2), 1, 2, 1}});
        // The argument is read as UTF-8, so the path may contain Cyrillic letters.
        pages.save(std::filesystem::u8path(argv[1]));
    } catch (const caselift::Error& e) {
        std::fprintf(stderr, "%s\n", e.message().c_str());
        return 1;
    }
    return 0;
}

// The print layout of a design document: tables laid out on A3 landscape
// pages as a Russian design package prints them, each page with the main
// inscription of a text document.
//
//     design::Document document{.organisation = "ООО «Проект»", .code = "1234-ТХ.МБ", ...};
//     workbook::Workbook tables;              // filled as the tables read on screen
//     ...
//     workbook::Workbook pages = design::lay_out_pages(
//         document, {{&tables.sheet(0), 3, 2, 1}, {&tables.sheet(1), 2, 2, 4}});
//     pages.save(path);
//
// A table is a sheet of any workbook: label columns at the left, header rows
// at the top, and to the right of the labels column groups of equal width
// (one stream: one column, or a group of several) that are never split
// between two pages. lay_out_pages copies each table into a sheet of its own
// (same title, in the order given) and lays it out:
//
// - pages across hold whole column groups, pages down whole rows; the header
//   rows and the label columns are printed on every page (print titles), and
//   manual page breaks end every page;
// - every page ends with the main inscription at its bottom right: the full
//   form on the first page of the document, the short form on every other,
//   both with the change table; its sheet numbers are written into the cells
//   («Лист» on every page, «Листов» on the first), numbered through all the
//   sheets of the workbook in the order they print (down, then over);
// - a frame runs round every page, 20 mm from the paper's left edge and 5 mm
//   from the others.
//
// The inscription is made of cells, because a page's header or footer cannot
// hold a table of lines; so every page's size is fixed in the cells: rows in
// points, columns in widths that print no wider than computed in either
// office suite, each page filling its paper within a small reserve at a fixed
// scale, so that no office suite adds a page break of its own. Where a line
// of the inscription falls inside a column of the table, that column is made
// of two columns of the sheet and each of its cells is merged across them.
//
// Carried over from each table: values, styles, column widths, row heights
// (to the nearest 0.75 pt, which both office suites print exactly) and
// merged cells. A formula or a conditional format is refused, as their
// references would point elsewhere once the cells move; the table's own
// frozen pane and autofilter are replaced by a pane frozen below the header
// and right of the labels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/export.h"
#include "workbook/workbook.hpp"

namespace caselift::reports::design {

// A person who signs the document, as printed: the name and the date.
struct CASELIFT_API Signatory {
    std::string name;
    std::string date;
};

// An entry of the change list, in the columns of the inscription's change
// table: Изм., Кол. уч., Лист, № док., Подп., Дата.
struct CASELIFT_API Change {
    std::string number;
    std::string count;
    std::string sheet;
    std::string document;
    std::string signature;
    std::string date;
};

// What the main inscription carries. Any text may be empty (printed empty).
struct CASELIFT_API Document {
    std::string organisation;
    std::string object;      // the object the document belongs to
    std::string code;        // шифр, on every page
    std::string name;        // the document's name
    std::string stage;       // «П», «Р», ...
    Signatory developed;     // Разработал
    Signatory checked;       // Проверил
    Signatory norm_control;  // Н. контроль
    Signatory approved;      // Утвердил
    // In the order made: the first is printed in the row just above the
    // change table's captions, each later one above it. The table has rows
    // for at least kChangeRows entries and grows with a longer list.
    std::vector<Change> changes;
};

inline constexpr int kChangeRows = 2;

// One table to print.
struct CASELIFT_API Table {
    const workbook::Sheet* sheet = nullptr;  // rows 1..max_row, columns 1..max_col
    std::int64_t header_rows = 1;            // rows at the top, printed on every page
    std::int64_t label_columns = 1;          // columns at the left, printed on every page
    // The columns right of the labels, in groups of this many; their count
    // is a multiple of it.
    std::int64_t group_columns = 1;
};

struct CASELIFT_API PageFormat {
    // Percent, 10..400. Widths and heights on paper follow it; the
    // inscription keeps its size on paper at any scale.
    int scale = 100;
};

// The workbook of the laid-out tables; nothing is saved. Fails with
// caselift::Error naming the table and what does not fit or cannot be laid
// out: no table, a table without rows or columns, more header rows or label
// columns than it has, columns that do not make whole groups, a merge across
// two groups or a page break, a formula or a conditional format, label
// columns too wide to leave room for the inscription, a group wider or a row
// taller than a page, more than the format's 1023 pages in one direction.
CASELIFT_API workbook::Workbook lay_out_pages(const Document& document, const std::vector<Table>& tables,
                                              const PageFormat& format = {});

}  // namespace caselift::reports::design

// Reading a written package back before it may replace anything.
//
// The writer's scratch files are written without checking each write, so a
// full disk can leave a part cut short while the package itself looks sound
// (its checksums are taken over what was left). The check therefore reads
// every part of the new file back: the zip structure, each part's size and
// CRC, each XML part's well-formedness, and the sheet cell by cell against
// the model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace caselift::workbook::detail {

struct SheetData;

// A number cell the writer stored in a form that does not read back as the
// model's value (it prints 16 significant digits; some doubles need 17).
struct InexactNumber {
    std::int64_t row, col;
};

struct PackageCheck {
    std::vector<InexactNumber> inexact;  // in file order
};

// Fails with caselift::Error naming the first fault found ("часть «...»
// неполна", ...). A number whose stored form is the writer's 16-digit form
// of the model's value is not a fault: it is listed in the result.
PackageCheck check_package(const std::filesystem::path& file, const SheetData& data);

// Rewrites the package at `file` so that each listed number cell holds the
// shortest form that reads back as the model's value; the other parts are
// copied as they are. Fails with caselift::Error; `file` may then be partly
// written (it is a temporary file).
void store_exact_numbers(const std::filesystem::path& file, const SheetData& data,
                         const std::vector<InexactNumber>& inexact);

// The name of the sheet part inside the package.
inline constexpr const char* kSheetPart = "xl/worksheets/sheet1.xml";

}  // namespace caselift::workbook::detail

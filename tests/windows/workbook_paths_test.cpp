// A workbook saved under names outside the ANSI code page: libxlsxwriter
// gets UTF-8 names and must reach the file system through UTF-16, for the
// workbook itself and for the scratch files it keeps beside it.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workbook/workbook.hpp"
#include "xlsx_reader.hpp"

namespace {

namespace fs = std::filesystem;
using caselift::workbook::Workbook;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto n = entry.path().filename().u8string();
        names.emplace_back(n.begin(), n.end());
    }
    return names;
}

Workbook small_workbook() {
    Workbook book;
    book.sheet().set_title("Данные потоков");
    book.sheet().set_value(1, 1, std::string("Газ «НТС»"));
    book.sheet().set_value(2, 1, 0.125);
    return book;
}

// A zip archive, as every .xlsx is.
bool looks_like_xlsx(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    return in && magic[0] == 'P' && magic[1] == 'K';
}

TEST(CyrillicPaths, AWorkbookLandsUnderItsExactName) {
    caselift::testing::TempDir dir;
    const fs::path folder = dir / "Отчёты по потокам";
    fs::create_directory(folder);
    const fs::path file = folder / fs::u8path("газовый завод — отчёт.xlsx");

    small_workbook().save(file);

    EXPECT_TRUE(looks_like_xlsx(file));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"газовый завод — отчёт.xlsx"});
}

}  // namespace

// Text for the console: control characters and broken UTF-8 shown visibly;
// UTF-8 names through the file system and back.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "console_visible_cases.hpp"
#include "xlsx_reader.hpp"

namespace caselift {
namespace {

TEST(ConsoleVisible, ShowsControlCharactersAndBrokenBytesAndKeepsTheRest) {
    for (const auto& c : testing::console_visible_cases()) EXPECT_EQ(console_visible(c.text), c.shown) << c.label;
}

// Characters of two, three and four bytes in UTF-8 (the last two outside
// any ANSI code page, the four-byte one a surrogate pair in UTF-16): a
// conversion through the narrow code page would leave question marks in
// the file's name on Windows.
TEST(Utf8Paths, NamesReachTheFileSystemAndComeBackUnchanged) {
    const testing::TempDir temp;
    for (const std::string name : {"отчёт.xlsx", "кейсы — итог №1.hsc", "水 \xF0\x9D\x84\x9E.json"}) {
        const std::filesystem::path file = temp.path() / path_from_utf8(name);
        std::ofstream(file) << "x";
        EXPECT_TRUE(std::filesystem::exists(file)) << name;
        EXPECT_EQ(utf8_of(file.filename()), name);
        EXPECT_TRUE(testing::entries(temp.path()).contains(name)) << name;
        EXPECT_EQ(utf8_of(path_from_utf8(utf8_of(file))), utf8_of(file));
    }
#ifdef _WIN32
    EXPECT_EQ(path_from_utf8("Сепаратор V-100").native(), L"Сепаратор V-100");
#endif
}

}  // namespace
}  // namespace caselift

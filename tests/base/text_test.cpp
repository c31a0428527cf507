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

#ifndef _WIN32
// A path made absolute leads to the file the system would reach by it: "."
// and ".." are folded only where no link or missing folder stands before
// them. (Windows folds by the text itself.)
TEST(AbsolutePath, FoldsOnlyWhereTheFileReachedStaysTheSame) {
    namespace fs = std::filesystem;
    const testing::TempDir temp;
    const fs::path root = temp.path();
    fs::create_directories(root / "папка" / "внутри");
    fs::create_symlink(root / "папка" / "внутри", root / "ссылка");
    std::ofstream(root / "кейс.json") << "x";
    struct Case {
        const char* path;  // below the temporary folder
        const char* normal;
    };
    const Case cases[] = {
        {"папка/./внутри/../внутри/кейс.json", "папка/внутри/кейс.json"},
        {"папка/внутри/../../кейс.json", "кейс.json"},
        {"ссылка/../кейс.json", "ссылка/../кейс.json"},  // in папка, not beside ссылка
        {"ссылка/./../кейс.json", "ссылка/../кейс.json"},
        {"нет/../кейс.json", "нет/../кейс.json"},  // the system finds no folder "нет"
        {"кейс.json/.", "кейс.json/."},            // nor a folder in a file
        {"папка/", "папка/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8_of(absolute_path(root / path_from_utf8(c.path))), utf8_of(root / path_from_utf8(c.normal)))
            << c.path;
    EXPECT_EQ(absolute_path("/../.."), fs::path("/"));
    EXPECT_EQ(absolute_path(path_from_utf8("кейс.json")), fs::current_path() / path_from_utf8("кейс.json"));
}
#endif

}  // namespace
}  // namespace caselift

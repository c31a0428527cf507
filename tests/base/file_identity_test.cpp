// Whether two paths lead to one file: by the file's identity, never by text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_identity.hpp"
#include "xlsx_reader.hpp"  // TempDir

namespace caselift {
namespace {

namespace fs = std::filesystem;

TEST(FileIdentity, PathsLeadingToOneFileAreTheSameFileWhateverTheirText) {
    caselift::testing::TempDir dir;
    const fs::path folder = dir / "Кейсы";
    fs::create_directory(folder);
    const fs::path file = folder / fs::path(u8"установка.hsc");
    std::ofstream(file) << "{}";
    std::ofstream(folder / "другой.hsc") << "{}";
    std::error_code ec;
    fs::create_hard_link(file, folder / "жесткая ссылка.xlsx", ec);

    struct Case {
        const char* label;
        fs::path other;
        bool same;
    };
    std::vector<Case> cases = {
        {"itself", file, true},
        {"through . and ..", folder / "." / ".." / fs::path(u8"Кейсы") / fs::path(u8"установка.hsc"), true},
        {"another file with the same content", folder / fs::path(u8"другой.hsc"), false},
        {"a file that does not exist", folder / fs::path(u8"установка.xlsx"), false},
        {"the folder", folder, false},
    };
    // Wine may not make the second name of one file that Windows and POSIX
    // make: only a real hard link must be the same file.
    const fs::path hard_link = folder / fs::path(u8"жесткая ссылка.xlsx");
    std::ofstream(file, std::ios::app) << " ";
    const bool shared = fs::exists(hard_link, ec) && fs::file_size(hard_link, ec) == fs::file_size(file, ec);
    cases.push_back({"a hard link under another name", hard_link, shared});
#ifndef _WIN32
    EXPECT_TRUE(shared);
    fs::create_symlink(file, dir / "ссылка.xlsx");
    cases.push_back({"a symbolic link", dir / "ссылка.xlsx", true});
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(same_file(file, c.other), c.same) << c.label;
        EXPECT_EQ(same_file(c.other, file), c.same) << c.label;
    }
    EXPECT_FALSE(same_file(folder / "нет", folder / "нет")) << "nothing is not the same file as nothing";
    EXPECT_TRUE(file_identity(folder).has_value()) << "a folder has an identity too";
    EXPECT_FALSE(file_identity(folder / "нет").has_value());
}

// Where a save would write: one place for every path that leads there, the
// file there or not, through a link to its folder, ".." after such a link, or
// a link standing for the file (followed even when it dangles, as a save
// through it would create the file it names). Letter case tells names apart
// only where the file system does.
TEST(FilePlace, PathsASaveWouldWriteThroughToOneFileAreOnePlace) {
    caselift::testing::TempDir dir;
    fs::create_directories(dir / "папка/внутри");
    const fs::path book = dir / "папка/книга.xlsx";
    struct Case {
        const char* label;
        fs::path other;
        bool same;
    };
    std::vector<Case> cases = {
        {"itself", book, true},
        {"through . and ..", dir / "папка/внутри/.././книга.xlsx", true},
        {"another name", dir / "папка/отчет.xlsx", false},
        {"the same name elsewhere", dir / "книга.xlsx", false},
#ifdef _WIN32
        {"the name in other letter case", dir / "ПАПКА/Книга.XLSX", true},
#else
        {"the name in other letter case", dir / "папка/Книга.XLSX", false},
#endif
    };
#ifndef _WIN32
    fs::create_symlink(dir / "папка", dir / "ссылка");
    fs::create_symlink("книга.xlsx", dir / "папка/другая.xlsx");
    cases.push_back({"through a linked folder", dir / "ссылка/книга.xlsx", true});
    cases.push_back({"\"..\" after a linked folder", dir / "ссылка/внутри/../книга.xlsx", true});
    cases.push_back({"a dangling link to it", dir / "папка/другая.xlsx", true});
#endif
    const auto place = file_place(book);
    ASSERT_TRUE(place.has_value());
    for (const Case& c : cases) {
        const auto other = file_place(c.other);
        ASSERT_TRUE(other.has_value()) << c.label;
        EXPECT_EQ(same_place(*place, *other), c.same) << c.label;
    }
    EXPECT_FALSE(file_place(dir / "нет/книга.xlsx").has_value()) << "a folder that does not exist";
}

}  // namespace
}  // namespace caselift

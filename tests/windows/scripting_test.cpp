// The client against COM servers nobody here wrote: the system's scripting
// runtime, Scripting.Dictionary and Scripting.FileSystemObject, driven
// through automation::Object as the importer drives the simulator: objects
// by ProgID, property reads, calls with text and integer arguments,
// collections gone through with _NewEnum, objects in results, and failures
// that carry their text. Both servers are typelib-driven: they answer by
// their type information, not by our adapter's rules.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automation/registry.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "failure_text.hpp"
#include "xlsx_reader.hpp"

namespace {

using caselift::automation::create_object;
using caselift::automation::Object;
using caselift::automation::Value;
using caselift::testing::message_of;
using testing::ElementsAre;

std::vector<std::string> texts(const std::vector<Value>& values) {
    std::vector<std::string> out;
    for (const Value& v : values)
        out.push_back(v.kind() == Value::Kind::Int ? std::to_string(v.as_int()) : v.as_text());
    return out;
}

class ScriptingDictionary : public testing::Test {
protected:
    // A text key with a whole number, a whole-number key with a text, a
    // Cyrillic key with a fraction: in this order.
    void SetUp() override {
        dictionary.call("Add", {Value("Сырой газ"), Value(52000)});
        dictionary.call("Add", {Value(7), Value("семь")});
        dictionary.call("Add", {Value("Доля метана"), Value(0.660296)});
    }

    Object dictionary = create_object("Scripting.Dictionary");
};

TEST_F(ScriptingDictionary, GivesBackWhatWasAddedInTheOrderAdded) {
    EXPECT_EQ(dictionary.get("Count").as_int(), 3);
    EXPECT_EQ(dictionary.call("Item", {Value("Сырой газ")}).as_int(), 52000);
    EXPECT_EQ(dictionary.call("Item", {Value(7)}).as_text(), "семь");
    EXPECT_EQ(dictionary.call("Item", {Value("Доля метана")}).as_double(), 0.660296);
    EXPECT_TRUE(dictionary.call("Exists", {Value(7)}).as_bool());
    EXPECT_FALSE(dictionary.call("Exists", {Value("7")}).as_bool());  // a text is another key

    // The keys as the array Keys returns, and by going through the
    // dictionary itself (its _NewEnum yields the keys).
    EXPECT_THAT(texts(dictionary.call("Keys", {}).as_array()), ElementsAre("Сырой газ", "7", "Доля метана"));
    EXPECT_THAT(texts(dictionary.elements()), ElementsAre("Сырой газ", "7", "Доля метана"));
}

TEST_F(ScriptingDictionary, FailuresCarryTheirText) {
    EXPECT_EQ(message_of([&] {
                  dictionary.call("Add", {Value(7), Value("снова")});
              }),
              "Ошибка COM при обращении к «Add»: этот ключ уже связан с элементом коллекции (0x800A01C9)");
    EXPECT_EQ(message_of([&] { dictionary.call("Remove", {Value("Нет такого ключа")}); }),
              "Ошибка COM при обращении к «Remove»: элемент не найден (0x800A802B)");
    EXPECT_EQ(message_of([&] { dictionary.get("Capacity"); }),
              "Ошибка COM при обращении к «Capacity»: неизвестное имя (0x80020006)");
    // Keys is a method: read as a property, the server finds no such member.
    EXPECT_EQ(message_of([&] { dictionary.get("Keys"); }),
              "Ошибка COM при обращении к «Keys»: у объекта нет такого члена (0x80020003)");
    // Reading a missing key is no failure: the dictionary adds it, empty.
    EXPECT_TRUE(dictionary.call("Item", {Value("Нет такого ключа")}).is_empty());
    EXPECT_EQ(dictionary.get("Count").as_int(), 4);
}

// A folder of files of different sizes, with Cyrillic names among them,
// created in no order of their names.
class ScriptingFileSystem : public testing::Test {
protected:
    void SetUp() override {
        for (const auto& [name, size] : files)
            std::ofstream(dir / name, std::ios::binary) << std::string(static_cast<std::size_t>(size), 'x');
    }

    // The folder's files as the system lists them (FindFirstFileW), with their sizes.
    std::vector<std::pair<std::string, std::int64_t>> listed() const {
        std::vector<std::pair<std::string, std::int64_t>> out;
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW((dir.path() / L"*").c_str(), &found);
        EXPECT_NE(search, INVALID_HANDLE_VALUE);
        if (search == INVALID_HANDLE_VALUE) return out;
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                out.emplace_back(caselift::to_utf8(found.cFileName),
                                 (static_cast<std::int64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return out;
    }

    const std::vector<std::pair<std::string, int>> files = {
        {"сырьё.json", 10}, {"b.txt", 3}, {"Отчёт по потокам.xlsx", 70000}, {"A.csv", 0}, {"ёмкость", 5}};
    caselift::testing::TempDir dir;
    std::string folder_path = caselift::utf8_of(dir.path());
    Object file_system = create_object("Scripting.FileSystemObject");
};

TEST_F(ScriptingFileSystem, AFoldersFilesComeInTheSystemsOrderWithTheirNamesAndSizes) {
    const Object folder = file_system.call("GetFolder", {Value(folder_path)}).as_object();
    const Object folder_files = folder.get_object("Files");
    EXPECT_EQ(folder_files.get("Count").as_int(), static_cast<std::int64_t>(files.size()));

    std::vector<std::pair<std::string, std::int64_t>> read;
    for (const Value& file : folder_files.elements())
        read.emplace_back(file.as_object().get("Name").as_text(), file.as_object().get("Size").as_int());
    EXPECT_EQ(read, listed());
    EXPECT_EQ(read.size(), files.size());
}

TEST_F(ScriptingFileSystem, TextAndIntegerArguments) {
    // GetSpecialFolder(2): the temporary folder, an object of its own.
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
    std::wstring expected = temp;
    if (!expected.empty() && expected.back() == L'\\') expected.pop_back();
    EXPECT_EQ(file_system.call("GetSpecialFolder", {Value(2)}).as_object().get("Path").as_text(),
              caselift::to_utf8(expected));

    const std::string report = file_system.call("BuildPath", {Value(folder_path), Value("сырьё.json")}).as_text();
    EXPECT_EQ(report, folder_path + "\\сырьё.json");
    EXPECT_TRUE(file_system.call("FileExists", {Value(report)}).as_bool());
    EXPECT_FALSE(file_system.call("FileExists", {Value(folder_path + "\\нет.json")}).as_bool());
}

TEST_F(ScriptingFileSystem, AMissingPathFailsWithItsText) {
    EXPECT_EQ(message_of([&] { file_system.call("GetFolder", {Value(folder_path + "\\Нет такой папки")}); }),
              "Ошибка COM при обращении к «GetFolder»: путь не найден (0x800A004C)");
    EXPECT_EQ(message_of([&] { file_system.call("GetFile", {Value(folder_path + "\\нет.json")}); }),
              "Ошибка COM при обращении к «GetFile»: файл не найден (0x800A0035)");
}

}  // namespace

// Reading case description files: what a good file gives is covered by the
// member tests; here, every way a file can be unusable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include "base/win32.hpp"
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include "standin/case_model.hpp"
#include "standin_test.hpp"
#include "xlsx_reader.hpp"

namespace caselift::standin::testing {
namespace {

using nlohmann::json;

// The one good document that the tests below write out or spoil. It has a stream with a
// temperature and fractions, a stream with neither, and a failure of the kind "case", so a test
// can reach material_streams[0], material_streams[1] and failures[0] without building them first.
// Renaming or dropping a field here changes what the rows of the tables test. Each call parses the
// text anew, so a caller may alter its copy freely.
json valid_case() {
    return json::parse(R"({
      "title": "T", "property_package": "PR", "components": ["H2O", "CO2"],
      "material_streams": [
        {"name": "S1", "temperature": 20.0, "mass_fractions": [0.5, 0.5]},
        {"name": "S2", "pressure": 100}
      ],
      "failures": [{"object": "case", "member": "Visible", "message": "m"}]
    })");
}

// Runs `f` on a thread with a stack of `bytes` (Windows gives a program 1 MB).
void on_small_stack(std::size_t bytes, std::function<void()> f) {
#ifdef _WIN32
    // The flag STACK_SIZE_PARAM_IS_A_RESERVATION makes `bytes` the whole reserve. Without it the
    // number is only the initial commit and the reserve stays at least the program's default, so
    // the stack would not be small. The lambda captures nothing, since only such a lambda converts
    // to a plain function pointer; `f` reaches it through the void pointer.
    const HANDLE thread = CreateThread(
        nullptr, bytes,
        [](LPVOID p) -> DWORD {
            (*static_cast<std::function<void()>*>(p))();
            return 0;
        },
        &f, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // A fatal assertion leaves only this helper, not the test that called it: `f` has then not
    // run, and the caller goes on with whatever its variables held before.
    ASSERT_NE(thread, nullptr);
    // The wait keeps `f`, a parameter of this function, alive until the thread is done with it,
    // and lets the caller read what `f` wrote without a lock.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
#else
    // The size has to be in the attributes before pthread_create, as the stack of a running thread
    // cannot be chosen again.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    // The entry function has no handler, so `f` must not let an exception out: it would end the
    // whole test program. The callers keep to this by running open_failure, which turns the
    // exception into text.
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      (*static_cast<std::function<void()>*>(p))();
                      return nullptr;
                  },
                  &f),
              0);
    // Joined before returning for the same reason as the wait above: the thread works on `f` in
    // this frame.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
#endif
}

// `depth` arrays, one inside the other, around a number.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + "0.5" + std::string(depth, ']'); }

// A case whose first stream's fractions are `fractions` (JSON text).
std::string case_with_fractions(const std::string& fractions) {
    // The line break and the indentation inside the raw string are part of the file's text, and
    // one test relies on them. On the second line `"material_streams"` starts in column 16 and the
    // inserted fractions in column 70, so the number in `[1e400]` stands in column 71.
    // Reformatting this literal changes that expected position.
    return R"({"title": "T", "property_package": "PR", "components": ["H2O"],
               "material_streams": [{"name": "S1", "mass_fractions": )" +
           fractions + "}]}";
}

// googletest builds a new fixture for each test, so `dir` is a new directory each time and names
// such as case.json can be used again by several tests.
class CaseFile : public StandinTest {
protected:
    caselift::testing::TempDir dir;

    // Gives the text of the error that opening `path` raises, or "(no failure)" if the case opens.
    // The path goes in as UTF-8, the same form that prefix() puts into the expected message, so
    // both sides of a comparison spell it alike.
    std::string open_failure(const std::filesystem::path& path) {
        return failure_of([&] { (void)open(utf8(path)); });
    }
    // The beginning that the messages for an unusable file share. A test adds only the reason and
    // compares the whole text, so a change of wording in the reader shows up here first.
    std::string prefix(const std::filesystem::path& path) { return "Не удалось открыть кейс «" + utf8(path) + "»: "; }
};

// The rows of the next test each spoil valid_case() in one place. That proves something only if
// the unspoilt document opens, which is checked here.
TEST_F(CaseFile, TheBaseCaseOfTheTablesOpens) {
    const auto path = dir / "case.json";
    write_file(path, valid_case().dump());
    EXPECT_EQ(open(utf8(path)).get_object("Title").get("Value").as_text(), "T");
}

// Each row makes one change to the good document and gives the exact reason expected. Fields are
// named by their path from the root with indices from 0, so a fault in the second stream reads
// material_streams[1].name. A change must leave everything else valid, or the reader may report
// another fault first.
TEST_F(CaseFile, AFieldMissingOrOfTheWrongKindFailsNamingTheFileAndTheField) {
    struct Case {
        const char* label;
        std::function<void(json&)> change;
        const char* problem;
    };
    // The rows also fix what is allowed: "число или null" means that a value may be left unknown,
    // while a null title, package or component is refused. A misspelt name is an error of its own,
    // so a typing mistake in an optional field cannot pass for a field left out.
    const std::vector<Case> cases = {
        {"root not an object",
         [](json& j) {
             // Replaces the root itself and not a field in it, so the message has no field to
             // name.
             j = json::array({1, 2});
         },
         "ожидался объект JSON, получено: массив"},
        {"no title", [](json& j) { j.erase("title"); }, "нет обязательного поля «title»"},
        {"title a number", [](json& j) { j["title"] = 5; }, "поле «title»: ожидался текст, получено: число"},
        {"no property package", [](json& j) { j.erase("property_package"); },
         "нет обязательного поля «property_package»"},
        {"property package null", [](json& j) { j["property_package"] = nullptr; },
         "поле «property_package»: ожидался текст, получено: null"},
        {"no components", [](json& j) { j.erase("components"); }, "нет обязательного поля «components»"},
        {"components a text", [](json& j) { j["components"] = "H2O"; },
         "поле «components»: ожидался массив текстов, получено: текст"},
        {"component not a text", [](json& j) { j["components"][1] = nullptr; },
         "поле «components[1]»: ожидался текст, получено: null"},
        {"no streams", [](json& j) { j.erase("material_streams"); }, "нет обязательного поля «material_streams»"},
        {"streams an object", [](json& j) { j["material_streams"] = json::object(); },
         "поле «material_streams»: ожидался массив, получено: объект"},
        {"stream a text", [](json& j) { j["material_streams"][1] = "S2"; },
         "поле «material_streams[1]»: ожидался объект, получено: текст"},
        {"stream without a name", [](json& j) { j["material_streams"][1].erase("name"); },
         "нет обязательного поля «material_streams[1].name»"},
        {"stream name a number", [](json& j) { j["material_streams"][0]["name"] = 1; },
         "поле «material_streams[0].name»: ожидался текст, получено: число"},
        {"temperature a text", [](json& j) { j["material_streams"][0]["temperature"] = "35"; },
         "поле «material_streams[0].temperature»: ожидалось число или null, получено: текст"},
        {"pressure a boolean", [](json& j) { j["material_streams"][1]["pressure"] = true; },
         "поле «material_streams[1].pressure»: ожидалось число или null, получено: логическое значение"},
        {"mass density an array", [](json& j) { j["material_streams"][1]["mass_density"] = json::array(); },
         "поле «material_streams[1].mass_density»: ожидалось число или null, получено: массив"},
        {"fractions a number", [](json& j) { j["material_streams"][0]["mass_fractions"] = 0.5; },
         "поле «material_streams[0].mass_fractions»: ожидался массив, получено: число"},
        {"fraction an object", [](json& j) { j["material_streams"][0]["mass_fractions"][1] = json::object(); },
         "поле «material_streams[0].mass_fractions[1]»: ожидалось число, null, текст, логическое значение "
         "или массив, получено: объект"},
        {"energy stream a number", [](json& j) { j["energy_streams"] = json::array({1}); },
         "поле «energy_streams[0]»: ожидался текст, получено: число"},
        {"energy stream without a name",
         [](json& j) {
             // The braces matter: the outer pair is the argument list of json::array, the next
             // makes the object and the innermost its key and value. json::array is spelt out
             // because a bare list of pairs that begin with a text would become an object.
             j["energy_streams"] = json::array({{{"heat_flow", 1.0}}});
         },
         "нет обязательного поля «energy_streams[0].name»"},
        {"duty a text",
         [](json& j) {
             j["energy_streams"] = json::array({{{"name", "Q"}, {"heat_flow", "1"}}});
         },
         "поле «energy_streams[0].heat_flow»: ожидалось число или null, получено: текст"},
        {"component field misspelt",
         [](json& j) {
             // A component may be a text or an object with fields of its own. The object is
             // therefore accepted as such, and the complaint is about the key `mw`, not about the
             // kind of the value.
             j["components"][0] = {{"name", "H2O"}, {"mw", 18.0}};
         },
         "неизвестное поле «components[0].mw»"},
        {"operation an object",
         [](json& j) {
             // Unlike components, operations are plain texts only, so here the object itself is
             // the fault and its name is not looked at.
             j["operations"] = json::array({{{"name", "V-100"}}});
         },
         "поле «operations[0]»: ожидался текст, получено: объект"},
        {"solved a number", [](json& j) { j["material_streams"][0]["solved"] = 0; },
         "поле «material_streams[0].solved»: ожидалось логическое значение, получено: число"},
        {"vapour fraction a text", [](json& j) { j["material_streams"][0]["vapour_fraction"] = "1"; },
         "поле «material_streams[0].vapour_fraction»: ожидалось число или null, получено: текст"},
        {"molar fractions a number", [](json& j) { j["material_streams"][1]["molar_fractions"] = 1.0; },
         "поле «material_streams[1].molar_fractions»: ожидался массив, получено: число"},
        {"operations a text", [](json& j) { j["operations"] = "V-100"; },
         "поле «operations»: ожидался массив текстов, получено: текст"},
        {"misspelt top-level field", [](json& j) { j["comment"] = "x"; }, "неизвестное поле «comment»"},
        {"misspelt stream field", [](json& j) { j["material_streams"][0]["temprature"] = 1.0; },
         "неизвестное поле «material_streams[0].temprature»"},
        {"failures an object", [](json& j) { j["failures"] = json::object(); },
         "поле «failures»: ожидался массив, получено: объект"},
        {"failure of an unknown kind", [](json& j) { j["failures"][0]["object"] = "pump"; },
         "поле «failures[0].object»: неизвестный вид объекта «pump»"},
        {"failure without a member", [](json& j) { j["failures"][0].erase("member"); },
         "нет обязательного поля «failures[0].member»"},
        {"failure message a number", [](json& j) { j["failures"][0]["message"] = 3; },
         "поле «failures[0].message»: ожидался текст, получено: число"},
        {"property on a case failure", [](json& j) { j["failures"][0]["property"] = "Temperature"; },
         "поле «failures[0].property» допустимо только для объектов вида «property»"},
        {"unknown property",
         [](json& j) {
             // The whole entry is replaced, since the failure in valid_case() is of the kind
             // "case", where `property` is not allowed at all. Adding only the property would give
             // the message of the row above.
             j["failures"][0] = {
                 {"object", "property"}, {"property", "Temp"}, {"member", "GetValue"}, {"message", "m"}};
         },
         "поле «failures[0].property»: неизвестное свойство «Temp»"},
        {"misspelt failure field", [](json& j) { j["failures"][0]["mesage"] = "m"; },
         "неизвестное поле «failures[0].mesage»"},
    };
    const auto path = dir / "case.json";
    for (const Case& c : cases) {
        // A new copy for each row, so that the changes do not pile up and each message comes from
        // its own change.
        json doc = valid_case();
        c.change(doc);
        write_file(path, doc.dump(2));
        // The row's label is printed on a mismatch; as the check is not fatal, the remaining rows
        // still run.
        EXPECT_EQ(open_failure(path), prefix(path) + c.problem) << c.label;
    }
    // Checked once after all rows: had a single refused file left a case behind, the count would
    // not be zero.
    EXPECT_EQ(sim().open_case_count(), 0u);
}

// Lines and columns count from 1, and the position is that of the character at which the text
// stops being JSON, or the place just after the end if the text is cut short.
TEST_F(CaseFile, BadJsonFailsWithLineAndColumn) {
    struct Case {
        const char* label;
        std::string text;
        const char* problem;
    };
    // The positions can be counted by hand. In the double comma row the third line has two blanks,
    // the key in columns 3 to 14, the colon in 15, the bracket in 17, the 1 in 18 and the commas
    // in 19 and 20; the second comma is the fault. In the ill-formed row the byte D0 in column 12
    // asks for a continuation byte, and the quote in column 13 is none.
    const std::vector<Case> cases = {
        {"empty file", "", "ошибка синтаксиса JSON (строка 1, столбец 1)"},
        {"cut short", "{\"title\": \"T\",\n", "ошибка синтаксиса JSON (строка 2, столбец 1)"},
        {"double comma", "{\n  \"title\": \"T\",\n  \"components\": [1,,2]\n}",
         "ошибка синтаксиса JSON (строка 3, столбец 20)"},
        // Columns count characters: the Cyrillic title takes 9, not 18 bytes.
        {"after Cyrillic", "{\"title\": \"Установка\" ]", "ошибка синтаксиса JSON (строка 1, столбец 23)"},
        {"ill-formed UTF-8", "{\"title\": \"\xD0\"}", "ошибка синтаксиса JSON (строка 1, столбец 13)"},
    };
    const auto path = dir / "case.json";
    for (const Case& c : cases) {
        write_file(path, c.text);
        EXPECT_EQ(open_failure(path), prefix(path) + c.problem) << c.label;
    }
}

TEST_F(CaseFile, NestingDeeperThanTheLimitFailsWithoutExhaustingTheStack) {
    // The case, its stream list and a stream take 3 levels; the rest is left
    // to the fractions, their own array included.
    const std::size_t fraction_levels = kMaxCaseDepth - 3;
    struct Case {
        const char* label;
        std::string text;
        const char* problem;  // nullptr: it opens
    };
    // With a limit of 64 there are 61 levels for the fractions. The first row adds one pair of
    // brackets to 60 nested arrays, which makes 3 + 61 = 64 and opens; the second adds it to 61
    // and reaches 65. The pair on either side of the limit catches an error of one in the count.
    const std::vector<Case> cases = {
        {"fractions nested to the limit", case_with_fractions("[" + nested_arrays(fraction_levels - 1) + "]"), nullptr},
        {"one level more", case_with_fractions("[" + nested_arrays(fraction_levels) + "]"),
         "массивы и объекты вложены глубже 64 уровней"},
        // 100 KB, the size of the file that crashed the reader on a 1 MB stack.
        {"50,000 arrays in the fractions", case_with_fractions(nested_arrays(50'000)),
         "массивы и объекты вложены глубже 64 уровней"},
        {"arrays at the top", std::string(30'000, '['), "массивы и объекты вложены глубже 64 уровней"},
        {"objects as keys' values",
         [] {
             std::string text;
             // These objects are never closed, nor are the arrays of the row before. The message
             // is still the one about depth and not about syntax, so the limit has to act while
             // the text is being read, before its end is seen.
             for (int i = 0; i < 20'000; ++i) text += "{\"a\":";
             return text;
         }(),
         "массивы и объекты вложены глубже 64 уровней"},
    };
    const auto path = dir / "deep.json";
    for (const Case& c : cases) {
        write_file(path, c.text);
        std::string failure;
        // Only the opening runs on the small stack, a quarter of a megabyte. Its result comes back
        // through `failure`, and the comparisons stay on the test's own thread after the helper
        // has joined the other one.
        on_small_stack(256 * 1024, [&] { failure = open_failure(path); });
        // Opening at the limit is checked on the small stack too: the deepest file that is allowed
        // must also fit.
        if (c.problem == nullptr) {
            EXPECT_EQ(failure, "(no failure)") << c.label;
        } else {
            EXPECT_EQ(failure, prefix(path) + c.problem) << c.label;
        }
    }
}

TEST_F(CaseFile, ANumberTooLargeForADoubleNamesWhereItStands) {
    struct Case {
        const char* label;
        std::string text;
        std::string problem;
    };
    // The position is that of the number's first character, the minus sign included: in `{"title":
    // -1e400}` it is column 11. The range is checked before the kind of the field, as a title
    // would not take a number anyway. In the last row the token has 401 digits, of which the
    // leading 1 and 23 zeros are shown before the ellipsis.
    const std::vector<Case> cases = {
        {"1e400", case_with_fractions("[1e400]"), "число «1e400» вне допустимого диапазона (строка 2, столбец 71)"},
        {"negative", "{\"title\": -1e400}", "число «-1e400» вне допустимого диапазона (строка 1, столбец 11)"},
        // The whole token is never echoed: 400 digits are cut to 24 characters.
        {"400 digits", "{\n\"title\": 1" + std::string(400, '0') + "}",
         "число «1" + std::string(23, '0') + "…» вне допустимого диапазона (строка 2, столбец 10)"},
    };
    const auto path = dir / "huge.json";
    for (const Case& c : cases) {
        write_file(path, c.text);
        const std::string failure = open_failure(path);
        EXPECT_EQ(failure, prefix(path) + c.problem) << c.label;
        // "overflow" is a word from the JSON library's own message for such numbers. It must not
        // show through in the text that the user reads.
        EXPECT_EQ(failure.find("overflow"), std::string::npos) << failure;
    }
}

// The expected values are literals of the compiler, and EXPECT_EQ compares without a tolerance. A
// reader that is off by one unit in the last place fails here, even where the difference would not
// matter to a report.
TEST_F(CaseFile, NumbersReadAsTheNearestDouble) {
    struct Case {
        const char* text;
        double value;
    };
    // 0.1 and 0.30000000000000004 need correct rounding, 1e-320 and 4.94e-324 lie in the subnormal
    // range, and 1.797e308 is the largest finite double. The 23-digit whole number is about
    // 1.2e22, past the 1.8e19 that 64 bits hold, so it has to be read as a double and not as an
    // integer.
    const std::vector<Case> cases = {
        {"0.1", 0.1},
        {"2.675", 2.675},
        {"0.30000000000000004", 0.30000000000000004},
        {"0.12345678901234567890123", 0.12345678901234567890123},
        {"-7.5E+2", -750.0},
        {"1e-320", 1e-320},  // below the smallest normal double
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"1e-400", 0.0},  // too small for any double: zero, not a failure
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"12345678901234567890123", 12345678901234567890123.0},  // a whole number past 64 bits
        {"3", 3.0},
    };
    const auto path = dir / "numbers.json";
    for (const Case& c : cases) {
        // Every row carries -0.0 as a second fraction. The case has only one component, so the row
        // also relies on the reader not comparing the two counts.
        write_file(path, case_with_fractions(std::string("[") + c.text + ", -0.0]"));
        const Value fractions = stream(open(utf8(path)), "S1").get("ComponentMassFractionValue");
        EXPECT_EQ(fractions.number_at(0), c.value) << c.text;
        // Needs signbit, since -0.0 == 0.0 is true and a lost sign would pass an equality check.
        EXPECT_TRUE(std::signbit(fractions.number_at(1))) << c.text;
    }
}

TEST_F(CaseFile, ACaseFileLargerThanTheLimitIsRefusedUnread) {
    const auto path = dir / "large.json";
    // The file has to exist first, as resize_file changes a file but does not create one.
    write_file(path, "");
    // One byte over the limit. The added bytes read as zeros, which are not JSON, so a reader that
    // looked at the content before the size would report a syntax error instead.
    std::filesystem::resize_file(path, kMaxCaseFileBytes + 1);  // sparse: costs no disk
    EXPECT_EQ(open_failure(path), prefix(path) + "файл больше 64 МиБ — это не описание кейса");
}

#ifndef _WIN32
TEST_F(CaseFile, APipeOrADeviceIsRefusedWithoutBeingRead) {
    // A FIFO without a writer would block the reader for ever, /dev/zero
    // would fill memory.
    const auto fifo = dir / "case.fifo";
    // Fatal, since without the FIFO the next check would meet a missing file and say nothing about
    // pipes.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const char* problem = "это не обычный файл (канал, устройство или сокет)";
    EXPECT_EQ(open_failure(fifo), prefix(fifo) + problem);
    EXPECT_EQ(open_failure("/dev/zero"), "Не удалось открыть кейс «/dev/zero»: " + std::string(problem));
    // A link to a case file is as good as the file.
    std::filesystem::create_symlink(fixture("gas_plant.json"), dir / "link.json");
    // The kind of file is judged at the end of the link, not at the link itself.
    EXPECT_EQ(open(utf8(dir / "link.json")).get_object("Title").get("Value").as_text(),
              "Газоперерабатывающая установка");
}
#endif

// The three reasons are kept apart: a path with nothing there, a path to a directory, and a path
// that is empty, which is reported with empty quotes around the name.
TEST_F(CaseFile, AMissingFileOrADirectoryFailsNamingIt) {
    const auto missing = dir / "нет такого кейса.json";
    EXPECT_EQ(open_failure(missing), prefix(missing) + "файл не найден");
    EXPECT_EQ(open_failure(dir.path()), prefix(dir.path()) + "это каталог, а не файл");
    EXPECT_EQ(open_failure(""), "Не удалось открыть кейс «»: файл не найден");
}

#ifndef _WIN32
// A file that is there but cannot be reached is not called missing: the
// reason is named, the folder or the part of the path it lies in.
TEST_F(CaseFile, AFileThatCannotBeReachedFailsWithTheReason) {
    namespace fs = std::filesystem;
    const auto file = dir / "кейс.json";
    write_file(file, valid_case().dump());

    // A relative target is looked up in the link's own directory, so this link leads to itself and
    // following it never ends.
    fs::create_symlink("круг.json", dir / "круг.json");
    EXPECT_EQ(open_failure(dir / "круг.json"),
              prefix(dir / "круг.json") + "Символические ссылки ведут по кругу: «" + utf8(dir / "круг.json") + "»");
    // Uses the regular file as if it were a folder. The message names the file in the middle of
    // the path and not the last part.
    EXPECT_EQ(open_failure(file / "вложенный.json"),
              prefix(file / "вложенный.json") + "Часть пути — не папка, а файл: «" + utf8(file) + "»");

    // A path the system takes relative to the current folder but not once
    // made absolute, as the simulator is given it.
    const std::string part(200, 'd');
    std::string relative;
    // The tree is built from open folders with mkdirat and openat, one short name at a time,
    // because the full path of the lower levels is longer than a system call accepts.
    const int top = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    int at = top;
    // Each level adds 200 letters and a slash, so 21 levels come to 4221 bytes, already past 4095
    // before the folder in front and the file name are added. A single name of 200 bytes stays
    // below the usual limit of 255.
    for (int i = 0; i < 21; ++i) {
        ASSERT_EQ(::mkdirat(at, part.c_str(), 0755), 0);
        const int next = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY);
        // The descriptor of the level above is closed as soon as the next is open. `top` is left
        // out, as it is closed once after the loop.
        if (at != top) ::close(at);
        at = next;
        relative += part + "/";
    }
    const int case_fd = ::openat(at, "кейс.json", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(case_fd, 0);
    ::close(case_fd);
    ::close(at);
    ::close(top);
    const fs::path deep = dir.path() / (relative + "кейс.json");
    // The length is in bytes, which native() gives on these systems; the four Cyrillic letters of
    // the file name count as eight. The limit is 4095 because the system's 4096 include the
    // terminating null.
    EXPECT_EQ(open_failure(deep), prefix(deep) + "Путь длиннее, чем допускает система: " +
                                      std::to_string(deep.native().size()) + " байт при пределе 4095");
    // remove_all goes by whole paths, which are too long here.
    EXPECT_EQ(std::system(("rm -rf '" + (dir.path() / part).string() + "'").c_str()), 0);

    // A folder the user may not enter: tried as nobody when this is the
    // superuser, who may enter any.
    const auto closed = dir / "закрытая";
    fs::create_directory(closed);
    // Written before the folder is closed to the user, since afterwards an ordinary user could not
    // create a file in it.
    write_file(closed / "кейс.json", valid_case().dump());
    // 0600 leaves out the execute bit, which on a folder is the right to pass through it. The file
    // exists, but its path cannot be followed.
    ASSERT_EQ(::chmod(closed.c_str(), 0600), 0);
    // Another user must be able to enter the outer folder. Otherwise the child below would be
    // stopped there, and the message would name the wrong folder.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    std::string failure;
    if (::geteuid() != 0) {
        failure = open_failure(closed / "кейс.json");
    } else {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        // The user is changed in a child process, because a process that has given up being
        // superuser this way cannot take it back, and the later tests would run as nobody.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_fds[0]);
            // The group goes first, since after setuid the process no longer has the right to
            // change it. If either step fails, the text "<no user>" reaches the parent and the
            // comparison fails there, instead of the test passing as superuser.
            const std::string text = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? open_failure(closed / "кейс.json")
                                                                                  : std::string("<no user>");
            (void)!::write(pipe_fds[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        char buffer[4096];
        // read gives 0 only when no write end is left open. The parent has closed its own above
        // and the child's goes with its exit, so the loop ends. Reading comes before waitpid, so
        // the child can never be stuck on a full pipe.
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            failure.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe_fds[0]);
        ::waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(failure, prefix(closed / "кейс.json") + "Нет доступа к папке «" + utf8(closed) + "»");
    ::chmod(closed.c_str(), 0755);
}
#endif

// Opening must be all or nothing: a case opened earlier stays open and stays the active one.
TEST_F(CaseFile, AFailedOpenLeavesNothingOpenAndTheSimulatorUsable) {
    const auto bad = dir / "bad.json";
    write_file(bad, "{");
    const Object first = open_fixture("gas_plant.json");
    (void)open_failure(bad);
    // One is the gas plant; the broken file adds nothing to the count.
    EXPECT_EQ(sim().open_case_count(), 1u);
    // The failed file did not become the active case.
    EXPECT_EQ(app().get_object("ActiveDocument").get_object("Title").get("Value").as_text(),
              "Газоперерабатывающая установка");
}

TEST_F(CaseFile, AnyFileNameAndCyrillicPathsOpen) {
    const auto folder = dir / "Установка №1";
    std::filesystem::create_directory(folder);
    // The u8 literal makes path read the name as UTF-8 whatever the system's own narrow encoding
    // is. The extension is not .json although the content is, so the name plays no part in how the
    // file is read.
    const auto path = folder / std::filesystem::path(u8"Кейс осушки.hsc");
    std::filesystem::copy_file(fixture("gas_plant.json"), path);
    const Object c = open(utf8(path));
    EXPECT_EQ(c.get_object("Title").get("Value").as_text(), "Газоперерабатывающая установка");
    EXPECT_EQ(open_failure(folder / std::filesystem::path(u8"Кейс.hsc")),
              prefix(folder / std::filesystem::path(u8"Кейс.hsc")) + "файл не найден");
}

// The simulator only reads and keeps these settings. It gives them out with a serial number, by
// which a server can tell that a newly opened case has replaced them.
TEST_F(CaseFile, ServerFaultsAreKeptForTheHostingServer) {
    const auto path = dir / "case.json";
    json doc = valid_case();
    // Serial 0 stands for no case opened yet, which is why the first opened case must give more
    // than 0.
    EXPECT_EQ(sim().server_faults().first, 0u);
    doc["server_faults"] = {{"busy_after_calls", 3}, {"busy_seconds", 2.5}, {"slow_ms", 1}, {"exit_after_calls", 40}};
    write_file(path, doc.dump());
    (void)open(utf8(path));
    const auto [first_serial, faults] = sim().server_faults();
    EXPECT_GT(first_serial, 0u);
    EXPECT_EQ(faults.busy_after_calls, 3u);
    EXPECT_EQ(faults.busy_seconds, 2.5);
    EXPECT_EQ(faults.slow_ms, 1.0);
    EXPECT_EQ(faults.exit_after_calls, std::optional<std::uint64_t>(40));

    // The most recently opened case decides; without the field, nothing happens.
    write_file(path, valid_case().dump());
    (void)open(utf8(path));
    const auto [second_serial, none] = sim().server_faults();
    // The serial grows by one even for a case without the field. Otherwise a server that looks
    // only at the serial would go on with the faults of the previous case.
    EXPECT_EQ(second_serial, first_serial + 1);
    EXPECT_EQ(none.busy_seconds, 0.0);
    // An optional, so that having no exit at all differs from an exit after a count of calls.
    EXPECT_EQ(none.exit_after_calls, std::nullopt);

    struct Bad {
        json value;
        const char* problem;
    };
    const std::vector<Bad> bad = {
        {json::array(), "поле «server_faults»: ожидался объект, получено: массив"},
        {{{"busy_seconds", -1}}, "поле «server_faults.busy_seconds»: ожидалось число от 0 до 1e9"},
        {{{"slow_ms", "5"}}, "поле «server_faults.slow_ms»: ожидалось число или null, получено: текст"},
        {{{"exit_after", 5}}, "неизвестное поле «server_faults.exit_after»"},
    };
    for (const Bad& b : bad) {
        // Only this field changes from row to row; the rest of `doc` stays valid, so the message
        // can come from nowhere else.
        doc["server_faults"] = b.value;
        write_file(path, doc.dump());
        EXPECT_EQ(open_failure(path), prefix(path) + b.problem) << b.value.dump();
    }
}

}  // namespace
}  // namespace caselift::standin::testing

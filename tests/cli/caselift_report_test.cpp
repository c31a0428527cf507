// caselift-report run as a separate process against the stand-in simulator:
// where the workbooks go, what it prints and its exit status.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "xlsx_reader.hpp"

#ifndef CASELIFT_REPORT_EXE
#error "CASELIFT_REPORT_EXE must name the caselift-report executable"
#endif

namespace {

using caselift::testing::TempDir;
using caselift::testing::XlsxDump;
using nlohmann::json;
namespace fs = std::filesystem;

std::string utf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class CaseliftReport : public ::testing::Test {
protected:
    // Writes a one-stream case titled `title` at `relative` under the test folder.
    fs::path write_case(const std::string& relative, const std::string& title, json failures = json::array()) {
        const fs::path path = dir / relative;
        fs::create_directories(path.parent_path());
        const json description = {{"title", title},
                                  {"property_package", "Peng-Robinson"},
                                  {"components", {"Methane", "Ethane"}},
                                  {"material_streams",
                                   {{{"name", "Газ"},
                                     {"mass_flow", 1000.0},
                                     {"molar_flow", 60.0},
                                     {"actual_volume_flow", 20.0},
                                     {"temperature", 25.0},
                                     {"pressure", 101.325},
                                     {"mass_density", 50.0},
                                     {"mass_fractions", {0.9, 0.1}}}}},
                                  {"energy_streams", json::array()},
                                  {"operations", json::array()},
                                  {"failures", std::move(failures)}};
        std::ofstream(path) << description.dump();
        return path;
    }

    // Runs caselift-report with `args` from the test folder.
    Outcome run(const std::vector<std::string>& args) {
        std::string command = "cd " + quote(utf8(dir.path())) + " && " + quote(CASELIFT_REPORT_EXE);
        for (const auto& a : args) command += " " + quote(a);
        const fs::path out = dir / ".stdout", err = dir / ".stderr";
        command += " >" + quote(utf8(out)) + " 2>" + quote(utf8(err));
        const int raw = std::system(command.c_str());
        Outcome result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = read_file(out);
        result.err = read_file(err);
        fs::remove(out);
        fs::remove(err);
        return result;
    }

    std::vector<std::string> workbooks_written() const {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (e.path().extension() == ".xlsx") found.push_back(utf8(fs::relative(e.path(), dir.path())));
        std::sort(found.begin(), found.end());
        return found;
    }

    TempDir dir;
};

TEST_F(CaseliftReport, OneCaseIntoTheNamedWorkbook) {
    write_case("plant.json", "Установка");
    const Outcome r = run({"plant.json", "-o", "книга.xlsx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The case's path, then its title labelled as a title (not as a file).
    EXPECT_TRUE(contains(r.out, "Кейс: plant.json\nНазвание кейса: Установка\n"
                                "Термодинамический пакет: Peng-Robinson\n"
                                "Количество компонентов: 2\nКоличество материальных потоков: 1\n"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "Файл:")) << r.out;
    EXPECT_TRUE(contains(r.out, "Книга записана: " + utf8(dir / "книга.xlsx"))) << r.out;
    EXPECT_EQ(workbooks_written(), std::vector<std::string>{"книга.xlsx"});
}

TEST_F(CaseliftReport, SeveralCasesIntoACreatedDirectory) {
    write_case("a/первый.json", "Первый");
    write_case("b/второй.hsc", "Второй");
    const Outcome r = run({"a/первый.json", "b/второй.hsc", "-d", "отчеты/2024"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(workbooks_written(), (std::vector<std::string>{"отчеты/2024/второй.xlsx", "отчеты/2024/первый.xlsx"}));
    EXPECT_TRUE(contains(r.out, "Название кейса: Первый")) << r.out;
    EXPECT_TRUE(contains(r.out, "Название кейса: Второй")) << r.out;
}

TEST_F(CaseliftReport, WithoutOutputTheWorkbookGoesBesideTheCase) {
    write_case("Кейсы/установка подготовки.json", "Установка");
    const Outcome r = run({"Кейсы/установка подготовки.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(workbooks_written(), std::vector<std::string>{"Кейсы/установка подготовки.xlsx"});
}

TEST_F(CaseliftReport, PressureUnitNamesRowSix) {
    write_case("plant.json", "Установка");
    struct Case {
        std::vector<std::string> option;
        std::string label;
        double value;
    };
    for (const Case& c :
         {Case{{"-p", "bar"}, "Давление, bar", 1.01}, Case{{"--pressure-unit=kg/cm2"}, "Давление, kg/cm2", 1.03},
          Case{{}, "Давление, kPa", 101.33}}) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"plant.json"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const XlsxDump book(dir / "plant.xlsx");
        EXPECT_EQ(book.value(6, 1), c.label);
        EXPECT_DOUBLE_EQ(book.value(6, 2).get<double>(), c.value);
    }
}

// Usage errors: status 2, the reason and the usage line on stderr, and no
// case is opened, so no workbook appears.
TEST_F(CaseliftReport, UsageErrors) {
    write_case("a.json", "A");
    write_case("b.json", "B");
    write_case("other/a.json", "A2");
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"a.json", "-p", "psi"}, "kPa, bar, kg/cm2, kg/cm2_g"},
        {{"a.json", "-p", "KPA"}, "kPa, bar, kg/cm2, kg/cm2_g"},
        {{}, "не указан ни один кейс"},
        {{"a.json", "b.json", "-o", "x.xlsx"}, "-o"},
        {{"a.json", "-o", "x.xlsx", "-d", "out"}, "-o и -d"},
        {{"Active"}, "для активного кейса"},
        {{"a.json", "--bogus"}, "«--bogus»"},
        {{"a.json", "-x"}, "«-x»"},
        {{"a.json", "-o"}, "«-o»"},
        {{"a.json", "other/a.json", "-d", "out"}, "одну и ту же книгу"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, c.reason)) << r.err;
        EXPECT_TRUE(contains(r.err, "Использование: caselift-report КЕЙС...")) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(workbooks_written(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// A workbook never replaces a case of the run, whatever the spelling of the
// paths; the run is refused before any case is opened or anything written.
TEST_F(CaseliftReport, RefusesAWorkbookThatIsTheFileOfACase) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string workbook;  // named in the message
        std::string case_path;
    };
    const std::vector<Case> cases = {
        {"a case file named .xlsx, workbook beside it", {"plant.xlsx"}, "plant.xlsx", "plant.xlsx"},
        {"-o naming the case", {"plant.json", "-o", "plant.json"}, "plant.json", "plant.json"},
        {"-o spelling the case otherwise", {"plant.json", "-o", "sub/../plant.json"}, "plant.json", "plant.json"},
        {"-o a link to the case", {"plant.json", "-o", "link.xlsx"}, "link.xlsx", "plant.json"},
        {"-d where a case file has the workbook's name",
         {"sub/plant.xlsx", "-d", "sub"},
         "sub/plant.xlsx",
         "sub/plant.xlsx"},
        // one.json's workbook one.xlsx is a hard link to two.json, another case of the run
        {"another case of the run", {"good.json", "one.json", "two.json"}, "one.xlsx", "two.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir.path());
        fs::create_directories(dir / "sub");
        const std::string original = read_file(write_case("plant.json", "Установка"));
        fs::copy_file(dir / "plant.json", dir / "plant.xlsx");
        fs::copy_file(dir / "plant.json", dir / "sub" / "plant.xlsx");
        fs::create_symlink(dir / "plant.json", dir / "link.xlsx");
        write_case("good.json", "Хороший");
        write_case("one.json", "Один");
        write_case("two.json", "Два");
        fs::create_hard_link(dir / "two.json", dir / "one.xlsx");

        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, "книга «" + utf8(dir / c.workbook) + "» — это файл кейса «" + c.case_path +
                                        "»; кейс не будет перезаписан"))
            << r.err;
        EXPECT_EQ(r.out, "");
        for (const char* name : {"plant.json", "plant.xlsx", "sub/plant.xlsx"})
            EXPECT_EQ(read_file(dir / name), original) << name;
        EXPECT_FALSE(fs::exists(dir / "good.xlsx"));
    }
}

// A case that cannot be opened and one whose export fails do not stop the
// others; the status tells that something failed.
TEST_F(CaseliftReport, FailingCasesAmongGoodOnes) {
    write_case("good1.json", "Первый");
    write_case("broken.json", "Сломанный",
               json::array({{{"object", "material_stream"}, {"member", "MassFlow"}, {"message", "нет расхода"}}}));
    write_case("good2.json", "Второй");
    const Outcome r = run({"good1.json", "missing.json", "broken.json", "good2.json", "-d", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(workbooks_written(), (std::vector<std::string>{"out/good1.xlsx", "out/good2.xlsx"}));
    EXPECT_TRUE(
        contains(r.err, "«missing.json»: Не удалось подключиться к файлу HYSYS: Ошибка при подключении к HYSYS: "))
        << r.err;
    EXPECT_TRUE(contains(r.err, "«broken.json»: Не удалось создать отчет: Ошибка при экспорте в Excel: нет расхода"))
        << r.err;
    EXPECT_TRUE(contains(r.out, "Название кейса: Сломанный")) << r.out;  // it connected before the export failed
    EXPECT_TRUE(contains(r.err, "Ошибка при обработке кейса «missing.json»")) << r.err;
    EXPECT_TRUE(contains(r.out, "Книга записана: " + utf8(dir / "out" / "good2.xlsx"))) << r.out;
}

// Texts from the case file and its name reach the console with their control
// characters visible: nothing acts on the terminal or forges a line.
TEST_F(CaseliftReport, ControlCharactersInCaseTextsAreShownVisibly) {
    const fs::path good = write_case("x\x1B[2J.json", "Газ\x1B]0;owned\x07");
    json description = json::parse(read_file(good));
    description["property_package"] = "PR\nКнига записана: поддельная";
    std::ofstream(good) << description.dump();
    write_case("bad\r.json", "Сбой",
               json::array({{{"object", "material_stream"},
                             {"member", "MassFlow"},
                             {"message", "нет\n\xC2\x9B"
                                         "расхода"}}}));

    const Outcome r = run({"x\x1B[2J.json", "bad\r.json", "-d", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Кейс: x\\x1B[2J.json\nНазвание кейса: Газ\\x1B]0;owned\\x07\n"
                                "Термодинамический пакет: PR\\x0AКнига записана: поддельная\n"))
        << r.out;
    EXPECT_TRUE(contains(r.err, "«bad\\x0D.json»: Не удалось создать отчет: Ошибка при экспорте в Excel: "
                                "нет\\x0A\\x9Bрасхода\n"))
        << r.err;
    for (const std::string& text : {r.out, r.err}) {
        EXPECT_EQ(text.find('\x1B'), std::string::npos);
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos);
    }
    // Only the real line starts with it.
    EXPECT_EQ(r.out.find("\nКнига записана: поддельная"), std::string::npos) << r.out;
}

// Ctrl+C or SIGTERM while a workbook is being saved: the program ends by the
// signal, its temporary file is gone and the older workbook is as it was.
TEST_F(CaseliftReport, AnInterruptedSaveLeavesNoTemporaryFile) {
    json streams = json::array();
    json components = json::array();
    for (int k = 0; k < 150; ++k) components.push_back("Компонент " + std::to_string(k));
    for (int i = 0; i < 400; ++i) {
        json fractions = json::array();
        for (int k = 0; k < 150; ++k) fractions.push_back(1.0 / (k + i + 3));
        streams.push_back({{"name", "Поток " + std::to_string(i)},
                           {"mass_flow", 1000.0 + i},
                           {"molar_flow", 60.0},
                           {"actual_volume_flow", 20.0},
                           {"temperature", 25.0},
                           {"pressure", 101.325},
                           {"mass_density", 50.0},
                           {"mass_fractions", fractions}});
    }
    std::ofstream(dir / "большой.json") << json{
        {"title", "Большой"},
        {"property_package", "Peng-Robinson"},
        {"components", components},
        {"material_streams", streams}}.dump();
    const fs::path book = dir / "книга.xlsx";
    std::ofstream(book) << "прежняя книга";

    bool interrupted = false;
    for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
        for (const int signal_number : {SIGTERM, SIGINT}) {
            const pid_t child = fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr)
                    _exit(3);
                execl(CASELIFT_REPORT_EXE, CASELIFT_REPORT_EXE, utf8(dir / "большой.json").c_str(), "-o",
                      utf8(book).c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            // Wait for the temporary file to appear, then interrupt.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            bool seen = false;
            while (!seen && std::chrono::steady_clock::now() < deadline) {
                for (const auto& e : fs::directory_iterator(dir.path()))
                    if (e.path().extension() == ".tmp") seen = true;
                if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            kill(child, signal_number);
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFSIGNALED(status)) continue;  // it finished first: try again
            interrupted = true;
            EXPECT_EQ(WTERMSIG(status), signal_number);
            EXPECT_EQ(read_file(book), "прежняя книга");
            for (const auto& e : fs::directory_iterator(dir.path()))
                EXPECT_NE(e.path().extension(), ".tmp") << utf8(e.path());
        }
    }
    EXPECT_TRUE(interrupted) << "no run was caught during its save";
}

// Under a file size limit (ulimit -f), with the signal such a write raises at
// its default (as a shell leaves it), each program that saves ends with the
// usual message and status, the older workbook as it was and no temporary
// file: the signal would end it without a word and leave its temporary file.
TEST_F(CaseliftReport, AFileSizeLimitEndsInTheUsualMessageNotTheSignal) {
    json streams = json::array();
    for (int i = 0; i < 200; ++i)
        streams.push_back({{"name", "Поток " + std::to_string(i)},
                           {"mass_flow", 1000.0 + i},
                           {"molar_flow", 60.5},
                           {"actual_volume_flow", 20.25},
                           {"temperature", 25.0},
                           {"pressure", 101.325},
                           {"mass_density", 50.0},
                           {"mass_fractions", {0.25, 0.5, 0.25}}});
    std::ofstream(dir / "кейс.json") << json{
        {"title", "Большой"},
        {"property_package", "Peng-Robinson"},
        {"components", {"Methane", "Ethane", "Propane"}},
        {"material_streams", streams}}.dump();
    struct Program {
        const char* exe;
        std::vector<std::string> args;
    };
    for (const Program& p : {Program{CASELIFT_REPORT_EXE, {"кейс.json", "-o", "книга.xlsx"}},
                             Program{EXAMPLES_USAGE_EXE, {"книга.xlsx", "кейс.json"}}}) {
        SCOPED_TRACE(p.exe);
        std::ofstream(dir / "книга.xlsx") << "прежняя книга";
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            const int err = open(utf8(dir / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int out = open("/dev/null", O_WRONLY);
            if (err < 0 || out < 0 || dup2(err, 2) < 0 || dup2(out, 1) < 0 || chdir(dir.path().c_str()) != 0) _exit(3);
            signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{16 * 1024, 16 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::vector<char*> argv{const_cast<char*>(p.exe)};
            for (const auto& a : p.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(p.exe, argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const std::string err = read_file(dir / ".stderr");
        fs::remove(dir / ".stderr");
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_TRUE(contains(err, "Превышен допустимый размер файла")) << err;
        EXPECT_EQ(read_file(dir / "книга.xlsx"), "прежняя книга");
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_NE(e.path().extension(), ".tmp") << utf8(e.path());
    }
}

TEST_F(CaseliftReport, HelpDescribesEveryOption) {
    for (const char* flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        const Outcome r = run({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        for (const char* part : {"Использование: caselift-report", "-o, --output", "-d, --directory",
                                 "-p, --pressure-unit", "kg/cm2_g", "active", "Код завершения"})
            EXPECT_TRUE(contains(r.out, part)) << part;
        // One word for a simulation case, the window's «кейс».
        EXPECT_FALSE(contains(r.out, "случа")) << r.out;
        EXPECT_TRUE(contains(r.out, "Использование: caselift-report КЕЙС...")) << r.out;
    }
}

}  // namespace

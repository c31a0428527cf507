// caselift-report run as a separate process against the stand-in simulator:
// where the workbooks go, what it prints and its exit status. Also the
// shipped report-builder example, examples_usage, where it must behave alike.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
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
#ifndef EXAMPLES_USAGE_EXE
#error "EXAMPLES_USAGE_EXE must name the examples_usage executable"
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

// A case of the streams given as {name, mass flow}, each with the same other
// properties and `fractions` (by default an even split over `components`).
json plant(const std::string& title, const std::vector<std::pair<std::string, double>>& streams,
           const std::vector<std::string>& components = {"Methane", "Ethane"}, json failures = json::array(),
           std::vector<double> fractions = {}) {
    if (fractions.empty()) fractions.assign(components.size(), 1.0 / static_cast<double>(components.size()));
    json list = json::array();
    for (const auto& [name, mass_flow] : streams)
        list.push_back({{"name", name},
                        {"mass_flow", mass_flow},
                        {"molar_flow", 60.0},
                        {"actual_volume_flow", 20.0},
                        {"temperature", 25.0},
                        {"pressure", 101.325},
                        {"mass_density", 50.0},
                        {"mass_fractions", fractions}});
    return {{"title", title},
            {"property_package", "Peng-Robinson"},
            {"components", components},
            {"material_streams", list},
            {"failures", std::move(failures)}};
}

class CaseliftReport : public ::testing::Test {
protected:
    // Writes `description` at `relative` under the test folder.
    fs::path write(const std::string& relative, const json& description) {
        const fs::path path = dir / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << description.dump();
        return path;
    }

    // Writes a one-stream case titled `title` at `relative` under the test folder.
    fs::path write_case(const std::string& relative, const std::string& title, json failures = json::array()) {
        return write(relative, plant(title, {{"Газ", 1000.0}}, {"Methane", "Ethane"}, std::move(failures), {0.9, 0.1}));
    }

    // Runs caselift-report with `args` from the test folder, with
    // `environment` ("NAME=value ...") added to its environment.
    Outcome run(const std::vector<std::string>& args, const std::string& environment = "") {
        return run_program(CASELIFT_REPORT_EXE, args, environment);
    }

    Outcome run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::string& environment = "") {
        std::string command = "cd " + quote(utf8(dir.path())) + " && " + environment + " " + quote(program);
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

// Two workbooks of a run that would be one file, however their paths meet
// (a folder reached through a link, a link standing for the workbook), are
// refused before anything is opened or written: the second would replace
// the first.
TEST_F(CaseliftReport, RefusesTwoWorkbooksThatWouldBeOneFile) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
    };
    // "через" is a link to the folder "кейсы"; кейсы/y.xlsx is a link to x.xlsx.
    const std::vector<Case> cases = {
        {"beside each case, one folder reached through a link", {"кейсы/x.json", "через/x.hsc"}},
        {"beside each case, a link standing for the other's workbook", {"кейсы/x.json", "кейсы/y.json"}},
        {"-d through a link, a link standing for the other's workbook", {"x.json", "y.json", "-d", "через"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir.path());
        for (const char* name : {"кейсы/x.json", "кейсы/x.hsc", "кейсы/y.json", "x.json", "y.json"})
            write_case(name, name);
        fs::create_directory_symlink("кейсы", dir / "через");
        fs::create_symlink("x.xlsx", dir / "кейсы" / "y.xlsx");

        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, "записали бы одну и ту же книгу")) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir / "кейсы" / "x.xlsx"));
    }
}

// ".." after a folder reached through a link leads where the system takes
// it, into the folder that holds the one the link names: the case read and
// the workbook written are those a shell would open by the same paths.
TEST_F(CaseliftReport, DotDotAfterALinkedFolderLeadsWhereTheSystemTakesIt) {
    write_case("plant.json", "Не тот кейс");
    write_case("далеко/plant.json", "Установка");
    fs::create_directories(dir / "далеко" / "внутри");
    fs::create_directory_symlink(dir / "далеко" / "внутри", dir / "близко");
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string written;  // where the workbook lands
        std::string shown;    // the path printed for it
    };
    const std::vector<Case> cases = {
        {"beside the case", {"близко/../plant.json"}, "далеко/plant.xlsx", "близко/../plant.xlsx"},
        {"-o", {"близко/../plant.json", "-o", "близко/../книга.xlsx"}, "далеко/книга.xlsx", "близко/../книга.xlsx"},
        {"-d",
         {"близко/../plant.json", "-d", "близко/../отчеты"},
         "далеко/отчеты/plant.xlsx",
         "близко/../отчеты/plant.xlsx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "Название кейса: Установка\n")) << r.out;
        EXPECT_TRUE(contains(r.out, "Книга записана: " + utf8(dir / c.shown) + "\n")) << r.out;
        EXPECT_EQ(workbooks_written(), std::vector<std::string>{c.written});
        fs::remove(dir / c.written);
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
            // Wait for the temporary file to appear, then interrupt. Where it
            // has no name while written, the program holds it open as a file
            // of the folder without a name.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            const fs::path open_files = fs::path("/proc") / std::to_string(child) / "fd";
            const std::string unnamed = dir.path().string() + "/#";
            bool seen = false;
            while (!seen && std::chrono::steady_clock::now() < deadline) {
                for (const auto& e : fs::directory_iterator(dir.path()))
                    if (e.path().extension() == ".tmp") seen = true;
                std::error_code ec;
                for (fs::directory_iterator it(open_files, ec), end; !seen && !ec && it != end; it.increment(ec))
                    if (fs::read_symlink(it->path(), ec).string().starts_with(unnamed)) seen = true;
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

// What a terminal `width` columns wide shows of `bytes`: carriage returns
// and line feeds acted on, a character past the last column wrapped onto the
// next row. Rows without their trailing blanks; blank rows at the end dropped.
std::vector<std::string> screen_of(const std::string& bytes, std::size_t width) {
    std::vector<std::vector<std::string>> rows(1);
    std::size_t row = 0, col = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t length = 1;
        while (i + length < bytes.size() && (static_cast<unsigned char>(bytes[i + length]) & 0xC0) == 0x80) ++length;
        const std::string character = bytes.substr(i, length);
        i += length;
        if (character == "\r") {
            col = 0;
            continue;
        }
        if (character == "\n" || col == width) {
            rows.resize(++row + 1);
            col = 0;
            if (character == "\n") continue;
        }
        if (rows[row].size() <= col) rows[row].resize(col + 1, " ");
        rows[row][col++] = character;
    }
    std::vector<std::string> shown;
    for (const auto& cells : rows) {
        std::string text;
        for (const auto& c : cells) text += c;
        shown.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    while (!shown.empty() && shown.back().empty()) shown.pop_back();
    return shown;
}

std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Standard error on a terminal (a pseudo-terminal `columns` wide), standard
// output into a file: what each received.
struct TerminalOutcome {
    int status = -1;
    std::string out;
    std::string terminal;
};

TerminalOutcome run_on_terminal(const fs::path& dir, const std::vector<std::string>& args, unsigned short columns) {
    TerminalOutcome result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return result;
    }
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ioctl(master, TIOCSWINSZ, &size);
    const std::string terminal = ptsname(master);
    const std::string out = utf8(dir / ".stdout");
    std::vector<std::string> argv_text = {CASELIFT_REPORT_EXE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int tty = open(terminal.c_str(), O_RDWR);
        const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        if (tty < 0 || file < 0 || null < 0 || dup2(null, 0) < 0 || dup2(file, 1) < 0 || dup2(tty, 2) < 0 ||
            chdir(utf8(dir).c_str()) != 0)
            _exit(126);
        close(master);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Read until the program's end closes the terminal's other side.
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        result.terminal.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out);
    fs::remove(out);
    return result;
}

// On a terminal each case has one line of progress, rewritten in place and
// never wider than the terminal, and wiped when the case ends: the screen
// ends as it would without it, and standard output is the same. Redirected,
// standard error carries no progress at all.
TEST_F(CaseliftReport, ProgressLineOnlyOnATerminalAndWipedWhenACaseEnds) {
    write_case("good.json", "Хороший");
    write_case("broken.json", "Сломанный",
               json::array({{{"object", "material_stream"}, {"member", "MassFlow"}, {"message", "нет расхода"}}}));
    const std::vector<std::string> args = {"good.json", "broken.json", "-d", "out"};
    const Outcome plain = run(args);
    EXPECT_EQ(plain.status, 1);
    EXPECT_FALSE(contains(plain.err, "Кейс 1 из 2")) << plain.err;
    EXPECT_FALSE(contains(plain.err, "\r")) << plain.err;
    EXPECT_TRUE(contains(plain.err, "Ошибка при обработке кейса «broken.json»")) << plain.err;

    for (const unsigned short columns : {static_cast<unsigned short>(80), static_cast<unsigned short>(24)}) {
        SCOPED_TRACE(columns);
        const TerminalOutcome r = run_on_terminal(dir.path(), args, columns);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, plain.out);
        // The lines as written: each case's steps, cut to the width.
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < r.terminal.size()) {
            const std::size_t end = r.terminal.find_first_of("\r\n", start);
            lines.push_back(r.terminal.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        std::vector<std::string> progress;
        for (const auto& line : lines)
            if (line.starts_with("Кейс")) progress.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        for (const auto& line : progress) EXPECT_LT(characters(line), columns) << line;
        if (columns == 80) {
            for (const char* part : {"Кейс 1 из 2 — Подключение к HYSYS", "Кейс 1 из 2 — Чтение потоков: 0 из 1",
                                     "Кейс 1 из 2 — Запись таблицы состава: 2 из 2", "Кейс 1 из 2 — Сохранение книги",
                                     "Кейс 2 из 2 — Чтение потоков: 0 из 1"}) {
                EXPECT_NE(std::find(progress.begin(), progress.end(), part), progress.end()) << part;
            }
        } else {
            EXPECT_FALSE(progress.empty());
        }
        // The terminal turns each line feed into a carriage return and a line feed.
        EXPECT_EQ(screen_of(r.terminal, columns), screen_of(plain.err, columns)) << r.terminal;
    }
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
        EXPECT_TRUE(r.out.starts_with("caselift-report " CASELIFT_VERSION "\n")) << r.out;
        EXPECT_TRUE(contains(r.out, "--version")) << r.out;
    }
}

// The shipped example must not destroy its input either: a report path that
// is the case file, however spelt, is refused through the same check as
// caselift-report's, and nothing is written.
TEST_F(CaseliftReport, ExamplesUsageRefusesToWriteOverItsCase) {
    struct Case {
        const char* label;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"the same path", "plant.json"},
        {"spelt otherwise", "sub/../plant.json"},
        {"a link to the case", "link.xlsx"},
    };
    fs::create_directory(dir / "sub");
    const std::string original = read_file(write_case("plant.json", "Установка"));
    fs::create_symlink("plant.json", dir / "link.xlsx");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome r = run_program(EXAMPLES_USAGE_EXE, {c.report, "plant.json"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(
            r.err.starts_with("книга «" + c.report + "» — это файл кейса «plant.json»; кейс не будет перезаписан\n"))
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(dir / "plant.json"), original);
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_NE(e.path().extension(), ".tmp") << utf8(e.path());
    }
}

// What the example prints from outside (its report path, failure texts from
// the case) shows control characters as caselift-report does.
TEST_F(CaseliftReport, ExamplesUsageShowsControlCharactersVisibly) {
    write_case("plant.json", "Установка");
    const Outcome saved = run_program(EXAMPLES_USAGE_EXE, {"отчет\x1B]0;owned\x07.xlsx", "plant.json"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "Отчет сохранен: отчет\\x1B]0;owned\\x07.xlsx\n");

    write_case(
        "broken.json", "Сломанный",
        json::array({{{"object", "material_stream"}, {"member", "MassFlow"}, {"message", "нет\n\x1B[2Jрасхода"}}}));
    const Outcome failed = run_program(EXAMPLES_USAGE_EXE, {"broken.xlsx", "broken.json"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(contains(failed.err, "нет\\x0A\\x1B[2Jрасхода")) << failed.err;
    for (const std::string& text : {saved.out, failed.err}) {
        EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
    }
    // Each link of the trace stays on its own line.
    EXPECT_EQ(failed.err.find("нет\n"), std::string::npos) << failed.err;
}

// The version is the project's (the one the release's file name carries),
// and nothing else is done.
TEST_F(CaseliftReport, VersionIsTheProjectsOwn) {
    write_case("plant.json", "Установка");
    const Outcome r = run({"--version", "plant.json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "caselift-report " CASELIFT_VERSION "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(workbooks_written(), std::vector<std::string>{});
}

// --compare: a base case and changed cases into one comparison workbook.
class CompareCommand : public CaseliftReport {};

TEST_F(CompareCommand, WritesOneWorkbookAndSaysWhatDiffers) {
    write("кейсы/база.json", plant("База", {{"Газ", 1000.0}, {"Вода", 10.0}}));
    write("кейсы/вариант.json", plant("Вариант", {{"Газ", 1100.0}, {"Метанол", 5.0}}, {"Methane", "Ethane", "Methanol"},
                                      json::array(), {0.5, 0.5, 0.0}));
    const Outcome r = run({"--compare", "кейсы/база.json", "кейсы/вариант.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Beside the base case, under a name that says what it is.
    const fs::path book = dir / "кейсы" / "база-сравнение.xlsx";
    EXPECT_EQ(workbooks_written(), std::vector<std::string>{"кейсы/база-сравнение.xlsx"});
    for (const std::string& line : {std::string("Кейс: кейсы/база.json\nНазвание кейса: База\n"),
                                    std::string("Кейс: кейсы/вариант.json\nНазвание кейса: Вариант\n"),
                                    std::string("Кейс 1 «кейсы/вариант.json» против базы «кейсы/база.json»:\n"
                                                "  Значений с отличием (допуск 1 %): 1\n"
                                                "  Добавлены потоки: «Метанол»\n"
                                                "  Удалены потоки: «Вода»\n"
                                                "  Добавлены компоненты: «Methanol»\n"
                                                "  Удалены компоненты: нет\n"
                                                "  Наибольшие изменения (поток, параметр: база → кейс, Δ %):\n"
                                                "    «Газ», Массовый расход, кг/ч: 1000 → 1100, +10.00 %\n"),
                                    "Книга сравнения записана: " + utf8(book) + "\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n---\n" << r.out;
    const XlsxDump dump(book, true);
    EXPECT_EQ(dump.json().at("sheets"), json({"Сравнение", "Сводка"}));
}

// The comparison's workbook is placed as a report's is: ".." after a folder
// reached through a link leads where the system takes it.
TEST_F(CompareCommand, DotDotAfterALinkedFolderLeadsWhereTheSystemTakesIt) {
    write("далеко/a.json", plant("A", {{"Газ", 1000.0}}));
    write("далеко/b.json", plant("B", {{"Газ", 1100.0}}));
    fs::create_directories(dir / "далеко" / "внутри");
    fs::create_directory_symlink(dir / "далеко" / "внутри", dir / "близко");
    const Outcome r = run({"--compare", "близко/../a.json", "близко/../b.json", "-o", "близко/../сравнение.xlsx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Книга сравнения записана: " + utf8(dir / "близко/../сравнение.xlsx") + "\n")) << r.out;
    EXPECT_EQ(workbooks_written(), std::vector<std::string>{"далеко/сравнение.xlsx"});
}

// --check gives 3 when something differs; without it, a written workbook is 0.
TEST_F(CompareCommand, CheckStatuses) {
    write("a.json", plant("A", {{"Газ", 1000.0}}));
    write("same.json", plant("A2", {{"Газ", 1000.0}}));
    write("more.json", plant("B", {{"Газ", 1100.0}}));
    write("added.json", plant("C", {{"Газ", 1000.0}, {"Вода", 1.0}}));
    write("new_component.json", plant("D", {{"Газ", 1000.0}}, {"Methane", "Ethane", "H2O"}));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {{"a.json", "same.json", "--check"}, 0},
        {{"a.json", "more.json", "--check"}, 3},
        {{"a.json", "more.json"}, 0},
        {{"a.json", "more.json", "--check", "--tolerance", "10"}, 3},  // at the tolerance counts
        {{"a.json", "more.json", "--check", "--tolerance=10,5"}, 0},
        {{"a.json", "more.json", "--check", "--tolerance", "10.5%"}, 0},
        {{"a.json", "same.json", "added.json", "--check"}, 3},
        {{"a.json", "new_component.json", "--check"}, 3},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = {"--compare", "-o", "сравнение.xlsx"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(fs::exists(dir / "сравнение.xlsx"));
        fs::remove(dir / "сравнение.xlsx");
    }
}

// Values whose Δ or Δ % no number holds are compared all the same: the
// workbook is written, they count as differing, and the console names them.
// A relative change too large for a percentage in a double is shown in
// full.
TEST_F(CompareCommand, OverflowsAndHugeChangesAreShown) {
    write("a.json", plant("A", {{"Вверх", -1.7976931348623157e308}, {"С малого", 5e-324}, {"Огромное", 1e-300}}));
    write("b.json", plant("B", {{"Вверх", 1.7976931348623157e308}, {"С малого", 1.0}, {"Огромное", 1e7}}));
    const Outcome r = run({"--compare", "a.json", "b.json", "-o", "сравнение.xlsx", "--check"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string& part :
         {std::string("Значений с отличием (допуск 1 %): 3\n"),
          std::string("  Переполнение Δ или Δ % (поток, параметр: база → кейс):\n"
                      "    «Вверх», Массовый расход, кг/ч: -1.7976931348623157e+308 → 1.7976931348623157e+308\n"
                      "    «С малого», Массовый расход, кг/ч: 5e-324 → 1\n"),
          std::string("«Огромное», Массовый расход, кг/ч: 1e-300 → 1e+07, +")})
        EXPECT_TRUE(contains(r.out, part)) << part << "\n---\n" << r.out;
    EXPECT_FALSE(contains(r.out, "inf")) << r.out;
    // The percentage of (1e7 - 1e-300) / 1e-300, all its digits.
    const std::size_t at = r.out.find("1e+07, +");
    ASSERT_NE(at, std::string::npos);
    const std::string shown = r.out.substr(at + 8, r.out.find(" %", at) - at - 8);
    const long double relative = static_cast<long double>(1e7 / 1e-300);
    EXPECT_NEAR(static_cast<double>(std::strtold(shown.c_str(), nullptr) / (relative * 100.0L)), 1.0, 1e-15) << shown;
    EXPECT_TRUE(fs::exists(dir / "сравнение.xlsx"));
}

// The tolerance is echoed as a user writes a percentage, -0 as 0.
TEST_F(CompareCommand, TheToleranceIsEchoedInPlainDecimals) {
    write("a.json", plant("A", {{"Газ", 1000.0}}));
    write("b.json", plant("B", {{"Газ", 1100.0}}));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-0", "0"}, {"0.000001", "0.000001"}, {"1e5", "100000"}, {"2,5%", "2.5"}, {"1", "1"}};
    for (const auto& [given, echoed] : cases) {
        SCOPED_TRACE(given);
        const Outcome r = run({"--compare", "a.json", "b.json", "-o", "сравнение.xlsx", "--tolerance", given});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "  Значений с отличием (допуск " + echoed + " %): ")) << r.out;
    }
}

// A case that cannot be opened or read stops the run: status 1, the case
// named, and nothing written (an older workbook stays as it was).
TEST_F(CompareCommand, AFailingCaseWritesNothing) {
    write("a.json", plant("A", {{"Газ", 1000.0}}));
    write("broken.json",
          plant("Сломанный", {{"Газ", 1000.0}}, {"Methane"},
                json::array({{{"object", "material_stream"}, {"member", "MassFlow"}, {"message", "нет расхода"}}})));
    struct Case {
        std::vector<std::string> cases;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"нет.json", "a.json"}, "Ошибка при обработке кейса «нет.json»: Не удалось подключиться к файлу HYSYS: "},
        {{"a.json", "нет.json"}, "Ошибка при обработке кейса «нет.json»: Не удалось подключиться к файлу HYSYS: "},
        {{"a.json", "broken.json"},
         "Ошибка при обработке кейса «broken.json»: Не удалось прочитать данные кейса: нет расхода\n"},
    };
    const fs::path book = dir / "сравнение.xlsx";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cases.back());
        std::ofstream(book) << "прежняя книга";
        std::vector<std::string> args = {"--compare", "-o", "сравнение.xlsx"};
        args.insert(args.end(), c.cases.begin(), c.cases.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, c.error)) << r.err;
        EXPECT_TRUE(contains(r.err, "Книга сравнения не записана")) << r.err;
        EXPECT_FALSE(contains(r.out, "Книга сравнения записана")) << r.out;
        EXPECT_EQ(read_file(book), "прежняя книга");
        EXPECT_EQ(workbooks_written(), std::vector<std::string>{"сравнение.xlsx"});
    }
}

// Usage errors and a workbook that would be a case's file: status 2, the
// reason and the usage line, and no case opened.
TEST_F(CompareCommand, UsageErrors) {
    write("a.json", plant("A", {{"Газ", 1000.0}}));
    write("b.json", plant("B", {{"Газ", 1000.0}}));
    struct Case {
        std::vector<std::string> args;
        std::string reason;
        std::string environment = "";
    };
    const std::vector<Case> cases = {
        {{"--compare", "a.json"}, "базовый кейс и хотя бы один измененный"},
        {{"--compare", "a.json", "b.json", "-d", "out"}, "-d не используется с --compare"},
        {{"--compare", "a.json", "b.json", "--tolerance", "-1"}, "неверный допуск «-1»"},
        {{"--compare", "a.json", "b.json", "--tolerance=много"}, "неверный допуск «много»"},
        {{"--compare", "a.json", "b.json", "--tolerance"}, "«--tolerance» нужно значение"},
        {{"--compare", "a.json", "b.json", "-p", "psi"}, "kPa, bar, kg/cm2, kg/cm2_g"},
        {{"--compare", "active", "b.json"}, "укажите книгу сравнения (-o)"},
        {{"--compare", "a.json", "b.json", "-o", "b.json"}, "— это файл кейса «b.json»; кейс не будет перезаписан"},
        {{"--compare", "a.json", "b.json", "--bogus"}, "неизвестный параметр «--bogus»"},
        {{"--compare", "a.json", "b.json"}, "SOURCE_DATE_EPOCH", "SOURCE_DATE_EPOCH=вчера"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const Outcome r = run(c.args, c.environment);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, c.reason)) << r.err;
        EXPECT_TRUE(contains(r.err, "Использование: caselift-report --compare БАЗА КЕЙС...")) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(workbooks_written(), std::vector<std::string>{});
    EXPECT_NE(read_file(dir / "b.json").find("\"B\""), std::string::npos);
}

// The save's rules hold here too: a folder or a device at the target is not
// replaced.
TEST_F(CompareCommand, ATargetThatIsNoRegularFileIsRefused) {
    write("a.json", plant("A", {{"Газ", 1000.0}}));
    write("b.json", plant("B", {{"Газ", 1000.0}}));
    fs::create_directory(dir / "папка.xlsx");
    for (const std::string& target : {std::string("папка.xlsx"), std::string("/dev/null")}) {
        SCOPED_TRACE(target);
        const Outcome r = run({"--compare", "a.json", "b.json", "-o", target});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "По этому пути находится")) << r.err;
        EXPECT_TRUE(contains(r.err, "Книга сравнения не записана")) << r.err;
    }
    EXPECT_TRUE(fs::is_directory(dir / "папка.xlsx"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Names from the cases reach the console with their control characters
// shown, as everywhere in this program.
TEST_F(CompareCommand, OutsideTextsAreShownVisibly) {
    write("a.json", plant("A", {{"Газ\x1B[2J", 1000.0}}));
    write("b.json", plant("B\x07", {{"Газ\x1B[2J", 2000.0}, {"Вода\r", 1.0}}));
    const Outcome r = run({"--compare", "a.json", "b.json", "-o", "x.xlsx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Название кейса: B\\x07\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Добавлены потоки: «Вода\\x0D»\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "«Газ\\x1B[2J», Массовый расход, кг/ч: 1000 → 2000, +100.00 %")) << r.out;
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

// SOURCE_DATE_EPOCH fixes the comparison's time, so two runs give the same
// workbook; without it the time is the computer's.
TEST_F(CompareCommand, TheComparisonTimeCanBeFixed) {
    write("a.json", plant("A", {{"Газ", 1000.0}}));
    write("b.json", plant("B", {{"Газ", 1100.0}}));
    ASSERT_EQ(run({"--compare", "a.json", "b.json", "-o", "1.xlsx"}, "SOURCE_DATE_EPOCH=1709647629").status, 0);
    ASSERT_EQ(run({"--compare", "a.json", "b.json", "-o", "2.xlsx"}, "SOURCE_DATE_EPOCH=1709647629").status, 0);
    const XlsxDump first(dir / "1.xlsx", true), second(dir / "2.xlsx", true);
    EXPECT_EQ(first.json().at("all"), second.json().at("all"));
    const json* made_at = XlsxDump::cell_in(first.sheet_at(1), 3, 2);
    ASSERT_NE(made_at, nullptr);
    EXPECT_EQ(made_at->at("value"), "2024-03-05 14:07:09");  // the reader's form of a moment
}

TEST_F(CompareCommand, HelpDescribesTheComparison) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"--compare", "--help"}}) {
        SCOPED_TRACE(args.back());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0);
        for (const char* part : {"caselift-report --compare БАЗА КЕЙС...", "--tolerance=ПРОЦЕНТ", "--check",
                                 "«Сравнение»", "«Сводка»", "3 — с --check"})
            EXPECT_TRUE(contains(r.out, part)) << part;
    }
}

// --balance: the material balance of one case, read through a template.
class BalanceCommand : public CaseliftReport {
protected:
    // A template of one row, with `streams` (JSON) and a closure when given.
    fs::path write_template(const std::string& relative, const std::string& streams = "\"all\"",
                            const std::string& closure = "") {
        const fs::path path = dir / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "{\n\"document\": {\"code\": \"7-ТХ\"},\n\"streams\": " << streams
                            << ",\n\"rows\": [{\"quantity\": \"mass_flow\", \"unit\": \"t/h\", \"decimals\": 3}]"
                            << closure << "\n}\n";
        return path;
    }
};

TEST_F(BalanceCommand, WritesTheBalanceBesideTheCaseAndSaysWhatTheSimulatorDidNotHave) {
    write("кейсы/установка.json", plant("Установка", {{"Газ", 1000.0}, {"Вода", 10.0}}));
    const Outcome r = run({"--balance", "кейсы/установка.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const fs::path book = dir / "кейсы" / "установка-баланс.xlsx";
    EXPECT_EQ(workbooks_written(), std::vector<std::string>{"кейсы/установка-баланс.xlsx"});
    // The case file has only the six members of the stream data workbook:
    // the default template's other members are each said once.
    for (const std::string& line :
         {std::string("Кейс: кейсы/установка.json\nНазвание кейса: Установка\n"),
          std::string("Количество материальных потоков: 2\n"),
          std::string("В HYSYS нет члена «VapourFraction» у «Газ», «Вода» — затронуто: Потоки: Доля пара\n"),
          std::string("В HYSYS нет члена «ComponentMolarFractionValue» у «Газ», «Вода» — затронуто: Потоки: Мольные "
                      "доли компонентов; Состав: % об.\n"),
          "Книга баланса записана: " + utf8(book) + "\n"})
        EXPECT_TRUE(contains(r.out, line)) << line << "\n---\n" << r.out;
    EXPECT_EQ(r.out.find("Не рассчитаны потоки"), std::string::npos);
    const XlsxDump dump(book, true);
    EXPECT_EQ(dump.json().at("sheets"), json({"Потоки", "Состав", "Энергетические потоки"}));

    // A template of the user's; a stream not solved is said.
    json unsolved = plant("Факел", {{"Газ", 1000.0}});
    unsolved["material_streams"].push_back({{"name", "Факел"}, {"solved", false}});
    write("факел.json", unsolved);
    write_template("шаблоны/мой.json", "\"all\"",
                   ",\n\"closure\": {\"inlets\": [\"Газ\"], \"outlets\": [\"Факел\"], \"tolerance_percent\": 1}");
    const Outcome own = run({"--balance", "факел.json", "-t", "шаблоны/мой.json", "-o", "мой.xlsx"});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_TRUE(contains(own.out, "Не рассчитаны потоки: «Факел»\nКнига баланса записана: " + utf8(dir / "мой.xlsx")))
        << own.out;
    EXPECT_EQ(XlsxDump(dir / "мой.xlsx", true).json().at("sheets"),
              json({"Потоки", "Состав", "Энергетические потоки", "Сведение баланса"}));
}

// A template that cannot be used is said with its file and line before the
// simulator is reached: the case named does not even exist.
TEST_F(BalanceCommand, ATemplateFaultIsSaidBeforeTheCaseIsOpened) {
    const fs::path bad_json = dir / "плохой.json", unknown = dir / "неизвестный.json";
    std::ofstream(bad_json) << "{\n\"document\": {},\n\"streams\": [\"А\" \"Б\"]\n}\n";
    std::ofstream(unknown) << "{\"document\": {}, \"streams\": \"all\",\n\"rows\": [\n"
                              "{\"quantity\": \"pressure\", \"unit\": \"psi\", \"decimals\": 1}]}";
    struct Case {
        std::string template_path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"плохой.json", "caselift-report: Шаблон «плохой.json», строка 3: ошибка синтаксиса JSON (столбец 19)\n"},
        {"неизвестный.json",
         "caselift-report: Шаблон «неизвестный.json», строка 3: rows[0].unit: единица «psi» не подходит для "
         "величины «pressure»; допустимы: kPa, MPa, bar, kg/cm2, kg/cm2_g\n"},
        {"нет.json", "caselift-report: Шаблон «нет.json»: файл не найден\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.template_path);
        const Outcome r = run({"--balance", "нет-кейса.json", "-t", c.template_path});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.reason);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(workbooks_written(), std::vector<std::string>{});
}

// A stream the case does not have is a fault of the template too, found once
// the case is read: named with its line, and nothing written.
TEST_F(BalanceCommand, AStreamTheCaseDoesNotHaveIsNamed) {
    write("a.json", plant("A", {{"Газ", 1000.0}}));
    write_template("шаблон.json", "[\"Газ\",\n\"Конденсат\"]");
    std::ofstream(dir / "a-баланс.xlsx") << "прежняя книга";
    const Outcome r = run({"--balance", "a.json", "-t", "шаблон.json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.out, "Название кейса: A\n")) << r.out;
    EXPECT_EQ(r.err, "caselift-report: Шаблон «шаблон.json», строка 4: в кейсе нет потока «Конденсат»\n"
                     "Книга баланса не записана\n");
    EXPECT_EQ(read_file(dir / "a-баланс.xlsx"), "прежняя книга");
}

// A case that cannot be opened or read, or a target the save refuses:
// status 1 and nothing written; usage errors and a workbook that would be
// the case's file: status 2 with the usage line.
TEST_F(BalanceCommand, Statuses) {
    write("a.json", plant("A", {{"Газ", 1000.0}}));
    write("broken.json",
          plant("Сломанный", {{"Газ", 1000.0}}, {"Methane"},
                json::array({{{"object", "material_streams"}, {"member", "Item"}, {"message", "нет потока"}}})));
    fs::create_directory(dir / "папка.xlsx");
    write_template("шаблон.json");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"нет.json", "-o", "б.xlsx"},
         1,
         "Ошибка при обработке кейса «нет.json»: Не удалось подключиться к файлу HYSYS: "},
        {{"broken.json", "-o", "б.xlsx"},
         1,
         "Ошибка при обработке кейса «broken.json»: Не удалось прочитать данные кейса: нет потока\n"
         "Книга баланса не записана\n"},
        {{"a.json", "-o", "папка.xlsx"}, 1, "По этому пути находится папка\nКнига баланса не записана\n"},
        {{"a.json", "-o", "/dev/null"}, 1, "По этому пути находится"},
        {{}, 2, "не указан кейс для баланса"},
        {{"a.json", "broken.json"}, 2, "баланс составляется для одного кейса, указано 2"},
        {{"a.json", "-o", "a.json"}, 2, "— это файл кейса «a.json»; кейс не будет перезаписан"},
        {{"a.json", "-t", "шаблон.json", "-o", "./шаблон.json"},
         2,
         "— это файл шаблона «шаблон.json»; шаблон не будет перезаписан"},
        {{"active"}, 2, "укажите книгу баланса (-o)"},
        {{"a.json", "-t"}, 2, "«-t» нужно значение"},
        {{"a.json", "-t", ""}, 2, "пустое имя шаблона в -t"},
        {{"a.json", "-p", "bar"}, 2, "неизвестный параметр «-p»"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = {"--balance"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(contains(r.err, c.reason)) << r.err;
        EXPECT_EQ(contains(r.err, "Использование: caselift-report --balance КЕЙС"), c.status == 2) << r.err;
        EXPECT_FALSE(contains(r.out, "Книга баланса записана")) << r.out;
    }
    EXPECT_EQ(workbooks_written(), std::vector<std::string>{"папка.xlsx"});
    EXPECT_TRUE(fs::is_directory(dir / "папка.xlsx"));
}

// On a terminal the balance shows its steps as the report does, and wipes
// the line when it ends.
TEST_F(BalanceCommand, ProgressOnATerminal) {
    write("a.json", plant("A", {{"Газ", 1000.0}, {"Вода", 10.0}}));
    const Outcome plain = run({"--balance", "a.json", "-o", "1.xlsx"});
    EXPECT_EQ(plain.err, "");
    const TerminalOutcome r = run_on_terminal(dir.path(), {"--balance", "a.json", "-o", "2.xlsx"}, 80);
    EXPECT_EQ(r.status, 0);
    for (const char* part :
         {"Кейс 1 из 1 — Подключение к HYSYS", "Кейс 1 из 1 — Чтение потоков: 0 из 2",
          "Кейс 1 из 1 — Чтение потоков: 2 из 2", "Кейс 1 из 1 — Построение книги", "Кейс 1 из 1 — Сохранение книги"})
        EXPECT_TRUE(contains(r.terminal, part)) << part << "\n" << r.terminal;
    EXPECT_EQ(screen_of(r.terminal, 80), screen_of(plain.err, 80)) << r.terminal;
}

TEST_F(BalanceCommand, HelpDescribesTheBalance) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"--balance", "--help"}}) {
        SCOPED_TRACE(args.back());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0);
        for (const char* part : {"caselift-report --balance КЕЙС [-o ФАЙЛ.xlsx] [-t ШАБЛОН.json]", "--template=ШАБЛОН",
                                 "ИМЯ-баланс.xlsx", "«Потоки»", "«Состав»", "«Энергетические потоки»",
                                 "«Сведение баланса»", "2 — ошибка\nв командной строке или в шаблоне"})
            EXPECT_TRUE(contains(r.out, part)) << part;
    }
}

}  // namespace

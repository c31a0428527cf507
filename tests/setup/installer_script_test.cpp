// The default package installer, caselift-install, as built beside the
// launcher. apt-get and sudo are replaced by recording fakes wherever the
// script would really install something.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_visible_cases.hpp"
#include "process.hpp"
#include "xlsx_reader.hpp"  // TempDir

namespace caselift::setup {
namespace {

namespace fs = std::filesystem;
using caselift::testing::TempDir;
using testing::ProcessResult;
using testing::read_file;
using testing::run_process;
using testing::write_file;

const fs::path kInstaller = fs::path(CASELIFT_SETUP_BINARY).parent_path() / "caselift-install";
const fs::path kRequirements = fs::path(CASELIFT_SOURCE_DIR) / "requirements_gui.txt";

// A folder for one run, with fake apt-get and sudo that record their calls.
class Sandbox {
public:
    explicit Sandbox(int apt_status = 0) {
        fs::create_directory(tools());
        write_file(tools() / "apt-get",
                   "#!/bin/sh\necho \"apt-get $*\" >> '" + log().string() +
                       "'\n"
                       "[ \"$1\" = update ] && exit 0\nexit " +
                       std::to_string(apt_status) + "\n",
                   true);
        write_file(tools() / "sudo", "#!/bin/sh\necho sudo >> '" + log().string() + "'\nexec \"$@\"\n", true);
        // apt's lists know one package with a point in its name and one with a plus.
        write_file(tools() / "apt-cache",
                   "#!/bin/sh\n[ \"$1\" = pkgnames ] || exit 100\n"
                   "for n in caselift-test-lib1.2 caselift-test-c++lib; do\n"
                   "  case $n in \"$2\"*) echo $n ;; esac\n"
                   "done\n",
                   true);
    }
    fs::path dir() const { return dir_.path(); }
    fs::path tools() const { return dir_.path() / "tools"; }
    fs::path log() const { return dir_.path() / "calls"; }

    ProcessResult run(const std::vector<std::string>& args, const std::string& path = {}) const {
        const std::map<std::string, std::string> env{
            {"PATH", path.empty() ? tools().string() + ":/usr/bin:/bin" : path}};
        return run_process(kInstaller, args, dir(), env);
    }
    // Runs `command` in bash, where "$0" names the installer, as a user's
    // shell line would (a pipe into it, a limit set first).
    ProcessResult run_in_shell(const std::string& command) const {
        const std::map<std::string, std::string> env{{"PATH", tools().string() + ":/usr/bin:/bin"}};
        return run_process("/bin/bash", {"-c", command, kInstaller.string()}, dir(), env);
    }

private:
    TempDir dir_;
};

TEST(InstallerScript, UsageErrors) {
    Sandbox box;
    write_file(box.dir() / "list.txt", "zlib1g\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{}, 2, "caselift-install: не указана команда\n"},
        {{"remove", "zlib1g"}, 2, "caselift-install: неизвестная команда: remove\n"},
        {{"install", "--force", "-r", "list.txt"}, 2, "caselift-install: неизвестный параметр: --force\n"},
        {{"install", "-r"}, 2, "caselift-install: после -r нужен файл со списком пакетов\n"},
        {{"install"}, 2, "caselift-install: не указаны пакеты\n"},
        {{"install", "-r", "absent.txt"}, 1, "caselift-install: файл absent.txt не найден\n"},
        {{"install", "-r", "."}, 1, "caselift-install: . — папка, а не файл со списком пакетов\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult run = box.run(c.args);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_TRUE(run.err.ends_with(c.message)) << run.err;
    }
    EXPECT_FALSE(fs::exists(box.log()));
}

// Only plain package names reach apt-get: whatever apt-get would read as
// more than a name to install (an option, a removal, another version, a
// pattern) stops the run before it is called, shown with its control
// characters visible.
TEST(InstallerScript, WordsThatAreMoreThanAPackageNameStopIt) {
    struct Case {
        std::string word;
        std::string shown;  // in the message; the word itself when empty
    };
    const Case cases[] = {
        {"--allow-unauthenticated", ""},
        {"-s", ""},
        {"sl-", ""},            // apt-get install removes sl
        {"zlib1g:amd64-", ""},  // the same with an architecture
        {"sl+", ""},
        {"g++", ""},              // a real name, but read as the same override
        {"zlib1g=1:1.2.13", ""},  // a chosen (older) version
        {"zlib1g/unstable", ""},  // another release
        {"Zlib1g", ""},           // names are lower case
        {"z", ""},                // at least two characters
        {"zlib1g:", ""},
        {"lib*", ""},
        // apt's other ways to read a word as more than one name
        {"zli?1g", ""},
        {"zlib[1]g", ""},
        {"^zlib1g$", ""},
        {"x|y", ""},
        {"zlib1g^", ""},  // a task
        {"~nzlib", ""},   // a search pattern
        {"?name(zlib1g)", ""},
        {"zlib1g:am.d64", ""},                           // a pattern in the architecture
        {"sl\x1b]0;owned\x07", "sl\\x1B]0;owned\\x07"},  // would retitle the terminal
        {"sl\rzlib1g", "sl\\x0Dzlib1g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Sandbox box;
        write_file(box.dir() / "list.txt", "zlib1g\n" + c.word + "\n");
        const ProcessResult from_file = box.run({"install", "-r", "list.txt"});
        EXPECT_EQ(from_file.status, 1);
        EXPECT_EQ(from_file.err,
                  "caselift-install: неверное имя пакета: " + (c.shown.empty() ? c.word : c.shown) + "\n");
        if (!c.word.starts_with("-")) {  // a named word that starts with "-" is an unknown option
            const ProcessResult named = box.run({"install", "--upgrade", c.word});
            EXPECT_EQ(named.status, 1);
            EXPECT_EQ(named.err, from_file.err);
        }
        EXPECT_FALSE(fs::exists(box.log())) << read_file(box.log());
    }
}

// A refused name is shown as caselift-report and caselift-setup show their
// texts: every case of their table (bar a NUL, which no argument can hold),
// after a capital that makes any text a refused name.
TEST(InstallerScript, ARefusedNameIsShownAsTheProgramsShowText) {
    Sandbox box;
    for (const auto& c : caselift::testing::console_visible_cases()) {
        if (c.text.find('\0') != std::string::npos) continue;
        const ProcessResult run = box.run({"install", "X" + c.text});
        EXPECT_EQ(run.err, "caselift-install: неверное имя пакета: X" + c.shown + "\n") << c.label;
    }
}

// apt-get takes a name with "." or "+" that it does not know for a glob or a
// regular expression ("g+x" would install over a thousand packages): such a
// name must be known to apt as it is, and apt-get is told never to fall back
// to a pattern.
TEST(InstallerScript, ANameWithAPatternCharacterMustBeKnownToApt) {
    struct Case {
        std::string name;
        bool known;
    };
    const Case cases[] = {
        {"caselift-test-lib1.2", true},       {"caselift-test-c++lib", true},
        {"caselift-test-c++lib:amd64", true},  // the architecture is apt-get's to check
        {"caselift-test-lib.2", false},       {"g+x", false},
        {"caselift-test-c+lib", false},       {"g+x:amd64", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const ProcessResult run = box.run({"install", c.name});
        if (c.known) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(
                read_file(box.log()).ends_with("apt-get -o APT::Cmd::Pattern-Only=true install -y " + c.name + "\n"))
                << read_file(box.log());
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(run.err.ends_with("caselift-install: пакет " + c.name + " не найден в источниках apt\n"))
                << run.err;
            EXPECT_EQ(read_file(box.log()).find("apt-get -o"), std::string::npos) << read_file(box.log());
        }
    }
}

TEST(InstallerScript, TheProjectsListNamesInstalledPackages) {
    // The build machine has the window's runtime packages, so nothing is
    // installed: every name in the list is a real, installed package.
    Sandbox box;
    fs::copy_file(kRequirements, box.dir() / "requirements_gui.txt");
    const ProcessResult run = box.run({"install", "-r", "requirements_gui.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Все пакеты уже установлены\n");
    EXPECT_FALSE(fs::exists(box.log()));
}

TEST(InstallerScript, InstallsWhatIsMissingWithAptGet) {
    Sandbox box;
    write_file(box.dir() / "list.txt",
               "# comment line\n\nzlib1g   # installed already\n  caselift-test-absent-one\ncaselift-test-absent-two");
    const ProcessResult run = box.run({"install", "-r", "list.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string calls = read_file(box.log());
    if (calls.starts_with("sudo\n"))  // not root: through sudo
        calls.erase(0, 5);
    const std::string install =
        "apt-get -o APT::Cmd::Pattern-Only=true install -y caselift-test-absent-one caselift-test-absent-two\n";
    EXPECT_TRUE(calls.ends_with(install)) << calls;
    EXPECT_NE(calls.find("apt-get update"), std::string::npos) << calls;
}

// A list saved by a Windows editor: CR LF line ends, perhaps a byte order
// mark, no line end after the last name.
TEST(InstallerScript, AListEditedOnWindowsIsReadAsItsNames) {
    for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(bom.empty() ? "CR LF" : "CR LF and a byte order mark");
        Sandbox box;
        write_file(box.dir() / "list.txt",
                   bom + "caselift-test-absent-one\r\n# comment\r\n\r\nzlib1g  # installed already\r\n"
                         "caselift-test-absent-two\r");
        const ProcessResult run = box.run({"install", "-r", "list.txt"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(read_file(box.log()).ends_with(
            "apt-get -o APT::Cmd::Pattern-Only=true install -y caselift-test-absent-one caselift-test-absent-two\n"))
            << read_file(box.log());
    }
}

// A list read from a pipe, as `-r /dev/stdin` or `-r <(...)` give it.
TEST(InstallerScript, AListFromAPipeIsRead) {
    Sandbox box;
    const ProcessResult run = box.run_in_shell(
        "printf 'caselift-test-absent-one\\ncaselift-test-absent-two\\n' | \"$0\" install -r /dev/stdin");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_file(box.log()).ends_with(
        "apt-get -o APT::Cmd::Pattern-Only=true install -y caselift-test-absent-one caselift-test-absent-two\n"))
        << read_file(box.log());
}

// A list longer than one command line may carry (here under the smallest
// limit the system sets, through a small stack) is installed in several
// calls of apt-get that each start, together naming every package once, in
// the list's order.
TEST(InstallerScript, AListTooLongForOneCommandLineIsInstalledInSeveralCalls) {
    Sandbox box;
    std::string list;
    std::vector<std::string> names;
    for (int i = 0; i < 4000; ++i) {
        names.push_back("caselift-test-a-rather-long-package-name-number-" + std::to_string(i));
        list += names.back() + "\n";
    }
    write_file(box.dir() / "list.txt", list);
    const ProcessResult run = box.run_in_shell("ulimit -s 256 && exec \"$0\" install --upgrade -r list.txt");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string prefix = "apt-get -o APT::Cmd::Pattern-Only=true install -y ";
    std::vector<std::string> installed;
    int calls = 0;
    std::istringstream log(read_file(box.log()));
    for (std::string line; std::getline(log, line);) {
        if (!line.starts_with(prefix)) continue;
        ++calls;
        std::istringstream words(line.substr(prefix.size()));
        for (std::string word; words >> word;) installed.push_back(word);
    }
    EXPECT_GT(calls, 1);
    EXPECT_EQ(installed, names);
}

TEST(InstallerScript, UpgradeNamedPackagesEvenWhenInstalled) {
    Sandbox box;
    const ProcessResult run = box.run({"install", "--upgrade", "zlib1g"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_file(box.log()).ends_with("apt-get -o APT::Cmd::Pattern-Only=true install -y zlib1g\n"))
        << read_file(box.log());
}

TEST(InstallerScript, AptFailureIsPassedOn) {
    Sandbox box(100);
    write_file(box.dir() / "list.txt", "caselift-test-absent\n");
    const ProcessResult run = box.run({"install", "-r", "list.txt"});
    EXPECT_EQ(run.status, 100);
    EXPECT_TRUE(run.err.ends_with("caselift-install: apt-get install завершился с кодом 100\n")) << run.err;
}

TEST(InstallerScript, WithoutAptGetItSaysWhatToInstall) {
    Sandbox box;
    const fs::path bare = box.dir() / "bare";
    fs::create_directory(bare);
    for (const char* tool : {"bash", "dpkg-query", "grep", "id"}) {
        for (const char* dir : {"/usr/bin", "/bin"}) {
            if (fs::exists(fs::path(dir) / tool)) {
                fs::create_symlink(fs::path(dir) / tool, bare / tool);
                break;
            }
        }
    }
    write_file(box.dir() / "list.txt", "caselift-test-absent\n");
    const ProcessResult run = box.run({"install", "-r", "list.txt"}, bare.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "caselift-install: apt-get не найден; установите пакеты вручную: caselift-test-absent\n");
}

}  // namespace
}  // namespace caselift::setup

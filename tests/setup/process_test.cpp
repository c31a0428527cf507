// The built caselift-setup run as a user runs it: its command line, its
// output and exit statuses, its children, and what it is linked against.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected_lines.hpp"
#include "process.hpp"
#include "quickstart.hpp"
#include "xlsx_reader.hpp"  // TempDir

namespace caselift::setup {
namespace {

namespace fs = std::filesystem;
using caselift::testing::TempDir;
using testing::ProcessResult;
using testing::run_process;
using testing::write_file;
using testing::Lines;
using testing::text;
using testing::header;
using testing::blocks;
using testing::operator+;

// The build passes the path of the launcher it has just made. The folder around it matters too:
// the last two tests rely on the launcher's own libraries lying beside it, while the other runs
// use a copy that has left them behind.
const fs::path kLauncher = CASELIFT_SETUP_BINARY;

// Ends with its own newline, so the help text goes on with a blank line after it and a usage error
// puts its message directly below.
const std::string kUsage = "Использование: caselift-setup [-h] [--help-full] [--install-only] [--skip-install]\n";

// A release folder of its own: a copy of the launcher, and beside it what a
// test puts there. The working directory is another folder.
class Installation {
public:
    // The body runs after root_ is constructed, so the temporary folder is already there when the
    // two subfolders are made. The launcher is copied without its libraries, which is why a fresh
    // installation reports three components as missing.
    Installation() {
        fs::create_directory(root_.path() / "bin");
        fs::create_directory(root_.path() / "work");
        fs::copy_file(kLauncher, bin() / "caselift-setup");
    }
    // The launcher looks here for its installer, its post-install script and its own libraries.
    fs::path bin() const { return root_.path() / "bin"; }
    // The launcher looks here for requirements_gui.txt, and its children inherit this folder as
    // their working directory.
    fs::path work() const { return root_.path() / "work"; }

    // A script beside the launcher that tells its arguments and ends with `status`.
    void script(const std::string& name, int status) {
        // With the name caselift-install and the arguments install -r requirements_gui.txt, the
        // script prints "caselift-install in work: install -r requirements_gui.txt". The basename
        // of PWD proves the child's working directory without the changing temporary path. The
        // file must be written as executable, or the launcher could not start it.
        write_file(bin() / name,
                   "#!/bin/sh\n"
                   "echo \"" +
                       name +
                       " in $(basename \"$PWD\"): $*\"\n"
                       "exit " +
                       std::to_string(status) + "\n",
                   true);
    }
    // Goes into the working directory and not beside the launcher, because the list is looked up
    // relative to where the user stands. The scripts above do not read it, so its content does not
    // affect the output.
    void requirements() { write_file(work() / "requirements_gui.txt", "zlib1g\n"); }

    // Starts the copy in bin() and not kLauncher, so that what a test puts beside the copy decides
    // what is found.
    ProcessResult run(const std::vector<std::string>& args) const {
        return run_process(bin() / "caselift-setup", args, work());
    }

private:
    TempDir root_;
};

// Each test gets an installation of its own.
class LauncherBinary : public ::testing::Test {
protected:
    Installation setup;
};

std::string system_line() {
    TempDir dir;
    // The expected text is asked from the machine that runs the test, so it holds for whatever
    // kernel that is. The newline that uname prints is still at the end of the result.
    return "ОС: " + run_process("/bin/uname", {"-s", "-r", "-v"}, dir.path()).out;
}

Lines version_lines() {
    // Name and numbers come from the compiler this test was built with, which has to be the
    // launcher's compiler too for the texts to agree. Just the passing verdict is covered here.
    const Runtime runtime = compiled_runtime();
    return header("Проверка версии " + runtime.name) +
           Lines{"Текущая версия: " + runtime.name + " " + std::to_string(runtime.version.major) + "." +
                     std::to_string(runtime.version.minor) + "." + std::to_string(runtime.version.micro),
                 "✓ Версия " + runtime.name + " соответствует требованиям"};
}

Lines os_lines() {
    std::string line = system_line();
    // Drops the newline left by uname, which would otherwise add an empty line to the expected
    // text. The string is never empty here, since it starts with the "ОС: " prefix even if uname
    // wrote nothing.
    line.pop_back();
    return header("Проверка операционной системы") +
           Lines{line, "✗ Это приложение требует Windows!", "ℹ HYSYS доступен только на Windows"};
}

// The component lines of a launcher whose folder has none of our own libraries.
Lines imports_without_ours() {
    // The two system libraries are still found, because they do not depend on the launcher's
    // folder. The lines keep the order in which the launcher tests its components.
    return header("Проверка импорта модулей") +
           Lines{"✓ libqt5widgets5 успешно импортирован", "✗ caselift_core не установлен",
                 "✓ zlib1g успешно импортирован", "✗ gui_main не установлен", "✗ caselift-com-bridge не установлен"};
}

TEST_F(LauncherBinary, LinksNothingOfTheApplication) {
    TempDir dir;
    // The dynamic section lists direct dependencies as NEEDED entries. A library that is loaded at
    // run time does not show up there, so the launcher can test components without being linked
    // against them.
    const ProcessResult elf = run_process("/usr/bin/readelf", {"-d", kLauncher.string()}, dir.path());
    ASSERT_EQ(elf.status, 0) << elf.err;
    std::istringstream lines(elf.out);
    // Counts the entries so that the test cannot pass on output in which no line matched at all.
    int needed = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        ++needed;
        // The dot in "libz." makes the pattern match libz.so.1 but not a longer name such as
        // libzstd.so.1.
        for (const char* forbidden : {"Qt", "xlsxwriter", "caselift", "gui_main", "libz."})
            EXPECT_EQ(line.find(forbidden), std::string::npos) << line;
    }
    EXPECT_GT(needed, 0) << elf.out;
}

TEST_F(LauncherBinary, HelpAndShortenedOptions) {
    const ProcessResult help = setup.run({"--help"});
    EXPECT_EQ(help.status, 0);
    // Checks the beginning and three option lines; the whole help text is compared in
    // quickstart_test.cpp.
    EXPECT_TRUE(help.out.starts_with(kUsage + "\nCaselift Setup\n")) << help.out;
    for (const char* line :
         {"--help-full     Полная справка", "--install-only  Только установка", "--skip-install  Пропустить установку"})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
    EXPECT_EQ(help.err, "");

    // A long option may be cut short while it still fits one option: --skip can only mean
    // --skip-install. The status is 0 although three components are missing, since this mode
    // reports and does not judge.
    const ProcessResult skip = setup.run({"--skip"});
    EXPECT_EQ(skip.status, 0);
    EXPECT_EQ(skip.out, text(imports_without_ours()));
    EXPECT_EQ(skip.err, "");
}

TEST_F(LauncherBinary, HelpFullWinsAndWritesOnlyTheUsageText) {
    // With the script in place, an installation started by mistake would leave its line in the
    // output and break the comparison.
    setup.script("caselift-install", 0);
    const ProcessResult run = setup.run({"--help-full", "--install-only"});
    EXPECT_EQ(run.status, 0);
    std::ostringstream expected;
    SystemPlatform platform;
    // The expected text comes from the same function, called in this process with the build's
    // settings. That alone would also accept two equally empty texts, so the title is looked for
    // separately below.
    Quickstart(platform, expected, Settings::from_build()).main_usage();
    EXPECT_EQ(run.out, expected.str());
    EXPECT_NE(run.out.find("█  Caselift - Справка"), std::string::npos);
}

TEST_F(LauncherBinary, SkipInstallWinsOverInstallOnly) {
    // Script and list are both present, so the installation could run; its absence from the output
    // shows that --skip-install decided.
    setup.script("caselift-install", 0);
    setup.requirements();
    const ProcessResult run = setup.run({"--install-only", "--skip-install"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, text(imports_without_ours()));
}

TEST_F(LauncherBinary, PositionalArgumentIsAUsageError) {
    const ProcessResult run = setup.run({"requirements_gui.txt"});
    // Status 2 marks a bad command line, apart from status 1 for a run that failed. Standard
    // output stays empty and the message goes to the error stream.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kUsage + "caselift-setup: ошибка: лишний аргумент: requirements_gui.txt\n");
}

TEST_F(LauncherBinary, InstallOnlyOnLinuxRunsEverythingInOrder) {
    setup.script("caselift-install", 0);
    setup.script("caselift_com_bridge_postinstall", 0);
    setup.requirements();
    const ProcessResult run = setup.run({"--install-only"});
    // The operating system test fails on Linux and three components are missing, yet
    // --install-only goes through its steps and ends with 0.
    EXPECT_EQ(run.status, 0);
    // The children's lines stand between ours: each line of ours reached the
    // output before the child started, in the child's working directory.
    EXPECT_EQ(run.out,
              text(version_lines() + os_lines() + header("Установка зависимостей") +
                   Lines{"Установка пакетов из requirements_gui.txt...",
                         "caselift-install in work: install -r requirements_gui.txt", "✓ Все зависимости установлены"} +
                   header("Настройка пакета caselift-com-bridge") +
                   Lines{"Запуск послеустановочного шага caselift-com-bridge...",
                         "caselift_com_bridge_postinstall in work: -install",
                         "✓ Пакет caselift-com-bridge успешно настроен"} +
                   imports_without_ours()));
    EXPECT_EQ(run.err, "");
}

TEST_F(LauncherBinary, FailedChildrenAreReportedAndTheRunGoesOn) {
    // The two statuses differ, so each number in the messages can be traced to its own child: 3 to
    // the installer, 4 to the post-install script.
    setup.script("caselift-install", 3);
    setup.script("caselift_com_bridge_postinstall", 4);
    setup.requirements();
    const ProcessResult run = setup.run({"--install-only"});
    EXPECT_EQ(run.status, 0);
    // Failure messages quote the full path of the program that was run, and that path lies in a
    // temporary folder, so it has to be put into the expected text at run time.
    const std::string bin = setup.bin().string();
    EXPECT_EQ(
        run.out,
        text(version_lines() + os_lines() + header("Установка зависимостей") +
             Lines{"Установка пакетов из requirements_gui.txt...",
                   "caselift-install in work: install -r requirements_gui.txt",
                   "✗ Ошибка при установке: команда [\"" + bin +
                       "/caselift-install\", \"install\", \"-r\", \"requirements_gui.txt\"] завершилась с кодом 3"} +
             header("Настройка пакета caselift-com-bridge") +
             Lines{"Запуск послеустановочного шага caselift-com-bridge...",
                   "caselift_com_bridge_postinstall in work: -install",
                   "✗ Ошибка при настройке caselift-com-bridge: команда [\"" + bin +
                       "/caselift_com_bridge_postinstall\", \"-install\"] завершилась с кодом 4",
                   "ℹ Попробуйте выполнить вручную:", "    caselift-install install --upgrade caselift-com-bridge",
                   "    \"" + bin + "/caselift_com_bridge_postinstall\" -install"} +
             imports_without_ours()));
}

TEST_F(LauncherBinary, NoListAndNoScriptGoOn) {
    // The installer is there but no list is, so no line of the script may appear. The missing
    // post-install script is likewise reported as information and not as an error.
    setup.script("caselift-install", 0);
    const ProcessResult run = setup.run({"--install-only"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              text(version_lines() + os_lines() + header("Установка зависимостей") +
                   Lines{"✗ Файл requirements_gui.txt не найден!"} + header("Настройка пакета caselift-com-bridge") +
                   Lines{"Запуск послеустановочного шага caselift-com-bridge...",
                         "ℹ Послеустановочный скрипт caselift-com-bridge не найден",
                         "ℹ Это может быть нормально для новых версий caselift-com-bridge"} +
                   imports_without_ours()));
}

TEST_F(LauncherBinary, AnInstallerThatCannotStartEndsWithStatusOne) {
    // A list without an installer leads the launcher up to the start of the child. Unlike a child
    // that ends with status 3, one that cannot start ends the whole run, even with --install-only.
    setup.requirements();
    const ProcessResult run = setup.run({"--install-only"});
    EXPECT_EQ(run.status, 1);
    // The announcement is the last thing on standard output, so neither the bridge step nor the
    // component test was reached.
    EXPECT_TRUE(run.out.ends_with("Установка пакетов из requirements_gui.txt...\n")) << run.out;
    EXPECT_EQ(run.err, "caselift-setup: Не удалось запустить \"" + setup.bin().string() +
                           "/caselift-install\": файл не найден\n");
}

TEST_F(LauncherBinary, DefaultModeOnLinuxStopsAfterTheSystemTest) {
    // Installer and list are ready, so it is the failed system test alone that keeps the
    // installation from running.
    setup.script("caselift-install", 0);
    setup.requirements();
    const ProcessResult run = setup.run({});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, text(Lines{"", "", blocks(), "█  Caselift - Setup & Quick Start", blocks()} + version_lines() +
                            os_lines()));
}

TEST_F(LauncherBinary, LibrariesPlantedInTheWorkingDirectoryAreNotLoaded) {
    // The fixture takes the names of all three libraries the launcher looks for. If the working
    // directory were searched, the matching lines would turn from "не установлен" to success.
    for (const char* name : {"libcaselift_core.so", "libgui_main.so", "libcaselift_standin.so"})
        fs::copy_file(CASELIFT_FIXTURE_EMPTY, setup.work() / name);
    const ProcessResult run = setup.run({"--skip-install"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, text(imports_without_ours()));
}

TEST_F(LauncherBinary, InTheBuildFolderEveryComponentLoads) {
    TempDir work;
    // Starts the built launcher where it lies and not the copy, so its libraries are beside it.
    // The fresh working directory shows that they are found through the launcher's folder.
    const ProcessResult run = run_process(kLauncher, {"--skip-install"}, work.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, text(header("Проверка импорта модулей") +
                            Lines{"✓ libqt5widgets5 успешно импортирован", "✓ caselift_core успешно импортирован",
                                  "✓ zlib1g успешно импортирован", "✓ gui_main успешно импортирован",
                                  "✓ caselift-com-bridge успешно импортирован"}));
    EXPECT_EQ(run.err, "");
}

// The test loads what the window loads: a folder with the core, which
// carries the workbook writer, and the simulator but without the window
// module does not pass, as the window would not start there.
TEST_F(LauncherBinary, WithoutTheWindowModuleTheComponentTestFails) {
    // Two of the three libraries are copied from the build folder to the copy's folder, which
    // leaves gui_main as the single missing component.
    const fs::path built = kLauncher.parent_path();
    for (const char* name : {"libcaselift_core.so", "libcaselift_standin.so"})
        fs::copy_file(built / name, setup.bin() / name);
    const ProcessResult run = setup.run({"--skip-install"});
    // The failed component shows in the output and not in the status, which stays 0 with
    // --skip-install.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, text(header("Проверка импорта модулей") +
                            Lines{"✓ libqt5widgets5 успешно импортирован", "✓ caselift_core успешно импортирован",
                                  "✓ zlib1g успешно импортирован", "✗ gui_main не установлен",
                                  "✓ caselift-com-bridge успешно импортирован"}));
}

}  // namespace
}  // namespace caselift::setup

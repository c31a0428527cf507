// The launcher's steps, modes and exit statuses on a scripted machine,
// compared line by line with the text a user sees.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "c_strings.hpp"
#include "console_visible_cases.hpp"
#include "expected_lines.hpp"
#include "fake_platform.hpp"
#include "quickstart.hpp"

namespace caselift::setup {
namespace {

using testing::FakePlatform;
using testing::Lines;
using testing::blocks;
using testing::operator+;
using testing::header;
using testing::text;

// Parentheses select the constructor that takes a count and a character; braces would make a
// string of two characters. The rule is 60 characters long whatever the title.
const std::string kEquals(60 * 1, '=');

// Fixed values instead of the build's, so the expected texts can be written out in full. The
// installer is a bare name, which the launcher looks for in its own folder. The label and the two
// addresses appear in the contacts of the usage text.
const Settings kSettings{"caselift-install", "GitHub", "https://example.org/caselift",
                         "https://example.org/caselift/issues"};

// The folder in which the scripted machine places the launcher. Several expected messages below
// spell this path out, so a change here has to be repeated in them.
const std::filesystem::path kDir = "/opt/caselift/bin";
const std::filesystem::path kInstaller = kDir / "caselift-install";
const std::filesystem::path kPostinstall = kDir / "caselift_com_bridge_postinstall";
const std::filesystem::path kWindow = kDir / "libgui_main.so";
const std::filesystem::path kCore = kDir / "libcaselift_core.so";

// A machine where everything is in place: Windows, the list, the post-install
// script, every component.
FakePlatform ready_machine() {
    FakePlatform machine;
    // A default FakePlatform is already a Windows machine with a new enough runtime and loadable
    // components, so just the files are added. The list has a relative name because it is looked
    // up in the working directory, the script an absolute one because it belongs to the launcher's
    // folder.
    machine.files = {"requirements_gui.txt", kPostinstall};
    return machine;
}

// What a whole launcher run leaves behind. The launcher runs inside the test process, so the
// status is a return value and not the exit status of a child.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the launcher from the command line to the status, with both streams captured. The machine
// is taken by reference so that the test can look afterwards at which children, libraries and
// windows it recorded. Tests of a single step build a Quickstart themselves instead.
Outcome launch(FakePlatform& machine, std::vector<std::string> args) {
    // The arguments come without the program name, which argc counts as well: {"--skip-install"}
    // gives 2.
    const int argc = static_cast<int>(args.size()) + 1;
    // A named object, because the pointers from data() have to stay valid for the whole of
    // run_launcher.
    CStrings argv(command_line("caselift-setup", args));
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_launcher(argc, argv.data(), machine, out, err, kSettings);
    return {status, out.str(), err.str()};
}

// ---- the expected texts of the steps ----------------------------------------

Lines version_lines(bool pass) {
    // The numbers are fixed: 12.2.0 is what the scripted machine reports by default, and a test
    // that expects the failing text has to set 3.7.9 itself.
    Lines lines = header("Проверка версии GCC");
    if (pass) return lines + Lines{"Текущая версия: GCC 12.2.0", "✓ Версия GCC соответствует требованиям"};
    return lines + Lines{"Текущая версия: GCC 3.7.9", "✗ Требуется GCC версии 3.8 или выше!"};
}

Lines os_lines(bool windows) {
    // The failing text names the Linux description, so a test that expects it has to set both the
    // windows flag and the description of its machine.
    if (windows)
        return header("Проверка операционной системы") + Lines{"ОС: Windows 10.0.19045", "✓ ОС поддерживается"};
    return header("Проверка операционной системы") +
           Lines{"ОС: Linux 6.1.0 #1 SMP", "✗ Это приложение требует Windows!", "ℹ HYSYS доступен только на Windows"};
}

Lines install_lines_ok() {
    // The scripted installer prints nothing, so no line of a child stands between the announcement
    // and the verdict, unlike in process_test.cpp.
    return header("Установка зависимостей") +
           Lines{"Установка пакетов из requirements_gui.txt...", "✓ Все зависимости установлены"};
}

Lines install_lines_no_list() {
    return header("Установка зависимостей") + Lines{"✗ Файл requirements_gui.txt не найден!"};
}

Lines bridge_lines_ok() {
    // As with the installer, the announcement comes before the child is started and the verdict
    // after it ended.
    return header("Настройка пакета caselift-com-bridge") +
           Lines{"Запуск послеустановочного шага caselift-com-bridge...",
                 "✓ Пакет caselift-com-bridge успешно настроен"};
}

Lines bridge_lines_not_found() {
    return header("Настройка пакета caselift-com-bridge") +
           Lines{"Запуск послеустановочного шага caselift-com-bridge...",
                 "ℹ Послеустановочный скрипт caselift-com-bridge не найден",
                 "ℹ Это может быть нормально для новых версий caselift-com-bridge"};
}

Lines bridge_lines_failed(const std::string& description) {
    // The description is the one part that varies: how the script ended, or why it could not
    // start. The manual commands follow in both cases. The first uses the bare installer name, the
    // second the quoted full path of the script.
    return header("Настройка пакета caselift-com-bridge") +
           Lines{"Запуск послеустановочного шага caselift-com-bridge...",
                 "✗ Ошибка при настройке caselift-com-bridge: " + description,
                 "ℹ Попробуйте выполнить вручную:", "    caselift-install install --upgrade caselift-com-bridge",
                 "    \"/opt/caselift/bin/caselift_com_bridge_postinstall\" -install"};
}

// One flag per component, in the order of the names below. The loop reads five flags without
// checking the size, so a caller has to pass exactly as many: {true, false, true, false, true}
// marks caselift_core and gui_main as missing.
Lines imports_lines(const std::vector<bool>& loaded = {true, true, true, true, true}) {
    const char* names[] = {"libqt5widgets5", "caselift_core", "zlib1g", "gui_main", "caselift-com-bridge"};
    Lines lines = header("Проверка импорта модулей");
    for (std::size_t i = 0; i < 5; ++i)
        lines.push_back(loaded[i] ? std::string("✓ ") + names[i] + " успешно импортирован"
                                  : std::string("✗ ") + names[i] + " не установлен");
    return lines;
}

// Two empty lines set the banner off from what the terminal showed before. The title stands
// between two equal rows of blocks.
Lines banner_lines(const std::string& title) { return {"", "", blocks(), "█  " + title, blocks()}; }

Lines gui_start_lines() {
    // These lines appear once the window module has loaded and before its window runs. A load
    // failure therefore shows the header and the error without them.
    return header("Запуск Caselift") +
           Lines{"ℹ Запуск графического интерфейса...", "(Это окно можно закрыть безопасно)", ""};
}

Lines completed_lines() {
    // Printed between a passed component test and the window start, so its presence in an output
    // proves that every component loaded.
    return header("Установка завершена!") +
           Lines{"✓ Все требуемые модули установлены и проверены", "", "Запуск приложения...", ""};
}

// ---- console line forms -----------------------------------------------------

TEST(LineForms, HeaderIsFiveLinesWithFixedRules) {
    // The title is longer than the 60 signs of a rule. It is neither cut nor wrapped, and the
    // rules do not grow with it.
    std::ostringstream out;
    print_header(out, "Очень длинный заголовок, который длиннее правила из шестидесяти знаков равенства");
    EXPECT_EQ(out.str(),
              text(header("Очень длинный заголовок, который длиннее правила из шестидесяти знаков равенства")));

    std::ostringstream empty;
    print_header(empty, "");
    // An empty title keeps its line with the two spaces of indentation, so a header has five lines
    // in this case too: empty, rule, title, rule, empty.
    EXPECT_EQ(empty.str(), "\n" + kEquals + "\n  \n" + kEquals + "\n\n");
}

TEST(LineForms, SignedLines) {
    std::ostringstream out;
    print_success(out, "готово");
    print_error(out, "сбой");
    // The sign and the space after it are written even when there is no text.
    print_info(out, "");
    EXPECT_EQ(out.str(), "✓ готово\n✗ сбой\nℹ \n");
}

// The console escaping of the launcher's lines, against the core's table.
TEST(LineForms, ControlCharactersInOutsideTextsAreShownVisibly) {
    // The cases are shared with the core's own tests, so the launcher's escaping and the core's
    // have to give the same result for the same text.
    for (const auto& c : caselift::testing::console_visible_cases())
        EXPECT_EQ(console_visible(c.text), c.shown) << c.label;
    // A failure text that would forge a success line stays on its own line.
    std::ostringstream out;
    print_error(out, "Ошибка при установке: \x1B]0;x\x07\n✓ Все зависимости установлены");
    // ESC, BEL and the line feed become the visible \x1B, \x07 and \x0A, while the check mark and
    // the Cyrillic letters pass unchanged. The one real newline is the line's own end.
    EXPECT_EQ(out.str(), "✗ Ошибка при установке: \\x1B]0;x\\x07\\x0A✓ Все зависимости установлены\n");
}

// ---- runtime version ----------------------------------------------------------

TEST(RuntimeVersion, MinimumIsThreeEight) {
    struct Case {
        RuntimeVersion version;
        bool ok;
    };
    // The parts are compared as numbers, from major to micro. 3.12.1 passes although it would sort
    // before 3.8 as text, 4.0.0 passes because a higher major outweighs the lower minor, and
    // 3.0.99 fails because micro cannot make up for minor.
    const Case cases[] = {
        {{3, 7, 9}, false}, {{3, 8, 0}, true},   {{2, 7, 0}, false}, {{4, 0, 0}, true},
        {{3, 12, 1}, true}, {{3, 0, 99}, false}, {{0, 0, 0}, false}, {{12, 2, 0}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runtime_version_ok(c.version), c.ok)
            << c.version.major << '.' << c.version.minor << '.' << c.version.micro;
}

TEST(RuntimeVersion, TheRuntimeWeAreBuiltWithPasses) {
    // If the minimum were raised above the compiler in use, the launcher would reject its own
    // build, and this test would show it first.
    EXPECT_TRUE(runtime_version_ok(compiled_runtime().version));
    EXPECT_FALSE(compiled_runtime().name.empty());
}

TEST(RuntimeVersion, CheckWritesVersionAndVerdict) {
    for (const bool pass : {true, false}) {
        FakePlatform machine;
        // The passing case uses the default version of the scripted machine, so only the failing
        // one needs a value. 3.7.9 lies just below the minimum.
        if (!pass) machine.runtime_value.version = {3, 7, 9};
        std::ostringstream out;
        Quickstart launcher(machine, out, kSettings);
        EXPECT_EQ(launcher.check_runtime_version(), pass);
        EXPECT_EQ(out.str(), text(version_lines(pass)));
    }
}

// ---- operating system ---------------------------------------------------------

TEST(OperatingSystem, WindowsPassesOthersFailAfterTheSystemLine) {
    for (const bool windows : {true, false}) {
        FakePlatform machine;
        machine.windows = windows;
        // The flag decides the verdict and the description is merely printed, so the two have to
        // be changed together to give a believable machine.
        if (!windows) machine.description = "Linux 6.1.0 #1 SMP";
        std::ostringstream out;
        Quickstart launcher(machine, out, kSettings);
        // The system line is written before the verdict and appears in both cases, so a user who
        // is turned away still sees what was detected.
        EXPECT_EQ(launcher.check_operating_system(), windows);
        EXPECT_EQ(out.str(), text(os_lines(windows)));
    }
}

// ---- component test -----------------------------------------------------------

TEST(VerifyImports, OneLinePerComponentInOrder) {
    FakePlatform machine;
    // Two components that are not neighbours are missing. The test goes on after the first
    // failure, so all five lines are written, and the result is false as soon as one component is
    // missing.
    machine.missing_libraries = {kCore, kWindow};
    std::ostringstream out;
    Quickstart launcher(machine, out, kSettings);
    EXPECT_FALSE(launcher.verify_imports());
    EXPECT_EQ(out.str(), text(imports_lines({true, false, true, false, true})));
}

TEST(VerifyImports, SystemLibrariesByNameOursFromTheLauncherDirectory) {
    FakePlatform machine;
    std::ostringstream out;
    Quickstart launcher(machine, out, kSettings);
    EXPECT_TRUE(launcher.verify_imports());
    EXPECT_EQ(out.str(), text(imports_lines()));
    // System libraries are requested by file name alone, which leaves the search to the dynamic
    // loader. The launcher's own are requested by full path, so no search path and no working
    // directory takes part. The list also fixes the order of loading.
    const std::vector<std::filesystem::path> expected{"libQt5Widgets.so.5", kCore, "libz.so.1", kWindow,
                                                      kDir / "libcaselift_standin.so"};
    EXPECT_EQ(machine.loaded, expected);
}

TEST(VerifyImports, AFailureOtherThanMissingIsNotTheTestsToHandle) {
    FakePlatform machine;
    machine.broken_libraries = {"libz.so.1"};
    std::ostringstream out;
    Quickstart launcher(machine, out, kSettings);
    // A missing library is an answer and gives a line and false. A library that is found but fails
    // to initialise is a different kind of failure and leaves the step as an exception, which
    // run_launcher turns into status 1.
    EXPECT_THROW(launcher.verify_imports(), StartFailure);
}

// ---- installation ---------------------------------------------------------------

TEST(InstallRequirements, RunsTheInstallerBesideTheLauncher) {
    FakePlatform machine = ready_machine();
    std::ostringstream out;
    Quickstart launcher(machine, out, kSettings);
    EXPECT_TRUE(launcher.install_requirements());
    EXPECT_EQ(out.str(), text(install_lines_ok()));
    // Stops the test here if no child was recorded, since the next lines index the first one.
    ASSERT_EQ(machine.children.size(), 1u);
    EXPECT_EQ(machine.children[0].program, kInstaller);
    // The recorded arguments do not include the program name; that is kept separately in program.
    EXPECT_EQ(machine.children[0].args, (std::vector<std::string>{"install", "-r", "requirements_gui.txt"}));
}

TEST(InstallRequirements, AnAbsoluteInstallerIsTakenAsItIs) {
    FakePlatform machine = ready_machine();
    Settings settings = kSettings;
    // A path that is already absolute is not joined to the launcher's folder, unlike the bare name
    // in kSettings. The change is made on a copy and before the launcher is constructed with it.
    settings.installer = "/usr/local/bin/my-installer";
    std::ostringstream out;
    Quickstart launcher(machine, out, settings);
    EXPECT_TRUE(launcher.install_requirements());
    ASSERT_EQ(machine.children.size(), 1u);
    EXPECT_EQ(machine.children[0].program, "/usr/local/bin/my-installer");
}

TEST(InstallRequirements, MissingListRunsNothing) {
    // A default machine has no files, so the list is missing. The step ends before it would start
    // a child and returns false.
    FakePlatform machine;
    std::ostringstream out;
    Quickstart launcher(machine, out, kSettings);
    EXPECT_FALSE(launcher.install_requirements());
    EXPECT_EQ(out.str(), text(install_lines_no_list()));
    EXPECT_TRUE(machine.children.empty());
}

TEST(InstallRequirements, FailedInstallerNamesItsArgumentsAndStatus) {
    struct Case {
        ChildExit exit;
        std::string ending;
    };
    // The flag tells whether a signal ended the child and the number is read accordingly: {false,
    // 100} is exit status 100, {true, 9} is signal 9. The two need different wording, because the
    // bare number would not tell them apart.
    const Case cases[] = {
        {{false, 100}, "завершилась с кодом 100"},
        {{true, 9}, "прервана сигналом 9"},
    };
    for (const auto& c : cases) {
        FakePlatform machine = ready_machine();
        // Results are looked up by program path. A program without an entry ends successfully, as
        // the passing tests rely on.
        machine.exits[kInstaller] = c.exit;
        std::ostringstream out;
        Quickstart launcher(machine, out, kSettings);
        EXPECT_FALSE(launcher.install_requirements());
        // The command is shown as a list of quoted arguments, so the borders between arguments
        // stay visible even if one contained a space.
        EXPECT_EQ(out.str(),
                  text(header("Установка зависимостей") +
                       Lines{"Установка пакетов из requirements_gui.txt...",
                             "✗ Ошибка при установке: команда [\"/opt/caselift/bin/caselift-install\", \"install\", "
                             "\"-r\", \"requirements_gui.txt\"] " +
                                 c.ending}));
    }
}

TEST(InstallRequirements, AnInstallerThatCannotStartIsNotHandledHere) {
    FakePlatform machine = ready_machine();
    machine.unstartable = {kInstaller};
    std::ostringstream out;
    Quickstart launcher(machine, out, kSettings);
    // The exception leaves the step, because without an installer that can start the run cannot do
    // its work. The bridge step below treats the same failure as its own and returns false.
    EXPECT_THROW(launcher.install_requirements(), StartFailure);
}

// ---- COM bridge -------------------------------------------------------------------

TEST(ComBridge, RunsThePostInstallScriptWithMinusInstall) {
    FakePlatform machine = ready_machine();
    std::ostringstream out;
    Quickstart launcher(machine, out, kSettings);
    EXPECT_TRUE(launcher.configure_com_bridge());
    EXPECT_EQ(out.str(), text(bridge_lines_ok()));
    ASSERT_EQ(machine.children.size(), 1u);
    EXPECT_EQ(machine.children[0].program, kPostinstall);
    // The script gets a single argument with one dash. No interpreter is put in front of it, as
    // program is the script itself.
    EXPECT_EQ(machine.children[0].args, std::vector<std::string>{"-install"});
}

TEST(ComBridge, ScriptNotFoundCountsAsSuccess) {
    FakePlatform machine;
    std::ostringstream out;
    Quickstart launcher(machine, out, kSettings);
    // Returns true although nothing ran: an absent script is regarded as normal, and the two
    // information lines say so.
    EXPECT_TRUE(launcher.configure_com_bridge());
    EXPECT_EQ(out.str(), text(bridge_lines_not_found()));
    EXPECT_TRUE(machine.children.empty());
}

TEST(ComBridge, FailureGivesTheManualCommands) {
    {
        FakePlatform machine = ready_machine();
        // First route to failure: the script starts and ends with a status other than 0.
        machine.exits[kPostinstall] = {false, 1};
        std::ostringstream out;
        Quickstart launcher(machine, out, kSettings);
        EXPECT_FALSE(launcher.configure_com_bridge());
        EXPECT_EQ(out.str(), text(bridge_lines_failed(
                                 "команда [\"/opt/caselift/bin/caselift_com_bridge_postinstall\", \"-install\"] "
                                 "завершилась с кодом 1")));
    }
    {
        // A script that exists but cannot be started is this step's failure.
        FakePlatform machine = ready_machine();
        // ready_machine still lists the script among its files, so it passes the search and fails
        // at the start. Without that entry the step would report it as not found and succeed.
        machine.unstartable = {kPostinstall};
        std::ostringstream out;
        Quickstart launcher(machine, out, kSettings);
        // The start failure is caught inside the step and its text takes the place of the exit
        // description, so the user gets the manual commands here as well.
        EXPECT_FALSE(launcher.configure_com_bridge());
        EXPECT_EQ(out.str(), text(bridge_lines_failed(
                                 "Не удалось запустить \"/opt/caselift/bin/caselift_com_bridge_postinstall\": "
                                 "файл не найден")));
    }
}

// ---- window start -----------------------------------------------------------------

TEST(RunGui, StartsTheWindowModuleBesideTheLauncherWithOurArguments) {
    FakePlatform machine;
    // The initial values cannot come from a real call, so the checks below fail if the window
    // function was not called.
    int seen_argc = -1;
    char** seen_argv = nullptr;
    machine.window = [&](int argc, char** argv) {
        seen_argc = argc;
        seen_argv = argv;
    };
    std::string program = "caselift-setup";
    // argv needs writable characters, which a string literal does not give, so the pointer is
    // taken from a std::string that outlives the launcher. The null pointer ends the array and is
    // not counted in argc.
    char* argv[] = {program.data(), nullptr};
    std::ostringstream out;
    Quickstart launcher(machine, out, kSettings, 1, argv);
    EXPECT_TRUE(launcher.run_gui());
    EXPECT_EQ(out.str(), text(gui_start_lines()));
    EXPECT_EQ(machine.windows_loaded, std::vector<std::filesystem::path>{kWindow});
    EXPECT_EQ(seen_argc, 1);
    // Compares the pointers and not the texts: the window has to receive the very array that the
    // launcher was constructed with.
    EXPECT_EQ(seen_argv, argv);
}

TEST(RunGui, LoadOrStartFailures) {
    {
        FakePlatform machine;
        // The module does not load, so the error follows the header directly and no window is
        // started.
        machine.window_load_failure = "libgui_main.so: cannot open shared object file: No such file or directory";
        std::ostringstream out;
        Quickstart launcher(machine, out, kSettings);
        EXPECT_FALSE(launcher.run_gui());
        EXPECT_EQ(out.str(), text(header("Запуск Caselift") +
                                  Lines{"✗ Ошибка при запуске GUI: libgui_main.so: cannot open shared object file: "
                                        "No such file or directory"}));
        EXPECT_EQ(machine.window_starts, 0);
    }
    {
        FakePlatform machine;
        // Here the module loads and the window itself throws. The start lines are already written,
        // and the exception's text follows them in the same form of error line.
        machine.window = [](int, char**) { throw std::runtime_error("could not connect to display"); };
        std::ostringstream out;
        Quickstart launcher(machine, out, kSettings);
        EXPECT_FALSE(launcher.run_gui());
        EXPECT_EQ(out.str(), text(gui_start_lines() + Lines{"✗ Ошибка при запуске GUI: could not connect to display"}));
    }
}

// ---- the setup sequence --------------------------------------------------------------

TEST(MainSetup, EverythingInPlaceStartsTheWindow) {
    FakePlatform machine = ready_machine();
    const Outcome run = launch(machine, {});
    EXPECT_EQ(run.status, 0);
    // Compares the complete output, which fixes the order of the steps: version, system,
    // installation, bridge, components and at last the window.
    EXPECT_EQ(run.out,
              text(banner_lines("Caselift - Setup & Quick Start") + version_lines(true) + os_lines(true) +
                   install_lines_ok() + bridge_lines_ok() + imports_lines() + completed_lines() + gui_start_lines()));
    EXPECT_EQ(machine.window_starts, 1);
    EXPECT_EQ(run.err, "");
}

TEST(MainSetup, OldRuntimeStopsAfterTheVersionTest) {
    FakePlatform machine = ready_machine();
    machine.runtime_value.version = {3, 7, 9};
    const Outcome run = launch(machine, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, text(banner_lines("Caselift - Setup & Quick Start") + version_lines(false)));
    // No child ran although the machine has both list and script, so a failed version test ends
    // the run before anything is changed.
    EXPECT_TRUE(machine.children.empty());
}

TEST(MainSetup, OtherSystemStopsAfterTheSystemTest) {
    FakePlatform machine = ready_machine();
    machine.windows = false;
    machine.description = "Linux 6.1.0 #1 SMP";
    const Outcome run = launch(machine, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, text(banner_lines("Caselift - Setup & Quick Start") + version_lines(true) + os_lines(false)));
    EXPECT_TRUE(machine.children.empty());
    // The component test was not reached either, so nothing was loaded on an unsupported system.
    EXPECT_TRUE(machine.loaded.empty());
}

TEST(MainSetup, MissingListAndAbsentScriptDoNotStopTheSequence) {
    // A default machine has neither list nor script. install_requirements returns false here, but
    // the sequence does not depend on it: the component test decides whether the window opens.
    FakePlatform machine;
    const Outcome run = launch(machine, {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, text(banner_lines("Caselift - Setup & Quick Start") + version_lines(true) + os_lines(true) +
                            install_lines_no_list() + bridge_lines_not_found() + imports_lines() + completed_lines() +
                            gui_start_lines()));
    EXPECT_EQ(machine.window_starts, 1);
}

TEST(MainSetup, FailedInstallAndBridgeDoNotStopTheSequence) {
    FakePlatform machine = ready_machine();
    // Both children run and fail this time. The components still load, so an earlier installation
    // is enough to open the window.
    machine.exits[kInstaller] = {false, 1};
    machine.exits[kPostinstall] = {false, 2};
    const Outcome run = launch(machine, {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(machine.window_starts, 1);
}

TEST(MainSetup, MissingComponentGivesTheHintsAndNoWindow) {
    FakePlatform machine = ready_machine();
    // The library is given by the same bare name the launcher requests, or the scripted machine
    // would not recognise it. The first flag of the expected lines is therefore false.
    machine.missing_libraries = {"libQt5Widgets.so.5"};
    const Outcome run = launch(machine, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              text(banner_lines("Caselift - Setup & Quick Start") + version_lines(true) + os_lines(true) +
                   install_lines_ok() + bridge_lines_ok() + imports_lines({false, true, true, true, true}) +
                   Lines{"✗ Не удалось загрузить все требуемые модули!", "ℹ Попробуйте переустановить зависимости:",
                         "    caselift-install install -r requirements_gui.txt"}));
    // The window module was not even loaded for a start. Its load as a component is recorded in a
    // different list, machine.loaded.
    EXPECT_TRUE(machine.windows_loaded.empty());
}

TEST(MainSetup, WindowModuleThatCannotLoadGivesStatusOne) {
    FakePlatform machine = ready_machine();
    // This setting affects the start of the window and not the component test, which is why the
    // completion lines still come before the error.
    machine.window_load_failure = "нет модуля";
    const Outcome run = launch(machine, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.ends_with(
        text(completed_lines() + header("Запуск Caselift") + Lines{"✗ Ошибка при запуске GUI: нет модуля"})))
        << run.out;
}

TEST(MainSetup, AFailureOfAnotherKindLeavingTheStartStep) {
    FakePlatform machine = ready_machine();
    // An int is not a std::exception, so it carries no text and passes the handling that run_gui
    // has for ordinary failures. The message that results says "при запуске" without "GUI" and
    // names the error as unknown.
    machine.window = [](int, char**) { throw 42; };
    const Outcome run = launch(machine, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.ends_with(text(gui_start_lines() + Lines{"✗ Ошибка при запуске: неизвестная ошибка"})))
        << run.out;
    // The message went to standard output, unlike the failures in the next test, which leave the
    // sequence and are written to the error stream.
    EXPECT_EQ(run.err, "");
}

TEST(MainSetup, UnhandledFailuresGoToTheErrorStreamWithStatusOne) {
    {
        FakePlatform machine = ready_machine();
        // The exception that install_requirements lets through arrives in run_launcher, which
        // writes it with the program name in front and returns 1. Nothing follows the announcement
        // on standard output.
        machine.unstartable = {kInstaller};
        const Outcome run = launch(machine, {});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "caselift-setup: Не удалось запустить \"/opt/caselift/bin/caselift-install\": файл не найден\n");
        EXPECT_TRUE(run.out.ends_with("Установка пакетов из requirements_gui.txt...\n")) << run.out;
    }
    {
        FakePlatform machine = ready_machine();
        // A component that is present but broken gives status 1 even with --skip-install, where
        // one that is merely missing leaves the status at 0.
        machine.broken_libraries = {kDir / "libcaselift_standin.so"};
        const Outcome run = launch(machine, {"--skip-install"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "caselift-setup: сбой инициализации /opt/caselift/bin/libcaselift_standin.so\n");
        EXPECT_EQ(machine.window_starts, 0);
    }
}

// ---- the other modes ---------------------------------------------------------------

TEST(Modes, InstallOnlyGoesOnPastFailedTestsAndEndsWithZero) {
    // Version, system and one component fail together. In the default mode the first of them would
    // end the run; here each step still runs and the status stays 0.
    FakePlatform machine = ready_machine();
    machine.runtime_value.version = {3, 7, 9};
    machine.windows = false;
    machine.description = "Linux 6.1.0 #1 SMP";
    machine.missing_libraries = {"libz.so.1"};
    const Outcome run = launch(machine, {"--install-only"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, text(version_lines(false) + os_lines(false) + install_lines_ok() + bridge_lines_ok() +
                            imports_lines({true, true, false, true, true})));
    // With --install-only the window is not opened, whatever the component test finds.
    EXPECT_EQ(machine.window_starts, 0);
}

TEST(Modes, SkipInstallRunsOnlyTheComponentTest) {
    // Alone, together with --install-only, and given twice with one of them shortened: repeating a
    // flag changes nothing, and --skip-install takes precedence.
    for (const auto& args :
         {std::vector<std::string>{"--skip-install"}, std::vector<std::string>{"--install-only", "--skip-install"},
          std::vector<std::string>{"--skip", "--skip-install"}}) {
        FakePlatform machine = ready_machine();
        machine.missing_libraries = {kCore};
        const Outcome run = launch(machine, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, text(imports_lines({true, false, true, true, true})));
        EXPECT_TRUE(machine.children.empty());
        EXPECT_EQ(machine.window_starts, 0);
    }
}

Lines usage_lines() {
    // The installer name and the two addresses repeat the values of kSettings, so a change there
    // has to be made here too. The text is compared as a whole, including the empty line after the
    // banner and the one at the end.
    return banner_lines("Caselift - Справка") + Lines{"",
                                                      "ИСПОЛЬЗОВАНИЕ:",
                                                      "    caselift              # Запуск GUI",
                                                      "    caselift-setup        # Установка и запуск",
                                                      "    examples_usage        # Примеры использования",
                                                      "",
                                                      "ТРЕБОВАНИЯ:",
                                                      "    • GCC 3.8+",
                                                      "    • Windows OS",
                                                      "    • HYSYS установлен на компьютере",
                                                      "",
                                                      "БЫСТРЫЙ СТАРТ:",
                                                      "    1. caselift-install install -r requirements_gui.txt",
                                                      "    2. caselift",
                                                      "",
                                                      "ДОКУМЕНТАЦИЯ:",
                                                      "    • README_GUI.md        - Инструкция пользователя",
                                                      "    • DOCUMENTATION.md     - Полная документация",
                                                      "    • examples_usage       - Примеры кода",
                                                      "",
                                                      "КОНТАКТЫ:",
                                                      "    GitHub: https://example.org/caselift",
                                                      "    Issues: https://example.org/caselift/issues",
                                                      ""};
}

TEST(Modes, HelpFullWritesOnlyTheUsageTextWhateverElseIsGiven) {
    // The other flags stand after --help-full in one case and before it in another, so precedence
    // does not depend on the order. --help-f is a valid short form, because --help does not begin
    // with it.
    for (const auto& args :
         {std::vector<std::string>{"--help-full"}, std::vector<std::string>{"--help-full", "--install-only"},
          std::vector<std::string>{"--skip-install", "--help-f"}}) {
        FakePlatform machine = ready_machine();
        const Outcome run = launch(machine, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, text(usage_lines()));
        EXPECT_TRUE(machine.children.empty());
        EXPECT_TRUE(machine.loaded.empty());
    }
}

// ---- the command line -----------------------------------------------------------------

TEST(CommandLine, Flags) {
    struct Case {
        std::vector<std::string> args;
        bool help_full, install_only, skip_install;
    };
    // A short form has to fit one option: --i and --s each do, and the dash in --help- rules out
    // --help. A lone -- ends the options without setting a flag. A repeated flag stays set and is
    // no error.
    const Case cases[] = {
        {{}, false, false, false},
        {{"--help-full"}, true, false, false},
        {{"--install-only", "--install-only"}, false, true, false},
        {{"--skip"}, false, false, true},
        {{"--i", "--s"}, false, true, true},
        {{"--help-"}, true, false, false},
        {{"--"}, false, false, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // The program name has to come first, as parsing starts after it.
        args.insert(args.begin(), "caselift-setup");
        // The pointers are taken after the insertion, because inserting moves the strings and
        // would leave earlier pointers invalid. The closing null pointer is not part of the count
        // passed below, which is args.size().
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::ostringstream out;
        std::ostringstream err;
        const auto parsed = parse_options(static_cast<int>(args.size()), argv.data(), out, err);
        // The result holds either the options or another alternative for a run that should end at
        // once. The assertion has to come before std::get, which would throw on the wrong one.
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << args.back();
        const Options& options = std::get<Options>(parsed);
        EXPECT_EQ(options.help_full, c.help_full) << args.back();
        EXPECT_EQ(options.install_only, c.install_only) << args.back();
        EXPECT_EQ(options.skip_install, c.skip_install) << args.back();
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), "");
    }
}

// The same line is written out in process_test.cpp. Both constants have to change with the
// launcher's usage text.
const std::string kUsage = "Использование: caselift-setup [-h] [--help-full] [--install-only] [--skip-install]\n";

TEST(CommandLine, HelpGoesToStandardOutputWithStatusZero) {
    // Help is answered even after another flag or a stray argument. "extra" alone would be a usage
    // error, but a later -h takes precedence over it.
    for (const auto& args :
         {std::vector<std::string>{"-h"}, std::vector<std::string>{"--help"},
          std::vector<std::string>{"--install-only", "--help"}, std::vector<std::string>{"extra", "-h"}}) {
        FakePlatform machine = ready_machine();
        const Outcome run = launch(machine, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, kUsage + "\n"
                                    "Caselift Setup\n"
                                    "\n"
                                    "Параметры:\n"
                                    "  -h, --help      Показать эту справку и выйти\n"
                                    "  --help-full     Полная справка\n"
                                    "  --install-only  Только установка\n"
                                    "  --skip-install  Пропустить установку\n"
                                    "\n"
                                    "Без параметров: проверить версию среды выполнения и операционную систему,\n"
                                    "установить зависимости из requirements_gui.txt (файл ищется в текущем\n"
                                    "каталоге), настроить пакет caselift-com-bridge, проверить, что все\n"
                                    "компоненты загружаются, и открыть окно Caselift.\n"
                                    "\n"
                                    "Код завершения: 0 — успешно; 1 — проверка не пройдена или окно не удалось\n"
                                    "открыть; 2 — ошибка в командной строке. С --help-full, --install-only и\n"
                                    "--skip-install — всегда 0. После закрытия окна — код, с которым оно\n"
                                    "завершилось (обычно 0).\n");
        EXPECT_EQ(run.err, "");
        // The machine is ready for an installation, so the empty list shows that --install-only
        // had no effect once help was asked for.
        EXPECT_TRUE(machine.children.empty());
    }
}

TEST(CommandLine, AnythingElseIsAUsageErrorBeforeAnyOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // A single dash and whatever follows -- count as plain arguments, so --help after -- is
    // refused. Letters in a group are read from the left: -hx answers h before x is seen, -xh
    // stops at x. --hel fits two options and is ambiguous, while the full --help is an exact
    // match. Messages name the complete option even when a short form was typed, as for --skip=1.
    const Case cases[] = {
        {{"extra"}, "лишний аргумент: extra"},
        {{"--install-only", "файл.hsc"}, "лишний аргумент: файл.hsc"},
        {{"-"}, "лишний аргумент: -"},
        {{"--", "--help"}, "лишний аргумент: --help"},
        {{"--bogus"}, "неизвестный параметр: --bogus"},
        {{"-x"}, "неизвестный параметр: -x"},
        {{"-hx"}, ""},  // -h answers first
        {{"-xh"}, "неизвестный параметр: -x"},
        {{"--hel"}, "неоднозначный параметр: --hel (подходят: --help, --help-full)"},
        {{"--install-only=yes"}, "параметр --install-only не принимает значения"},
        {{"--skip=1"}, "параметр --skip-install не принимает значения"},
        {{"--help=1"}, "параметр --help не принимает значения"},
    };
    for (const auto& c : cases) {
        FakePlatform machine = ready_machine();
        const Outcome run = launch(machine, c.args);
        // An empty error text marks the case that ends with help. The checks for an error message
        // do not apply to it and are skipped.
        if (c.error.empty()) {
            EXPECT_EQ(run.status, 0);
            continue;
        }
        EXPECT_EQ(run.status, 2) << c.error;
        EXPECT_EQ(run.out, "") << c.error;
        EXPECT_EQ(run.err, kUsage + "caselift-setup: ошибка: " + c.error + "\n");
        // The command line is judged before the first step, so a mistyped option cannot leave a
        // half-finished installation.
        EXPECT_TRUE(machine.children.empty());
        EXPECT_TRUE(machine.loaded.empty());
    }
}

}  // namespace
}  // namespace caselift::setup

// The launcher's real machine on Linux: child processes, library loading and
// the window's start with its interrupt handling.
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform.hpp"
#include "process.hpp"
#include "xlsx_reader.hpp"  // TempDir

namespace caselift::setup {
namespace {

namespace fs = std::filesystem;
using caselift::testing::TempDir;
using testing::read_file;
using testing::run_forked;
using testing::run_process;
using testing::write_file;

const fs::path kFixtureGui = CASELIFT_FIXTURE_GUI;
const fs::path kFixtureEmpty = CASELIFT_FIXTURE_EMPTY;

// Both ways a child can end share the `code` field, and `signalled` tells how to read it: exit 42
// gives 42 with the flag off, death by SIGTERM gives the signal's number with the flag on.
TEST(SystemRun, ExitStatusAndSignal) {
    TempDir dir;
    write_file(dir / "status", "#!/bin/sh\nexit \"$1\"\n", true);
    // `$$` is the script's own process id, so the shell itself dies by the signal instead of
    // exiting with a status.
    write_file(dir / "killed", "#!/bin/sh\nkill -TERM $$\n", true);
    SystemPlatform platform;

    const ChildExit ok = platform.run(dir / "status", {"0"});
    EXPECT_FALSE(ok.signalled);
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(platform.run(dir / "status", {"42"}).code, 42);

    const ChildExit killed = platform.run(dir / "killed", {});
    EXPECT_TRUE(killed.signalled);
    EXPECT_EQ(killed.code, SIGTERM);
}

TEST(SystemRun, ArgumentsArriveAsTheyAreWithoutAShell) {
    TempDir dir;
    const fs::path record = dir / "args";
    // Each argument is printed with a closing "|", so a wrong split would show: "a b" passed whole
    // gives "a b|", while two words would give "a|b|".
    write_file(dir / "record", "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > '" + record.string() + "'\n",
               true);
    SystemPlatform platform;
    EXPECT_EQ(platform.run(dir / "record", {"a b", "$(touch pwned)", "*", "-install", "файл"}).code, 0);
    EXPECT_EQ(read_file(record), "a b|$(touch pwned)|*|-install|файл|");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(SystemRun, ProgramsThatCannotStart) {
    TempDir dir;
    // Written without an execute bit, which execution needs even when the tests run as root.
    write_file(dir / "not-executable", "#!/bin/sh\nexit 0\n");
    write_file(dir / "no-interpreter", "echo hi\n", true);
    SystemPlatform platform;
    struct Case {
        fs::path program;
        std::string reason;
    };
    const Case cases[] = {
        {dir / "absent", "файл не найден"},
        {dir / "not-executable", "нет прав на выполнение"},
        // No "#!" line: never handed to a shell.
        {dir / "no-interpreter", "файл не является программой"},
    };
    for (const auto& c : cases) {
        try {
            platform.run(c.program, {});
            // A non-fatal failure, so the remaining cases still run. Only StartFailure is caught;
            // another exception type would fail the test.
            ADD_FAILURE() << c.program << " started";
        } catch (const StartFailure& failure) {
            EXPECT_EQ(std::string(failure.what()), "Не удалось запустить \"" + c.program.string() + "\": " + c.reason);
        }
    }
}

TEST(SystemIdentity, DescriptionIsWhatUnameReports) {
    SystemPlatform platform;
    EXPECT_FALSE(platform.is_windows());
    TempDir dir;
    const auto uname = run_process("/bin/uname", {"-s", "-r", "-v"}, dir.path());
    ASSERT_EQ(uname.status, 0);
    // uname ends its line with a line break and the description carries none, so one is added
    // before comparing.
    EXPECT_EQ(platform.system_description() + "\n", uname.out);
}

TEST(SystemLoad, SystemLibraryByNameAndMissingOnes) {
    SystemPlatform platform;
    EXPECT_TRUE(platform.load_library("libz.so.1").loaded);
    // The fixture has no start function, yet it counts as loaded: load_library asks only whether
    // the loader accepts the file.
    EXPECT_TRUE(platform.load_library(kFixtureEmpty).loaded);

    // An absent library is an ordinary answer with a message, not an exception, and the message
    // must name the library.
    const LoadResult missing = platform.load_library("libcaselift_absent.so.7");
    EXPECT_FALSE(missing.loaded);
    EXPECT_NE(missing.message.find("libcaselift_absent.so.7"), std::string::npos) << missing.message;
}

TEST(SystemLoad, NeverFromTheWorkingDirectory) {
    TempDir dir;
    // Both copies are loadable modules, so a refusal below comes from where the loader looks and
    // not from a bad file.
    fs::copy_file(kFixtureEmpty, dir / "libcaselift_planted.so");
    fs::copy_file(kFixtureGui, dir / "libgui_planted.so");
    // The working directory belongs to the whole process, so it is put back before the results are
    // checked. The outcomes wait in two flags until then.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    SystemPlatform platform;
    const bool loaded = platform.load_library("libcaselift_planted.so").loaded;
    // Starts as true so that only a StartFailure from load_window can turn it false.
    bool window_loaded = true;
    try {
        platform.load_window("libgui_planted.so");
    } catch (const StartFailure&) {
        window_loaded = false;
    }
    fs::current_path(previous);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(window_loaded);
}

// Two different failures: first the file is absent and the message must hold its path, then the
// module loads but lacks the start function and the message must hold that function's name.
TEST(SystemWindow, LoadFailuresCarryTheLoadersMessage) {
    TempDir dir;
    SystemPlatform platform;
    try {
        platform.load_window(dir / "libgui_main.so");
        ADD_FAILURE() << "loaded a missing module";
    } catch (const StartFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find((dir / "libgui_main.so").string()), std::string::npos)
            << failure.what();
    }
    try {
        platform.load_window(kFixtureEmpty);
        ADD_FAILURE() << "found a start function that is not there";
    } catch (const StartFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("caselift_gui_main"), std::string::npos) << failure.what();
    }
}

// Runs the fixture window's start function with `behaviour` in a child.
testing::ProcessResult start_fixture(const std::string& behaviour) {
    // Runs in a child because the fixture may exit or raise SIGINT, either of which could end the
    // test program itself.
    return run_forked([&] {
        SystemPlatform platform;
        const WindowStart start = platform.load_window(kFixtureGui);
        // argv needs writable characters, so both words are local strings that live through the
        // call. The closing nullptr is not counted in the 2.
        std::string program = "caselift-setup";
        std::string what = behaviour;
        char* argv[] = {program.data(), what.data(), nullptr};
        start(2, argv);
    });
}

TEST(SystemWindow, TheWindowEndsTheProcessWithItsStatus) {
    const auto result = start_fixture("exit:7");
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.out, "");
}

// After raising SIGINT the fixture pauses in an endless loop, so the child can finish only through
// the interrupt handling around the start function. A death by the signal itself would show as a
// negative status instead of 0.
TEST(SystemWindow, InterruptWhileTheWindowRunsSaysGoodbyeWithStatusZero) {
    const auto result = start_fixture("interrupt");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "\n\nПриложение закрыто пользователем\n");
}

// Runs in the test's own process, since neither behaviour ends it and the signal's state must be
// read afterwards. The handler has to be gone on both ways out of the start function, a plain
// return and an exception, and one loaded start function serves both calls in turn.
TEST(SystemWindow, InterruptHandlingEndsWithTheStartFunction) {
    SystemPlatform platform;
    const WindowStart start = platform.load_window(kFixtureGui);
    std::string program = "caselift-setup";
    for (std::string what : {"return", "throw"}) {
        char* argv[] = {program.data(), what.data(), nullptr};
        if (what == "throw") EXPECT_THROW(start(2, argv), std::runtime_error);
        else
            start(2, argv);
        // With a null new action, sigaction changes nothing and only reports the current one.
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << what;
    }
}

}  // namespace
}  // namespace caselift::setup

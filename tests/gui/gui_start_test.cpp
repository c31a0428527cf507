// The window module as the launcher reaches it: loaded at run time by file
// name, its start function found by name and called in a child process, which
// must show the window and then end with the event loop's result.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include "gui/gui_main.h"

namespace {

// Exit statuses of the child that tell what went wrong.
constexpr int kNoModule = 90;
constexpr int kNoSymbol = 91;
constexpr int kReturned = 92;
constexpr int kNoWindow = 93;
constexpr int kQtSetupMissing = 94;

// How the child ends the event loop once it has seen the window; the last
// ends it with kLoopStatus only when a write past the file size limit would
// fail with a message rather than end the process.
enum class Ending { CloseWindow, ExitWithStatus, ExitIfFileSizeSignalIgnored };
Ending ending = Ending::CloseWindow;
constexpr int kLoopStatus = 37;
constexpr int kFileSizeSignalNotIgnored = 95;

bool main_window_shown() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && QByteArray(widget->metaObject()->className()) == "caselift::HYSYSImporterGUI" &&
            widget->windowTitle() == "Caselift")
            return true;
    }
    return false;
}

// Qt's own texts come from its Russian translations, and high-DPI scaling is on.
bool qt_set_up_for_russian_high_dpi() {
    return QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling) &&
           QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps) &&
           QCoreApplication::translate("QPlatformTheme", "Cancel") == QString::fromUtf8("Отмена");
}

// Runs inside the QApplication constructor; the queued call runs once the
// event loop has started, with the window already shown.
void look_at_window_once_running() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (!main_window_shown()) QCoreApplication::exit(kNoWindow);
            else if (!qt_set_up_for_russian_high_dpi())
                QCoreApplication::exit(kQtSetupMissing);
            else if (ending == Ending::CloseWindow)
                QApplication::closeAllWindows();
#ifndef _WIN32
            else if (ending == Ending::ExitIfFileSizeSignalIgnored && std::signal(SIGXFSZ, SIG_IGN) != SIG_IGN)
                QCoreApplication::exit(kFileSizeSignalNotIgnored);
#endif
            else
                QCoreApplication::exit(kLoopStatus);
        },
        Qt::QueuedConnection);
}

#ifdef _WIN32
// The launcher loads the module from beside itself; so does the test.
std::filesystem::path module_path() {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return std::filesystem::path(self).parent_path() / CASELIFT_GUI_LIBRARY;
}
void* load_module() { return LoadLibraryW(module_path().c_str()); }
void* find_symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void unload_module(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
std::string load_error() { return "error " + std::to_string(GetLastError()); }
#else
void* load_module() { return dlopen(CASELIFT_GUI_MODULE, RTLD_NOW | RTLD_LOCAL); }
void* find_symbol(void* module, const char* name) { return dlsym(module, name); }
void unload_module(void* module) { dlclose(module); }
std::string load_error() { return dlerror(); }
#endif

[[noreturn]] void run_child() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    void* module = load_module();
    if (module == nullptr) _exit(kNoModule);
    auto start = reinterpret_cast<caselift_gui_main_fn>(find_symbol(module, CASELIFT_GUI_MAIN_SYMBOL));
    if (start == nullptr) _exit(kNoSymbol);
    qAddPreRoutine(look_at_window_once_running);
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it
#endif
    std::array<char, 9> name = {"caselift"};
    std::array<char*, 2> argv = {name.data(), nullptr};
    start(1, argv.data());
    _exit(kReturned);  // a start function that returned is a fault
}

// The child's role on its command line, where there is no fork.
constexpr const char* kChildClose = "--child-close-window";
constexpr const char* kChildExit = "--child-exit-loop";

int exit_status_of_child(Ending how) {
#ifdef _WIN32
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    const char* role = how == Ending::CloseWindow ? kChildClose : kChildExit;
    std::wstring command = L"\"" + self + L"\" " + std::wstring(role, role + std::strlen(role));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    DWORD status = 0;
    const bool ended =
        WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &status);
    if (!ended) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended ? static_cast<int>(status) : -1;
#else
    ending = how;
    const pid_t pid = fork();
    if (pid == 0) run_child();
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

TEST(GuiModule, ExportsTheStartFunctionUnderTheHeadersNames) {
    EXPECT_EQ(std::filesystem::path(CASELIFT_GUI_MODULE).filename(), CASELIFT_GUI_LIBRARY);
    void* module = load_module();
    ASSERT_NE(module, nullptr) << load_error();
    EXPECT_NE(find_symbol(module, CASELIFT_GUI_MAIN_SYMBOL), nullptr);
    unload_module(module);
}

TEST(GuiModule, ClosingTheWindowEndsTheProcessWithStatusZero) {
    EXPECT_EQ(exit_status_of_child(Ending::CloseWindow), 0);
}

TEST(GuiModule, ProcessEndsWithTheEventLoopsResult) {
    EXPECT_EQ(exit_status_of_child(Ending::ExitWithStatus), kLoopStatus);
}

#ifndef _WIN32
// The window saves reports: started with the file size signal at its default,
// its process ignores it, so a write past the limit fails with the usual
// error dialog instead of ending the process without a word.
TEST(GuiModule, TheWindowsProcessIgnoresTheFileSizeSignal) {
    EXPECT_EQ(exit_status_of_child(Ending::ExitIfFileSizeSignalIgnored), kLoopStatus);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kChildClose) == 0) {
        ending = Ending::CloseWindow;
        run_child();
    }
    if (argc == 2 && std::strcmp(argv[1], kChildExit) == 0) {
        ending = Ending::ExitWithStatus;
        run_child();
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

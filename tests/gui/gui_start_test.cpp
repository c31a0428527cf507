// The window module as the launcher reaches it: loaded at run time by file
// name, its start function found by name and called in a child process, which
// must show the window and then end with the event loop's result.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>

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

// How the child ends the event loop once it has seen the window.
enum class Ending { CloseWindow, ExitWithStatus };
Ending ending = Ending::CloseWindow;
constexpr int kLoopStatus = 37;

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
            else if (!qt_set_up_for_russian_high_dpi()) QCoreApplication::exit(kQtSetupMissing);
            else if (ending == Ending::CloseWindow) QApplication::closeAllWindows();
            else QCoreApplication::exit(kLoopStatus);
        },
        Qt::QueuedConnection);
}

[[noreturn]] void run_child() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    void* module = dlopen(CASELIFT_GUI_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) _exit(kNoModule);
    auto start = reinterpret_cast<caselift_gui_main_fn>(dlsym(module, CASELIFT_GUI_MAIN_SYMBOL));
    if (start == nullptr) _exit(kNoSymbol);
    qAddPreRoutine(look_at_window_once_running);
    std::array<char, 9> name = {"caselift"};
    std::array<char*, 2> argv = {name.data(), nullptr};
    start(1, argv.data());
    _exit(kReturned);  // a start function that returned is a fault
}

int exit_status_of_child(Ending how) {
    ending = how;
    const pid_t pid = fork();
    if (pid == 0) run_child();
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GuiModule, ExportsTheStartFunctionUnderTheHeadersNames) {
    EXPECT_EQ(std::filesystem::path(CASELIFT_GUI_MODULE).filename(), CASELIFT_GUI_LIBRARY);
    void* module = dlopen(CASELIFT_GUI_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    EXPECT_NE(dlsym(module, CASELIFT_GUI_MAIN_SYMBOL), nullptr);
    dlclose(module);
}

TEST(GuiModule, ClosingTheWindowEndsTheProcessWithStatusZero) {
    EXPECT_EQ(exit_status_of_child(Ending::CloseWindow), 0);
}

TEST(GuiModule, ProcessEndsWithTheEventLoopsResult) {
    EXPECT_EQ(exit_status_of_child(Ending::ExitWithStatus), kLoopStatus);
}

} // namespace

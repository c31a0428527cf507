// The launcher's machine on Linux and other POSIX systems.
#include "platform.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "c_strings.hpp"
#include "gui/gui_main.h"

extern char** environ;

namespace caselift::setup {

namespace fs = std::filesystem;

namespace {

// Why a program could not be started, in the words of a user who ran it.
std::string why_not_started(int error) {
    switch (error) {
    case ENOENT: return "файл не найден";
    case EACCES: return "нет прав на выполнение";
    case ENOEXEC: return "файл не является программой";
    default: return std::system_category().message(error);
    }
}

std::string loader_message() {
    const char* text = dlerror();
    return text != nullptr ? text : "неизвестная ошибка загрузчика";
}

void write_all(const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(STDOUT_FILENO, text, size);
        if (written <= 0) return;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Ctrl+C while the window runs: say goodbye and end quietly. Only
// async-signal-safe calls here.
extern "C" void on_interrupt(int) {
    write_all("\n\n", 2);
    write_all(kClosedByUser.data(), kClosedByUser.size());
    write_all("\n", 1);
    _exit(0);
}

// Restores the previous SIGINT disposition when the start function comes
// back (it normally ends the process instead).
class InterruptFarewell {
public:
    InterruptFarewell() {
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        installed_ = sigaction(SIGINT, &action, &previous_) == 0;
    }
    ~InterruptFarewell() {
        if (installed_) sigaction(SIGINT, &previous_, nullptr);
    }
    InterruptFarewell(const InterruptFarewell&) = delete;
    InterruptFarewell& operator=(const InterruptFarewell&) = delete;

private:
    struct sigaction previous_ {};
    bool installed_ = false;
};

}  // namespace

void keep_libraries_out_of_the_working_directory() noexcept {}

bool SystemPlatform::is_windows() const { return false; }

std::string SystemPlatform::system_description() const {
    utsname names{};
    if (uname(&names) != 0) return "неизвестная система";
    return std::string(names.sysname) + ' ' + names.release + ' ' + names.version;
}

fs::path SystemPlatform::own_directory() const {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) throw StartFailure("Не удалось определить каталог программы: " + error.message());
    return self.parent_path();
}

bool SystemPlatform::exists(const fs::path& path) const {
    std::error_code error;
    return fs::exists(path, error);
}

ChildExit SystemPlatform::run(const fs::path& program, const std::vector<std::string>& args) {
    CStrings argv(command_line(program, args));
    pid_t child = 0;
    const int error = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) throw StartFailure("Не удалось запустить \"" + program.string() + "\": " + why_not_started(error));

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw StartFailure("Не удалось дождаться \"" + program.string() + "\": " + why_not_started(errno));
    }
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

LoadResult SystemPlatform::load_library(const fs::path& library) {
    // A bare name goes through the dynamic linker's search, which never
    // includes the working directory. The handle is kept: the component
    // stays loaded for the window.
    if (dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) return {false, loader_message()};
    return {true, {}};
}

WindowStart SystemPlatform::load_window(const fs::path& module) {
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) throw StartFailure(loader_message());
    dlerror();
    void* symbol = dlsym(handle, CASELIFT_GUI_MAIN_SYMBOL);
    if (symbol == nullptr) throw StartFailure(loader_message());
    const auto start = reinterpret_cast<caselift_gui_main_fn>(symbol);
    return [start](int argc, char** argv) {
        InterruptFarewell farewell;
        start(argc, argv);
    };
}

}  // namespace caselift::setup

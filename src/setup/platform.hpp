// What the setup launcher asks of the machine it runs on.
//
// The launcher's steps see the machine only through this interface: the
// runtime it was built with, the operating system, files, child processes and
// the loading of libraries. SystemPlatform is the real machine (POSIX or
// Windows); tests put a scripted machine in its place and so can walk every
// outcome of every step without installing or breaking anything.
//
// Paths are std::filesystem::path; every text is UTF-8 (base/text.hpp
// converts between the two).
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace caselift::setup {

// The line written when the user interrupts the window (Ctrl+C). The real
// platform writes it from its interrupt handler, so it lives here, below the
// launcher's steps.
inline constexpr std::string_view kClosedByUser = "Приложение закрыто пользователем";

struct RuntimeVersion {
    int major = 0;
    int minor = 0;
    int micro = 0;
};

// The C++ runtime the launcher and the window module are built on.
struct Runtime {
    std::string name;  // "GCC", "Clang", "MSVC"
    RuntimeVersion version;
};

// How a child process ended.
struct ChildExit {
    bool signalled = false;  // ended by a signal (POSIX only)
    long long code = 0;      // exit status, or the signal's number
};

// A program or a module that could not be started or loaded at all.
class StartFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LoadResult {
    bool loaded = false;
    std::string message;  // the loader's text when not loaded
};

// The window module's start function, ready to call with argc/argv.
using WindowStart = std::function<void(int argc, char** argv)>;

class Platform {
public:
    virtual ~Platform() = default;

    virtual Runtime runtime() const = 0;

    // Whether this is Windows, and the system's one-line description
    // (name, release and version as the system reports them).
    virtual bool is_windows() const = 0;
    virtual std::string system_description() const = 0;

    // The directory the launcher's executable lies in: where its installer,
    // its own libraries, the window module and the COM bridge's post-install
    // script are looked for.
    virtual std::filesystem::path own_directory() const = 0;

    virtual bool exists(const std::filesystem::path& path) const = 0;

    // Runs `program` with `args` (no shell), sharing console, environment and
    // working directory, and waits for it. Throws StartFailure when the
    // program cannot be started.
    virtual ChildExit run(const std::filesystem::path& program, const std::vector<std::string>& args) = 0;

    // Loads a library into this process and keeps it loaded. A bare file name
    // goes through the system's own search (never the working directory); a
    // path is taken as it is. A library that is missing or cannot be loaded
    // gives loaded == false; a failure of any other kind is thrown.
    virtual LoadResult load_library(const std::filesystem::path& library) = 0;

    // Loads the window module at `module` and resolves its start function.
    // Throws StartFailure with the loader's message when either fails. While
    // the returned start function runs, an interrupt (Ctrl+C) writes two
    // line breaks and kClosedByUser to standard output and ends the process
    // with status 0.
    virtual WindowStart load_window(const std::filesystem::path& module) = 0;
};

// The machine the launcher runs on.
class SystemPlatform final : public Platform {
public:
    Runtime runtime() const override;
    bool is_windows() const override;
    std::string system_description() const override;
    std::filesystem::path own_directory() const override;
    bool exists(const std::filesystem::path& path) const override;
    ChildExit run(const std::filesystem::path& program, const std::vector<std::string>& args) override;
    LoadResult load_library(const std::filesystem::path& library) override;
    WindowStart load_window(const std::filesystem::path& module) override;
};

// The runtime this code was compiled with (from the compiler's macros).
Runtime compiled_runtime();

// Keeps the working directory out of the search for libraries that this
// process loads by name later, the launcher itself or the window (on
// Windows: only the application's folder and System32). POSIX dynamic
// linkers never look there: nothing to do.
void keep_libraries_out_of_the_working_directory() noexcept;

}  // namespace caselift::setup

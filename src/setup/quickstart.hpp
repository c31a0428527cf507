// The setup launcher `caselift-setup`: checks the prerequisites, installs and
// verifies the components the window needs, then starts the window in its own
// process.
//
// Everything here uses only the C++ standard library, the base layer (linked
// into the launcher itself) and the Platform seam, so the launcher runs, and
// reports, on a machine where nothing of the application is installed yet. Every line goes to the `out` stream handed in
// (standard output in the program), failure lines included.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform.hpp"

namespace caselift::setup {

// The COM bridge package: the application's automation bridge, whose
// post-install script the launcher runs.
inline constexpr std::string_view kComBridgePackage = "caselift-com-bridge";
#ifdef _WIN32
inline constexpr std::string_view kComBridgePostinstall = "caselift_com_bridge_postinstall.cmd";
#else
inline constexpr std::string_view kComBridgePostinstall = "caselift_com_bridge_postinstall";
#endif

// The dependency list, looked for in the working directory.
inline constexpr std::string_view kRequirementsFile = "requirements_gui.txt";

// Choices made when the launcher is built.
struct Settings {
    // The package installer: a bare name or relative path is taken beside
    // the launcher, an absolute path as it is. Shown as given in the texts.
    std::string installer;
    std::string repository_host;  // the code-hosting service, e.g. "GitHub"
    std::string repository_url;
    std::string issues_url;

    static Settings from_build();
};

// One component that the window needs, in the order they are verified.
struct Component {
    std::string_view role;
    std::string_view display_name;  // the package that provides it
    std::string_view file;          // the library's file name
    bool beside_launcher;           // ours: loaded by full path from the launcher's directory
};
std::span<const Component> components();

// The version test's rule: 3.8 or later; the micro number plays no part.
bool runtime_version_ok(const RuntimeVersion& version);

// The console line forms.
void print_header(std::ostream& out, std::string_view text);
void print_success(std::ostream& out, std::string_view text);
void print_error(std::ostream& out, std::string_view text);
void print_info(std::ostream& out, std::string_view text);

class Quickstart {
public:
    // argc/argv are handed on to the window's start function.
    Quickstart(Platform& platform, std::ostream& out, Settings settings, int argc = 0, char** argv = nullptr);

    bool check_runtime_version();
    bool check_operating_system();
    bool verify_imports();

    bool install_requirements();
    bool configure_com_bridge();
    bool run_gui();
    bool main_setup();
    void main_usage();

private:
    std::filesystem::path installer_path() const;
    std::string install_command() const;
    ChildExit run_child(const std::filesystem::path& program, const std::vector<std::string>& args);

    Platform& platform_;
    std::ostream& out_;
    Settings settings_;
    int argc_;
    char** argv_;
};

struct Options {
    bool help_full = false;
    bool install_only = false;
    bool skip_install = false;
};

// Reads the command line. Gives the options, or the exit status when the
// parser has already answered: 0 after -h/--help (help on `out`), 2 after a
// usage error (usage line and error on `err`, nothing on `out`).
std::variant<Options, int> parse_options(int argc, char** argv, std::ostream& out, std::ostream& err);

// The whole program: options, mode, exit status. A failure that no step
// handles is described on `err` and gives status 1.
int run_launcher(int argc, char** argv, Platform& platform, std::ostream& out, std::ostream& err,
                 const Settings& settings = Settings::from_build());

}  // namespace caselift::setup

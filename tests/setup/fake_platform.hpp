// A scripted machine for the launcher's steps: every answer is set by the
// test, every request is recorded.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform.hpp"

namespace caselift::setup::testing {

struct ChildCall {
    std::filesystem::path program;
    std::vector<std::string> args;
};

// A test fills the plain fields first, and the overrides only read them and append to the records.
// Paths match as they are spelled, without touching the disk: a key "/opt/a/../b" does not answer
// for "/opt/b".
class FakePlatform : public Platform {
public:
    Runtime runtime_value{"GCC", {12, 2, 0}};
    bool windows = true;
    std::string description = "Windows 10.0.19045";
    std::filesystem::path directory = "/opt/caselift/bin";
    std::set<std::filesystem::path> files;              // what exists
    std::map<std::filesystem::path, ChildExit> exits;   // per program; missing: exit 0
    std::set<std::filesystem::path> unstartable;        // run() throws StartFailure
    std::set<std::filesystem::path> missing_libraries;  // load_library: not loaded
    std::set<std::filesystem::path> broken_libraries;   // load_library throws
    std::string window_load_failure;                    // non-empty: load_window throws it
    std::function<void(int, char**)> window = [](int, char**) {};

    std::vector<ChildCall> children;
    std::vector<std::filesystem::path> loaded;
    std::vector<std::filesystem::path> windows_loaded;
    int window_starts = 0;

    Runtime runtime() const override { return runtime_value; }
    bool is_windows() const override { return windows; }
    std::string system_description() const override { return description; }
    std::filesystem::path own_directory() const override { return directory; }
    // Independent of the other sets: run() and the loaders never consult `files`, so a program can
    // run here without being listed as existing.
    bool exists(const std::filesystem::path& path) const override { return files.count(path) != 0; }

    ChildExit run(const std::filesystem::path& program, const std::vector<std::string>& args) override {
        // Refused before it is recorded, so `children` holds only the programs that started.
        if (unstartable.count(program) != 0)
            throw StartFailure("Не удалось запустить \"" + program.string() + "\": файл не найден");
        children.push_back({program, args});
        const auto found = exits.find(program);
        return found != exits.end() ? found->second : ChildExit{};
    }

    LoadResult load_library(const std::filesystem::path& library) override {
        // Unlike run(), the request is recorded before its outcome is decided, so failed loads
        // appear in `loaded` too. A library listed as both broken and missing throws.
        loaded.push_back(library);
        if (broken_libraries.count(library) != 0) throw StartFailure("сбой инициализации " + library.string());
        if (missing_libraries.count(library) != 0)
            return {false, library.string() + ": cannot open shared object file"};
        return {true, {}};
    }

    WindowStart load_window(const std::filesystem::path& module) override {
        windows_loaded.push_back(module);
        if (!window_load_failure.empty()) throw StartFailure(window_load_failure);
        // The returned function keeps a pointer to this fake, which must outlive it and stay where
        // it is. `window` is read when the function is called, so a test may still replace it
        // after the load. The start is counted first, so a window that throws is counted as well.
        return [this](int argc, char** argv) {
            ++window_starts;
            window(argc, argv);
        };
    }
};

}  // namespace caselift::setup::testing

// Runs code in child processes and collects what they write and how they end.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace caselift::setup::testing {

struct ProcessResult {
    int status = -1;  // exit status, or minus the signal's number
    std::string out;
    std::string err;
};

// Runs `program` with `args` in `cwd`; with `env`, that is its whole
// environment.
ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd,
                          const std::optional<std::map<std::string, std::string>>& env = std::nullopt);

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& content, bool executable = false);

// A fresh file name in the system's temporary directory.
std::filesystem::path scratch_file();

// Waits for `child` and reads what it wrote to `out` and `err` (then removes them).
ProcessResult collect(pid_t child, const std::filesystem::path& out, const std::filesystem::path& err);

// Runs `body` in a forked child whose standard output is collected; the
// child ends with status 0 if `body` returns.
template <typename Body>
ProcessResult run_forked(Body body) {
    const auto out = scratch_file();
    const auto err = scratch_file();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    return collect(child, out, err);
}

}  // namespace caselift::setup::testing

/*
 * Runs programs for the tests and gathers how they ended and what they wrote. run_process prepares
 * the argument and environment strings, then passes run_forked a body that sets up the child and
 * replaces it with the program. collect waits for a child, turns its end into one number and reads
 * its output back from two files, which it then deletes. The file helpers work in binary mode, so
 * bytes and line ends stay as they are.
 */
#include "process.hpp"

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>

#include "c_strings.hpp"

extern char** environ;

namespace caselift::setup::testing {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, without an error.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const fs::path& file, const std::string& content, bool executable) {
    {
        // The inner block closes the file before its mode changes; Linux refuses to execute a file
        // that is still open for writing.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) throw std::runtime_error("cannot write " + file.string());
    }
    if (executable)
        fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add);
}

fs::path scratch_file() {
    // The process id separates test programs running at once, the counter separates files within
    // one.
    static std::atomic<int> counter{0};
    return fs::temp_directory_path() /
           ("caselift-setup-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
}

ProcessResult collect(pid_t child, const fs::path& out, const fs::path& err) {
    ProcessResult result;
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0) throw std::runtime_error("cannot run the child process");
    // One number covers both endings: exit 7 gives 7, death by SIGTERM (15) gives -15.
    result.status = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    result.out = read_file(out);
    result.err = read_file(err);
    std::error_code ignored;
    fs::remove(out, ignored);
    fs::remove(err, ignored);
    return result;
}

ProcessResult run_process(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                          const std::optional<std::map<std::string, std::string>>& env) {
    CStrings argv(command_line(program, args));
    std::vector<std::string> env_strings;
    if (env)
        for (const auto& [name, value] : *env) env_strings.push_back(name + "=" + value);
    // A given map replaces the whole environment; without one this list stays empty and the child
    // gets the test's own `environ`.
    CStrings envp(std::move(env_strings));

    return run_forked([&] {
        const int null_fd = open("/dev/null", O_RDONLY);
        // Status 127 stands for a failed setup or exec. _exit leaves without running exit handlers
        // or flushing buffers copied from the parent.
        if (null_fd < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        dup2(null_fd, STDIN_FILENO);
        // execve does not search PATH, and a relative program path is resolved after the chdir, so
        // from `cwd`.
        execve(argv.data()[0], argv.data(), env ? envp.data() : environ);
        _exit(127);
    });
}

}  // namespace caselift::setup::testing

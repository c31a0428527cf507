// Code of a test run in a child process of its own (POSIX), for what must not
// reach the test's process: a file size limit, another user's identity, an
// ended process. The child gives back a text, and what it wrote to its
// standard error stream when asked.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace caselift::testing {

struct ChildResult {
    std::string text;    // what the body returned
    std::string errors;  // its standard error stream, with capture_errors
    int status = 0;      // how the child ended, as waitpid reports it
};

namespace child_detail {

inline std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

}  // namespace child_detail

// Runs `body` in a forked child, which then ends with status 0; the text
// the body returns comes back through a pipe. Throws std::runtime_error
// when no child can be made.
inline ChildResult in_child(const std::function<std::string()>& body, bool capture_errors = false) {
    int text_pipe[2], error_pipe[2] = {-1, -1};
    if (::pipe(text_pipe) != 0 || (capture_errors && ::pipe(error_pipe) != 0)) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == -1) throw std::runtime_error("fork");
    if (child == 0) {
        ::close(text_pipe[0]);
        if (capture_errors) {
            ::close(error_pipe[0]);
            ::dup2(error_pipe[1], 2);
        }
        const std::string text = body();
        (void)!::write(text_pipe[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(text_pipe[1]);
    if (capture_errors) ::close(error_pipe[1]);
    ChildResult result;
    result.text = child_detail::read_all(text_pipe[0]);
    ::close(text_pipe[0]);
    if (capture_errors) {
        result.errors = child_detail::read_all(error_pipe[0]);
        ::close(error_pipe[0]);
    }
    ::waitpid(child, &result.status, 0);
    return result;
}

// Lets this process's files grow to `bytes` at most (RLIMIT_FSIZE): a file
// size limit standing in for a full disk, in a child of in_child.
inline bool limit_file_size(rlim_t bytes) {
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace caselift::testing

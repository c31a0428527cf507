// caselift-report's line of progress: rewritten in place on standard error
// while a case runs, and wiped when the case ends. Only when standard error
// is a terminal (on Windows, a console): redirected to a file or a pipe it
// writes nothing, so logs and scripts see the same output as ever.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "reports/progress.hpp"

namespace caselift::cli {

class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Whether standard error is a terminal, so that the line is shown at all.
    bool shown() const noexcept { return terminal_; }

    // Puts `text` in place of the line shown (cut to the terminal's width, so
    // it never wraps onto a second line that a carriage return cannot reach).
    // Standard output is flushed first: what was printed comes before.
    void show(std::string_view text);

    // Wipes the line, leaving the cursor at the start of the empty line; to
    // be called before anything else is printed.
    void clear();

private:
    bool terminal_;
    std::size_t length_ = 0;  // characters on the line now
};

}  // namespace caselift::cli

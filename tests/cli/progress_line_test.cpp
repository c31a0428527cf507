// caselift-report's progress line on a terminal whose width changes between
// writes, as a window being narrowed or widened while a case runs.
#include "progress_line.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace caselift::cli {
namespace {

// UTF-8 characters in `text`.
std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The first `n` characters of `text`.
std::string first(const std::string& text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == n) break;
    return text.substr(0, i);
}

struct Write {
    unsigned short columns;  // the terminal's width at this write
    std::string text;        // shown; empty: the line is wiped
};

// What a ProgressLine writes to a terminal for `writes`, the terminal taking
// each write's width just before it: the pieces between carriage returns.
std::vector<std::string> pieces_written(const std::vector<Write>& writes) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {"<no terminal>"};
    const std::string slave_name = ptsname(master);
    const pid_t child = fork();
    if (child == 0) {
        const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        termios mode{};
        tcgetattr(slave, &mode);
        cfmakeraw(&mode);  // the bytes as written, no line feed turned into two
        tcsetattr(slave, TCSANOW, &mode);
        dup2(slave, STDERR_FILENO);
        {
            ProgressLine line;
            if (!line.shown()) _exit(3);
            for (const Write& w : writes) {
                const winsize size{24, w.columns, 0, 0};
                ioctl(slave, TIOCSWINSZ, &size);
                if (w.text.empty()) line.clear();
                else
                    line.show(w.text);
            }
        }
        _exit(0);
    }
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"<child failed>"};
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at; (at = out.find('\r', start)) != std::string::npos; start = at + 1)
        if (at > start) pieces.push_back(out.substr(start, at - start));
    if (start < out.size()) pieces.push_back(out.substr(start));
    return pieces;
}

// Every write, text and blanks alike, stays within the width the terminal
// has at that moment, less its last column: a narrowed window never gets a
// line that wraps, and one column wide it gets no text at all.
TEST(ProgressLine, EveryWriteFitsTheWidthTheTerminalHasThen) {
    const std::string long_text = "Кейс 1 из 2 — Чтение потоков: 12 из 40 — " + std::string(60, '#');
    const std::string short_text = "Кейс 2 из 2";
    const std::vector<Write> writes = {
        {80, long_text},  {20, long_text}, {20, short_text},  {80, long_text},
        {20, short_text}, {1, long_text},  {120, short_text}, {1, ""},
    };
    const std::vector<std::string> pieces = pieces_written(writes);
    // The wipe at width 1 has nothing to blank: it writes returns only.
    ASSERT_EQ(pieces.size(), writes.size() - 2) << ::testing::PrintToString(pieces);
    const std::vector<std::string> expected = {
        first(long_text, 79),
        first(long_text, 19),
        short_text + std::string(19 - characters(short_text), ' '),
        first(long_text, 79),
        // Blanks over the rest of the longer line, only as far as the width.
        short_text + std::string(19 - characters(short_text), ' '),
        short_text,
    };
    EXPECT_EQ(pieces, expected);
}

}  // namespace
}  // namespace caselift::cli

#include "progress_line.hpp"

#include <algorithm>
#include <iostream>

#include "terminal.hpp"

namespace caselift::cli {

namespace {

bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The first `limit` characters of UTF-8 `text`, and how many there are.
std::string_view first_characters(std::string_view text, std::size_t limit, std::size_t& count) {
    count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts_character(text[i])) continue;
        if (count == limit) return text.substr(0, i);
        ++count;
    }
    return text;
}

// The columns a line may take on the terminal as it is now: one stays free,
// as a line that fills the last column moves some terminals' cursor to the
// next line. The width is asked at every write, since the window may have
// been narrowed since the last one.
std::size_t usable_columns() { return terminal_width() - 1; }

}  // namespace

ProgressLine::ProgressLine() : terminal_(error_stream_is_terminal()) {}

void ProgressLine::show(std::string_view text) {
    if (!terminal_) return;
    std::cout.flush();
    const std::size_t columns = usable_columns();
    std::size_t length = 0;
    const std::string_view visible = first_characters(text, columns, length);
    std::string line = "\r";
    line += visible;
    // What is left of the line before is blanked, but never past the width:
    // spaces beyond it would wrap onto a line of their own.
    const std::size_t blank = std::min(length_, columns);
    if (length < blank) line.append(blank - length, ' ');
    std::cerr << line << std::flush;
    length_ = length;  // beyond it the line is blank now
}

void ProgressLine::clear() {
    if (!terminal_ || length_ == 0) return;
    std::cerr << '\r' << std::string(std::min(length_, usable_columns()), ' ') << '\r' << std::flush;
    length_ = 0;
}

}  // namespace caselift::cli

// The launcher's console text as the tests spell it out: a list of lines,
// their headers and rules.
#pragma once

#include <string>
#include <vector>

namespace caselift::setup::testing {

using Lines = std::vector<std::string>;

// The text of these lines, each ended by a line break.
inline std::string text(const Lines& lines) {
    std::string result;
    for (const auto& line : lines) result += line + "\n";
    return result;
}

inline Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A section header: a blank line, the title between two rules of 60 «=», a blank line.
inline Lines header(const std::string& title) {
    const std::string rule(60, '=');
    return {"", rule, "  " + title, rule, ""};
}

// The rule of the banners: 60 «█».
inline std::string blocks() {
    std::string line;
    for (int i = 0; i < 60; ++i) line += "█";
    return line;
}

}  // namespace caselift::setup::testing

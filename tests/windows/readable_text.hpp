// A failure text that a person can read: a fixed beginning, then words (the
// server's or the system's text, or "код ошибки" where the system has none)
// and the HRESULT last, as in "...: Access denied (0x80070005)" - never a
// bare number. (GoogleTest's regular expressions on Windows know no
// character classes, hence a matcher of its own.)
#pragma once

#include <string>

#include <gmock/gmock.h>

namespace caselift::testing {

MATCHER_P2(IsReadableFailure, beginning, code,
           std::string("begins with \"") + beginning + "\" and ends in words and " + code) {
    const std::string text = arg;
    const std::string start = beginning;
    std::string end = std::string(" (") + code + ")";
    if (text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0) end = code;
    if (text.size() < start.size() + end.size() || text.compare(0, start.size(), start) != 0 ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
        return false;
    const std::string words = text.substr(start.size(), text.size() - start.size() - end.size());
    for (unsigned char c : words)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80) return true;  // a letter, Latin or not
    return false;
}

}  // namespace caselift::testing

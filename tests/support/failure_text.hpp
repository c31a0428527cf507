// The message of the caselift::Error a piece of code throws, for tests that
// compare failure texts, and what such a text begins with or holds.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/error.hpp"

namespace caselift::testing {

// The message of the caselift::Error that `f` throws; a test failure (and an
// empty text) when it throws none.
inline std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    ADD_FAILURE() << "no caselift::Error";
    return {};
}

// The message of the caselift::Error that `f` throws, or "<no failure>" when
// it throws none: for tests where either outcome may be the right one.
inline std::string outcome_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return "<no failure>";
}

inline bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace caselift::testing

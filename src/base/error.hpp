// The one failure kind of Caselift.
//
// Every layer raises caselift::Error. It carries the Russian message shown to
// the user, the place in the source where it was raised and, when it wraps a
// failure from below, that failure too, so the window can show the whole chain
// with where each link arose.
#pragma once

#include <exception>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "base/export.h"

namespace caselift {

class CASELIFT_API Error : public std::exception {
public:
    explicit Error(std::string message, std::source_location where = std::source_location::current());

    // A failure that wraps `cause`; `message` is the complete new text
    // (usually a prefix followed by cause.message()).
    Error(std::string message, const Error& cause, std::source_location where = std::source_location::current());

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }
    const std::source_location& where() const noexcept { return where_; }
    // The wrapped failure, or nullptr.
    const Error* cause() const noexcept { return cause_.get(); }

    // The chain from this failure down to the first one, one line each:
    // "  <file>:<line>, <function>: <text>", where <function> is the short
    // name of readable_function_name and a wrapping failure shows only what
    // it added to its cause's message (its prefix without the closing ": ").
    // Used as the trace text. `shown`, when given, is applied to each text
    // (console_visible for a console, so that no text breaks its line).
    std::string trace(std::string (*shown)(std::string_view) = nullptr) const;

private:
    std::string message_;
    std::source_location where_;
    std::shared_ptr<const Error> cause_;
};

// A compiler's function signature (std::source_location::function_name(),
// GCC's or MSVC's form) as a reader names the function: "Reader::fail",
// "Caselift::Caselift", a lambda as its enclosing function; no return type,
// parameters, template arguments or namespaces. Text it cannot make sense
// of comes back unchanged.
CASELIFT_API std::string readable_function_name(std::string_view function_name);

// Converts the exception currently being handled into an Error (for use
// inside catch(...)). A caselift::Error is returned as it is; a std::exception
// becomes an Error with its what() text; anything else gets a generic text.
CASELIFT_API Error current_error(std::source_location where = std::source_location::current());

// Inside catch(...): throws a new Error whose message is `prefix` followed by
// the caught failure's message, wrapping it.
[[noreturn]] CASELIFT_API void rethrow_with_prefix(std::string_view prefix,
                                                   std::source_location where = std::source_location::current());

}  // namespace caselift

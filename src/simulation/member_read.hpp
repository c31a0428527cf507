// The read of one value from the simulator, for every reader of a case: a
// property object's GetValue, an element of a sequence, and what the
// simulator's empty value and a lost simulator mean for them.
//
// The simulator does not fail a GetValue it cannot compute: it returns
// −32767 (−32768 for a hidden value), inside sequences too. Taken as a
// number it would print as −32767 kg/h, so it is an absent value here,
// before anything converts it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "automation/object.hpp"

namespace caselift::member_read {

inline constexpr double kNotComputed = -32767.0;
inline constexpr double kHidden = -32768.0;
// Exactly the two numbers, as the simulator returns them.
constexpr bool is_empty_value(double value) noexcept { return value == kNotComputed || value == kHidden; }

// One value as the simulator gave it.
struct Read {
    enum class Kind : unsigned char {
        Number,  // a finite number, not the empty value
        Empty,   // the simulator's empty value
        Failed,  // the call failed, or gave no finite number (past the end of a sequence, too)
    };
    Kind kind = Kind::Failed;
    double number = 0.0;

    std::optional<double> value() const noexcept {
        return kind == Kind::Number ? std::optional<double>(number) : std::nullopt;
    }
};

// GetValue(unit) on a property object. A failure of the call is a Failed
// read, except that a simulator that has gone (automation::ServerUnavailable)
// passes through: no further value can be read, and it is no missing value.
Read get_value(const automation::Object& property, std::string_view unit);

// The property object `member` of `owner`, then get_value. A failed read of
// the property object passes through: whether that fails the whole read or
// leaves a missing member is the caller's rule.
Read read_value(const automation::Object& owner, std::string_view member, std::string_view unit);

// Element `index` of a sequence the simulator gave. Never fails: past the end
// or not a number is a Failed read.
Read element(const automation::Value& sequence, std::size_t index) noexcept;

}  // namespace caselift::member_read

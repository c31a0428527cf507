/*
 * Puts scalar reads and sequence elements through one classifier, so both judge a number alike;
 * they differ in which failures they let escape.
 */
#include "simulation/member_read.hpp"

#include <cmath>
#include <span>

namespace caselift::member_read {

namespace {

using automation::Value;

// The empty value is tested first: −32767 is finite and would otherwise pass as a Number.
Read of_number(double value) noexcept {
    if (is_empty_value(value)) return {Read::Kind::Empty, value};
    if (!std::isfinite(value)) return {};
    return {Read::Kind::Number, value};
}

}  // namespace

Read get_value(const automation::Object& property, std::string_view unit) {
    try {
        const Value arg{unit};
        return of_number(property.call("GetValue", std::span<const Value>(&arg, 1)).as_double());
    } catch (const automation::ServerUnavailable&) {
        throw;  // a lost simulator is no missing value
    } catch (...) {
        return {};
    }
}

Read read_value(const automation::Object& owner, std::string_view member, std::string_view unit) {
    // get_object runs outside get_value's try, so its failure reaches the caller, while a failed
    // GetValue becomes a Failed read.
    return get_value(owner.get_object(member), unit);
}

Read element(const automation::Value& sequence, std::size_t index) noexcept {
    try {
        if (index >= sequence.array_size()) return {};
        return of_number(sequence.number_at(index));
    } catch (...) {
        return {};  // an element that is no number
    }
}

}  // namespace caselift::member_read

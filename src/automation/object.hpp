// Late-bound automation: values, object handles and the interface every
// automation object implements (a stand-in simulator object, or a wrapper
// around a Windows IDispatch pointer).
//
// Member names match case-insensitively, as COM's do: `name` and `Name` are
// one member. Every failure is a caselift::Error with a Russian text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/export.h"

namespace caselift::automation {

class Dispatch;
class Value;

// What a member of an automation object is, as the object itself knows it.
// A call through IDispatch does not always say: Visual Basic reads every
// member with DISPATCH_METHOD and DISPATCH_PROPERTYGET both set, and the
// server answers with the property or calls the method, whichever it is.
enum class MemberKind {
    Unknown,   // the object cannot tell (an object reached late-bound through COM)
    Missing,   // the object has no member of that name
    Property,  // read by get (with arguments, by call: a parameterised property), written by put
    Method,    // called by call
};

// A reference to an automation object. Copies share the object (like an
// AddRef'd interface pointer); the object lives while any handle does.
class CASELIFT_API Object {
public:
    Object() = default;
    explicit Object(std::shared_ptr<Dispatch> impl) : impl_(std::move(impl)) {}

    explicit operator bool() const noexcept { return impl_ != nullptr; }
    Dispatch* get() const noexcept { return impl_.get(); }

    // Reads the property `name`.
    Value get(std::string_view name) const;
    // Reads the property `name` and requires an object.
    Object get_object(std::string_view name) const;
    // Writes the property `name` (a DISPATCH_PROPERTYPUT on COM).
    void put(std::string_view name, const Value& value) const;
    // Calls the method `name` with the arguments in order.
    Value call(std::string_view name, std::initializer_list<Value> args) const;
    Value call(std::string_view name, std::span<const Value> args) const;
    // The elements of a collection, in the order the object yields them.
    std::vector<Value> elements() const;
    // What the member `name` is (Dispatch::member_kind); Unknown for an
    // empty handle.
    MemberKind member_kind(std::string_view name) const noexcept;
    // Lets go of what the client keeps on the side for the objects reached
    // from the same create_object as this one (a COM client's member ids and
    // the objects it knows by identity, each a reference held in the
    // server): those objects still work, only without the shortcuts. For the
    // end of a case. Nothing to do for an empty handle or a stand-in object.
    void release_caches() const noexcept;

    friend bool operator==(const Object& a, const Object& b) noexcept { return a.impl_ == b.impl_; }

private:
    // Fails with a clear text when the handle is empty.
    Dispatch& target() const;
    std::shared_ptr<Dispatch> impl_;
};

// Arrays are immutable once built and shared between copies, so handing a
// long fraction sequence around costs nothing. An array of numbers only (what
// the simulator serves fractions as) is kept as plain numbers: a fifth of the
// memory of the same numbers as Values.
using ArrayRef = std::shared_ptr<const std::vector<Value>>;
using NumbersRef = std::shared_ptr<const std::vector<double>>;

// The counterpart of a COM VARIANT, restricted to the kinds Caselift needs.
class CASELIFT_API Value {
public:
    enum class Kind { Empty, Bool, Int, Double, Text, Object, Array };

    Value() = default;
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(std::int64_t i) : v_(i) {}
    Value(double d) : v_(d) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Object o) : v_(std::move(o)) {}
    Value(ArrayRef a) : v_(std::move(a)) {}
    Value(std::vector<Value> elements);
    // An array of these numbers (Kind::Array, each element a Kind::Double).
    static Value numbers(std::vector<double> numbers);

    Kind kind() const noexcept { return v_.index() == kNumbersIndex ? Kind::Array : static_cast<Kind>(v_.index()); }
    bool is_empty() const noexcept { return kind() == Kind::Empty; }

    // Typed access. Each fails with a caselift::Error whose Russian text names
    // the expected and the actual kind, except that as_double also takes a
    // whole number (as VARIANT coercion would).
    bool as_bool() const;
    std::int64_t as_int() const;
    double as_double() const;
    const std::string& as_text() const;
    const Object& as_object() const;
    // The elements of an array (a copy: an array of numbers is not stored as
    // Values).
    std::vector<Value> as_array() const;
    // The numbers of an array kept as plain numbers, or nullptr for any other
    // value (also an array of Values that happen to be numbers).
    const std::vector<double>* stored_numbers() const noexcept;
    // Both are arrays and share one storage (copies of one array do).
    bool shares_array_with(const Value& other) const noexcept;

    // The length of an array, and its element `i` as a number: what
    // as_array().size() and as_array()[i].as_double() give, failing alike,
    // and with a text of its own for an `i` past the end.
    std::size_t array_size() const;
    double number_at(std::size_t i) const;

    // Russian name of a kind, for failure texts ("число", "текст", ...).
    static std::string_view kind_name(Kind k) noexcept;

private:
    // What an array's elements are kept in, or nullptr for any other value.
    const void* array_storage() const noexcept;

    static constexpr std::size_t kNumbersIndex = 7;
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Object, ArrayRef, NumbersRef> v_;
};

// What an automation object implements. Implementations match member names
// case-insensitively and raise caselift::Error on every failure.
class CASELIFT_API Dispatch {
public:
    virtual ~Dispatch() = default;
    virtual Value get(std::string_view name) = 0;
    virtual void put(std::string_view name, const Value& value) = 0;
    virtual Value call(std::string_view name, std::span<const Value> args) = 0;
    virtual std::vector<Value> elements() = 0;
    // What the member `name` is, from what the object knows of itself: no
    // access to the member, nothing asked of a server, never a failure.
    // Objects that cannot tell say Unknown.
    virtual MemberKind member_kind(std::string_view) const noexcept { return MemberKind::Unknown; }
    // See Object::release_caches. Objects that keep nothing on the side have
    // nothing to do.
    virtual void release_caches() noexcept {}
};

// The automation server itself is out of reach: its process has gone, or it
// stayed busy past the client's wait. Unlike the failure of one member, no
// further call on the server can succeed, so a reader that takes a failed
// value for a missing one must let this pass.
class CASELIFT_API ServerUnavailable : public Error {
public:
    using Error::Error;
};

// Case-insensitive comparison of member names (ASCII letters fold; COM's
// member names are ASCII).
CASELIFT_API bool same_member(std::string_view a, std::string_view b) noexcept;

}  // namespace caselift::automation

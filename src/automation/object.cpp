/*
 * Implements typed access to the variant inside Value and forwards the operations of an Object
 * handle to the Dispatch it shares. An array has two storages, ArrayRef and NumbersRef, that both
 * report Kind::Array, so the array readers have to consider both. A typed accessor that finds
 * another kind ends in wrong_kind, which throws. Most Object operations go through target(), which
 * throws on an empty handle; member_kind and release_caches are noexcept and test the handle
 * themselves.
 */
#include "automation/object.hpp"

#include "base/error.hpp"
#include "base/text.hpp"

#include <type_traits>
#include <variant>

namespace caselift::automation {

namespace {
// Being noreturn, it lets the accessors end with this call and no return statement.
[[noreturn]] void wrong_kind(Value::Kind expected, Value::Kind actual) {
    std::string text = "Ожидалось значение вида «";
    text += Value::kind_name(expected);
    text += "», получено «";
    text += Value::kind_name(actual);
    text += "»";
    throw Error(std::move(text));
}
}  // namespace

Value::Value(std::vector<Value> elements) : v_(std::make_shared<const std::vector<Value>>(std::move(elements))) {}

Value Value::numbers(std::vector<double> numbers) {
    // kind() maps this index to Kind::Array and casts the others straight to Kind, so the
    // variant's alternatives must stay in the order of the enumerators, with NumbersRef after
    // them.
    static_assert(std::is_same_v<std::variant_alternative_t<kNumbersIndex, decltype(v_)>, NumbersRef>);
    Value out;
    out.v_ = std::make_shared<const std::vector<double>>(std::move(numbers));
    return out;
}

std::string_view Value::kind_name(Kind k) noexcept {
    switch (k) {
    case Kind::Empty: return "пусто";
    case Kind::Bool: return "логическое значение";
    case Kind::Int: return "целое число";
    case Kind::Double: return "число";
    case Kind::Text: return "текст";
    case Kind::Object: return "объект";
    case Kind::Array: return "массив";
    }
    return "?";
}

bool Value::as_bool() const {
    if (const auto* b = std::get_if<bool>(&v_)) return *b;
    wrong_kind(Kind::Bool, kind());
}

// A Double is refused even when it is whole, such as 3.0.
std::int64_t Value::as_int() const {
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    wrong_kind(Kind::Int, kind());
}

double Value::as_double() const {
    if (const auto* d = std::get_if<double>(&v_)) return *d;
    // Exact up to 2^53 in magnitude; beyond that it may round: 9007199254740993 becomes
    // 9007199254740992.
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    wrong_kind(Kind::Double, kind());
}

const std::string& Value::as_text() const {
    if (const auto* s = std::get_if<std::string>(&v_)) return *s;
    wrong_kind(Kind::Text, kind());
}

const Object& Value::as_object() const {
    if (const auto* o = std::get_if<Object>(&v_)) {
        // A null object read from COM is stored as an empty handle: the kind is right, but there
        // is nothing to use.
        if (*o) return *o;
        throw Error("Получена пустая ссылка на объект");
    }
    wrong_kind(Kind::Object, kind());
}

std::vector<Value> Value::as_array() const {
    if (const auto* n = stored_numbers()) return {n->begin(), n->end()};
    // A Value can be built from a null ArrayRef; it counts as an empty array here and in
    // array_size.
    if (const auto* a = std::get_if<ArrayRef>(&v_)) return *a ? **a : std::vector<Value>{};
    wrong_kind(Kind::Array, kind());
}

const std::vector<double>* Value::stored_numbers() const noexcept {
    const auto* n = std::get_if<NumbersRef>(&v_);
    return n != nullptr ? n->get() : nullptr;
}

const void* Value::array_storage() const noexcept {
    if (const auto* a = std::get_if<ArrayRef>(&v_)) return a->get();
    if (const auto* n = std::get_if<NumbersRef>(&v_)) return n->get();
    return nullptr;
}

bool Value::shares_array_with(const Value& other) const noexcept {
    // The null test keeps two values that are not arrays from counting as sharing. Equal arrays
    // built separately do not share either.
    return array_storage() != nullptr && array_storage() == other.array_storage();
}

std::size_t Value::array_size() const {
    if (const auto* n = std::get_if<NumbersRef>(&v_)) return *n ? (*n)->size() : 0;
    if (const auto* a = std::get_if<ArrayRef>(&v_)) return *a ? (*a)->size() : 0;
    wrong_kind(Kind::Array, kind());
}

double Value::number_at(std::size_t i) const {
    // Fails first if this is no array. A null array has size 0, so the check below rejects every
    // index and the dereference at the end is sound.
    const std::size_t size = array_size();
    if (i >= size)
        throw Error("Нет элемента " + std::to_string(i) + " в массиве из " + std::to_string(size) + " элементов");
    if (const auto* n = stored_numbers()) return (*n)[i];
    return (*std::get<ArrayRef>(v_))[i].as_double();
}

Dispatch& Object::target() const {
    if (!impl_) throw Error("Обращение к пустой ссылке на объект");
    return *impl_;
}

Value Object::get(std::string_view name) const { return target().get(name); }

// as_object refers into the temporary Value, so the handle must be returned by value.
Object Object::get_object(std::string_view name) const { return target().get(name).as_object(); }

void Object::put(std::string_view name, const Value& value) const { target().put(name, value); }

Value Object::call(std::string_view name, std::initializer_list<Value> args) const {
    // The span refers to the caller's list, which lasts only for this call.
    return target().call(name, std::span<const Value>(args.begin(), args.size()));
}

Value Object::call(std::string_view name, std::span<const Value> args) const { return target().call(name, args); }

std::vector<Value> Object::elements() const { return target().elements(); }

MemberKind Object::member_kind(std::string_view name) const noexcept {
    return impl_ ? impl_->member_kind(name) : MemberKind::Unknown;
}

void Object::release_caches() const noexcept {
    if (impl_) impl_->release_caches();
}

bool same_member(std::string_view a, std::string_view b) noexcept { return iequals_ascii(a, b); }

}  // namespace caselift::automation

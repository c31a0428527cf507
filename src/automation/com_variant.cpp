/*
 * Converts between VARIANT and Value in both directions. Reading starts in from_variant, which
 * looks at the array and reference flags before the plain type. array_value first tries
 * plain_numbers and otherwise hands the elements back to from_variant one by one; to_variant
 * likewise calls itself for the elements of a mixed array. Failures leave as Error, so temporary
 * VARIANTs and array locks sit in holders that let go on unwinding. to_variant sets the type of a
 * string, object or array last, so `out` stays VT_EMPTY if building the content throws.
 */
#include "automation/com_variant.hpp"

#include <oleauto.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "automation/com_client.hpp"
#include "automation/com_errors.hpp"
#include "base/error.hpp"
#include "base/text.hpp"

namespace caselift::automation {

using Microsoft::WRL::ComPtr;

namespace {

// Handles as com_wrap makes them, each in a session of its own.
class Wrap final : public ObjectImport {
public:
    // com_wrap gets the bare pointer; the reference in `dispatch` is dropped on return, so the
    // handle cannot rely on it.
    Object adopt(ComPtr<IDispatch> dispatch) const override { return com_wrap(dispatch.Get()); }
};

// Serves VT_DISPATCH and VT_UNKNOWN alike. Null gives an empty handle, which is still Kind::Object
// and not Empty. The reference that QueryInterface adds goes to `import`; the VARIANT keeps its
// own.
Value object_value(IUnknown* unknown, const ObjectImport& import) {
    if (unknown == nullptr) return Value(Object());
    ComPtr<IDispatch> dispatch;
    const HRESULT hr = unknown->QueryInterface(IID_PPV_ARGS(&dispatch));
    if (FAILED(hr) || !dispatch)
        throw Error("Объект COM не поддерживает автоматизацию (IDispatch): " + hresult_text(hr));
    return Value(import.adopt(std::move(dispatch)));
}

// The SAFEARRAY's data, accessed while this lives.
class ArrayData {
public:
    // If this throws, the destructor does not run, so an array that was not locked is not
    // unlocked.
    explicit ArrayData(SAFEARRAY* array) : array_(array) {
        const HRESULT hr = SafeArrayAccessData(array, &data_);
        if (FAILED(hr)) throw Error("Не удалось прочитать массив COM: " + hresult_text(hr));
    }
    ~ArrayData() { SafeArrayUnaccessData(array_); }
    ArrayData(const ArrayData&) = delete;
    ArrayData& operator=(const ArrayData&) = delete;
    void* get() const noexcept { return data_; }

private:
    SAFEARRAY* array_;
    void* data_ = nullptr;
};

// The element types whose bytes array_value can copy to the start of the VARIANT's union and then
// label with the type. VT_VARIANT and VT_DECIMAL are absent because they are fetched differently
// there.
bool stored_in_the_union(VARTYPE type) {
    switch (type) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_BOOL:
    case VT_ERROR: return true;
    default: return false;
    }
}

// Numbers only, the usual result (fractions of every component), read
// straight from the array's data: a SAFEARRAY of VT_R8, or of VARIANTs that
// are each a VT_R8 (the one form of it a script can read). Nothing for any
// other array.
std::optional<std::vector<double>> plain_numbers(SAFEARRAY* array, VARTYPE element_type, std::size_t count) {
    // Type and element size must both match before the memory is read as doubles.
    if (element_type == VT_R8 && SafeArrayGetElemsize(array) == sizeof(double)) {
        const ArrayData data(array);
        const auto* numbers = static_cast<const double*>(data.get());
        return std::vector<double>(numbers, numbers + count);
    }
    if (element_type != VT_VARIANT || SafeArrayGetElemsize(array) != sizeof(VARIANT)) return std::nullopt;
    const ArrayData data(array);
    const auto* variants = static_cast<const VARIANT*>(data.get());
    std::vector<double> numbers(count);
    for (std::size_t i = 0; i < count; ++i) {
        // One other element gives up the shortcut, and array_value reads the array again from the
        // start: {0.5, VT_I4 1} keeps its 1 as an Int.
        if (variants[i].vt != VT_R8) return std::nullopt;
        numbers[i] = variants[i].dblVal;
    }
    return numbers;
}

Value array_value(const VARIANT& v, const ObjectImport& import) {
    // With VT_BYREF the VARIANT holds a pointer to the array pointer, and either may be null; both
    // cases read as an empty array.
    SAFEARRAY* array = (v.vt & VT_BYREF) != 0 ? (v.pparray != nullptr ? *v.pparray : nullptr) : v.parray;
    if (array == nullptr) return Value(std::vector<Value>{});
    const UINT dims = SafeArrayGetDim(array);
    if (dims != 1) throw Error("Массив COM с числом измерений " + std::to_string(dims) + " не поддерживается");
    LONG lower = 0;
    LONG upper = -1;
    HRESULT hr = SafeArrayGetLBound(array, 1, &lower);
    if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(array, 1, &upper);
    if (FAILED(hr)) throw Error("Не удалось прочитать границы массива COM: " + hresult_text(hr));
    // Both bounds are inclusive: 1..3 gives 3 elements, and 0..-1, the form of an empty array,
    // gives 0.
    const std::size_t count = upper >= lower ? static_cast<std::size_t>(upper - lower) + 1 : 0;

    const VARTYPE element_type = static_cast<VARTYPE>(v.vt & VT_TYPEMASK);
    if (count > 0)
        if (auto numbers = plain_numbers(array, element_type, count)) return Value::numbers(std::move(*numbers));
    // Checked before the loop, so an unsupported element type fails even when the array is empty.
    if (element_type != VT_VARIANT && element_type != VT_DECIMAL && !stored_in_the_union(element_type))
        throw Error("Массив COM с элементами типа " + std::to_string(element_type) + " не поддерживается");
    std::vector<Value> out;
    out.reserve(count);
    // SafeArrayGetElement takes indices within the array's own bounds, so counting starts at
    // `lower`, not at 0.
    for (LONG i = lower; i <= upper; ++i) {
        // SafeArrayGetElement hands out a copy, with its own string or object reference; a holder
        // per pass frees it before the next element.
        VariantHolder element;
        if (element_type == VT_VARIANT) {
            hr = SafeArrayGetElement(array, &i, &element.v);
        } else if (element_type == VT_DECIMAL) {
            hr = SafeArrayGetElement(array, &i, &element.v.decVal);
            if (SUCCEEDED(hr)) element.v.vt = VT_DECIMAL;  // decVal overlays the type field
        } else {
            // llVal lies at the start of the union, where the smaller members begin too. The type
            // is set only after success, so that a failed read leaves VT_EMPTY for the holder to
            // clear.
            hr = SafeArrayGetElement(array, &i, &element.v.llVal);
            if (SUCCEEDED(hr)) element.v.vt = element_type;
        }
        if (FAILED(hr))
            throw Error("Не удалось прочитать элемент " + std::to_string(i) + " массива COM: " + hresult_text(hr));
        // An element that is itself an array or a reference is resolved by this call, so an array
        // of arrays keeps its nesting.
        out.push_back(from_variant(element.v, import));
    }
    return Value(std::move(out));
}

// Numbers that Value has no kind for (currency, dates, decimals) as doubles.
Value coerced_double(const VARIANT& v) {
    VariantHolder d;
    // The source is only read; the API takes it without const.
    const HRESULT hr = VariantChangeType(&d.v, const_cast<VARIANT*>(&v), 0, VT_R8);
    if (FAILED(hr)) throw Error("Не удалось преобразовать значение COM в число: " + hresult_text(hr));
    return Value(d.v.dblVal);
}

// The length comes from the BSTR and not from a terminator, so embedded null characters survive. A
// null BSTR is by convention an empty string.
std::string bstr_text(BSTR b) { return b == nullptr ? std::string() : to_utf8(std::wstring_view(b, SysStringLen(b))); }

// A SAFEARRAY of `count` elements of `type`, filled by fill(data) and given
// to the caller; destroyed (with what fill wrote) if fill fails.
template <class Fill>
SAFEARRAY* new_array(VARTYPE type, std::size_t count, Fill&& fill) {
    // Without this check the cast below would wrap where size_t has 64 bits: 4294967297 elements
    // would become 1, and `fill` would write past the end.
    if (count > static_cast<std::size_t>(std::numeric_limits<ULONG>::max())) throw Error("Слишком длинный массив");
    SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(count));
    if (array == nullptr) throw Error("Недостаточно памяти");
    try {
        // Declared inside the try block so that the lock is released before the catch clause runs:
        // SafeArrayDestroy refuses a locked array.
        const ArrayData data(array);
        fill(data.get());
    } catch (...) {
        SafeArrayDestroy(array);
        throw;
    }
    return array;
}

bool is_number(const Value& v) { return v.kind() == Value::Kind::Double || v.kind() == Value::Kind::Int; }

}  // namespace

Value from_variant(const VARIANT& variant) { return from_variant(variant, Wrap()); }

// The flags are tested first because the switch below compares the whole of `vt`. VT_ARRAY
// precedes VT_BYREF since an array may carry both, and array_value deals with that pair itself.
Value from_variant(const VARIANT& v, const ObjectImport& import) {
    if ((v.vt & VT_ARRAY) != 0) return array_value(v, import);
    if ((v.vt & VT_BYREF) != 0) {
        if (v.vt == (VT_BYREF | VT_VARIANT)) {
            if (v.pvarVal == nullptr) return Value();
            return from_variant(*v.pvarVal, import);
        }
        // A reference to a plain value: copy it out and convert the copy.
        VariantHolder copy;
        // VariantCopyInd removes the VT_BYREF flag, so the call below goes on to a plain value.
        const HRESULT hr = VariantCopyInd(&copy.v, const_cast<VARIANT*>(&v));
        if (FAILED(hr)) throw Error("Не удалось прочитать значение COM по ссылке: " + hresult_text(hr));
        return from_variant(copy.v, import);
    }
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: return Value();
    // Anything but zero is true: VARIANT_TRUE is -1, but a server that sends 1 is understood as
    // well.
    case VT_BOOL: return Value(v.boolVal != VARIANT_FALSE);
    case VT_I1: return Value(static_cast<std::int64_t>(v.cVal));
    case VT_UI1: return Value(static_cast<std::int64_t>(v.bVal));
    case VT_I2: return Value(static_cast<std::int64_t>(v.iVal));
    case VT_UI2: return Value(static_cast<std::int64_t>(v.uiVal));
    case VT_I4: return Value(static_cast<std::int64_t>(v.lVal));
    case VT_UI4: return Value(static_cast<std::int64_t>(v.ulVal));
    case VT_INT: return Value(static_cast<std::int64_t>(v.intVal));
    case VT_UINT: return Value(static_cast<std::int64_t>(v.uintVal));
    case VT_I8: return Value(static_cast<std::int64_t>(v.llVal));
    case VT_UI8:
        // Values up to 9223372036854775807 stay whole numbers. From 9223372036854775808 on they
        // would turn negative as int64, so they become doubles, which may round.
        if (v.ullVal > static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max()))
            return Value(static_cast<double>(v.ullVal));
        return Value(static_cast<std::int64_t>(v.ullVal));
    case VT_R4: return Value(static_cast<double>(v.fltVal));
    case VT_R8: return Value(v.dblVal);
    // Currency is an integer scaled by 10000: a stored 125000 arrives as 12.5.
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL: return coerced_double(v);
    case VT_BSTR: return Value(bstr_text(v.bstrVal));
    case VT_DISPATCH: return object_value(v.pdispVal, import);
    case VT_UNKNOWN: return object_value(v.punkVal, import);
    case VT_ERROR:
        // An optional argument left out, as servers report it.
        if (v.scode == DISP_E_PARAMNOTFOUND) return Value();
        throw Error("Сервер COM вернул код ошибки вместо значения: " + hresult_text(v.scode));
    default: break;
    }
    throw Error("Значение COM типа " + std::to_string(v.vt) + " не поддерживается");
}

BSTR make_bstr(std::string_view utf8) {
    const std::wstring wide = to_wide(utf8);
    // An empty text yields a BSTR of length 0, not null, so null here means that the allocation
    // failed.
    BSTR b = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (b == nullptr) throw Error("Недостаточно памяти");
    return b;
}

// `out` is overwritten without being cleared, so a string or object it already held would leak.
void to_variant(const Value& value, VARIANT& out, const NativeObjectExport& native) {
    switch (value.kind()) {
    case Value::Kind::Empty: out.vt = VT_EMPTY; return;
    case Value::Kind::Bool:
        out.vt = VT_BOOL;
        out.boolVal = value.as_bool() ? VARIANT_TRUE : VARIANT_FALSE;
        return;
    case Value::Kind::Int: {
        const std::int64_t i = value.as_int();
        // 2147483647 still travels as VT_I4, 2147483648 as VT_I8.
        if (i >= std::numeric_limits<LONG>::min() && i <= std::numeric_limits<LONG>::max()) {
            out.vt = VT_I4;
            out.lVal = static_cast<LONG>(i);
        } else {
            out.vt = VT_I8;
            out.llVal = i;
        }
        return;
    }
    case Value::Kind::Double:
        out.vt = VT_R8;
        out.dblVal = value.as_double();
        return;
    case Value::Kind::Text:
        out.bstrVal = make_bstr(value.as_text());
        out.vt = VT_BSTR;
        return;
    case Value::Kind::Object: {
        // as_object throws for an empty handle, so a null object that from_variant accepted cannot
        // be sent back.
        const Object& object = value.as_object();
        IDispatch* dispatch = com_dispatch_of(object);
        if (dispatch != nullptr) {
            // VariantClear on `out` will release one reference, so one is added here. The pointer
            // from `native` already brings its own and must not get a second.
            dispatch->AddRef();
        } else if (native) {
            dispatch = native(object);
        } else {
            throw Error("Объект, созданный вне COM, нельзя передать через COM");
        }
        out.pdispVal = dispatch;
        out.vt = VT_DISPATCH;
        return;
    }
    case Value::Kind::Array: {
        // Always a SAFEARRAY of VARIANT, the one array every automation
        // client reads (a script reads no other); created as VT_EMPTY.
        const auto number = [](VARIANT& element, double x) {
            element.vt = VT_R8;
            element.dblVal = x;
        };
        // Numbers kept as plain doubles are written directly, without building a Value for each.
        if (const auto* stored = value.stored_numbers()) {
            out.parray = new_array(VT_VARIANT, stored->size(), [&](void* data) {
                auto* variants = static_cast<VARIANT*>(data);
                for (std::size_t i = 0; i < stored->size(); ++i) number(variants[i], (*stored)[i]);
            });
            out.vt = static_cast<VARTYPE>(VT_ARRAY | VT_VARIANT);
            return;
        }
        const std::vector<Value> elements = value.as_array();
        bool numbers = true;
        // The form is chosen for the whole array: {1, 2.5} goes out as two VT_R8, while {1, "a"}
        // keeps VT_I4 beside VT_BSTR.
        for (const Value& e : elements) numbers = numbers && is_number(e);
        out.parray = new_array(VT_VARIANT, elements.size(), [&](void* data) {
            auto* variants = static_cast<VARIANT*>(data);
            for (std::size_t i = 0; i < elements.size(); ++i) {
                if (numbers) {
                    number(variants[i], elements[i].as_double());
                } else {
                    // The slot is still VT_EMPTY, as to_variant requires. If this throws,
                    // new_array destroys the array together with the elements already written.
                    to_variant(elements[i], variants[i], native);
                }
            }
        });
        out.vt = static_cast<VARTYPE>(VT_ARRAY | VT_VARIANT);
        return;
    }
    }
}

}  // namespace caselift::automation

// The IDispatch client. Everything that crosses into COM is converted here:
// names and texts to UTF-16 BSTRs, Values to VARIANTs and back, failures to
// Russian texts that carry the server's own description or the system's text
// for the HRESULT.
#include "automation/com_client.hpp"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/com_unknown.hpp"
#include "base/address_map.hpp"
#include "base/error.hpp"
#include "base/text.hpp"

namespace caselift::automation {

namespace {

// A VARIANT that is cleared however the scope is left.
struct VariantHolder {
    VARIANT v;
    VariantHolder() { VariantInit(&v); }
    ~VariantHolder() { VariantClear(&v); }
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
};

// Call arguments, cleared however the scope is left.
class VariantArray {
public:
    // The simulator's members take at most one argument: those few need no
    // heap block.
    explicit VariantArray(std::size_t n) : size_(n) {
        if (n > few_.size()) many_.resize(n);
        for (std::size_t i = 0; i < n; ++i) VariantInit(&(*this)[i]);
    }
    ~VariantArray() {
        for (std::size_t i = 0; i < size_; ++i) VariantClear(&(*this)[i]);
    }
    VariantArray(const VariantArray&) = delete;
    VariantArray& operator=(const VariantArray&) = delete;
    VARIANTARG& operator[](std::size_t i) { return many_.empty() ? few_[i] : many_[i]; }
    VARIANTARG* data() { return size_ == 0 ? nullptr : &(*this)[0]; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    std::array<VARIANTARG, 2> few_{};
    std::vector<VARIANTARG> many_;
};

// Takes over one reference of `p`; the last copy releases it.
template <class Interface>
std::shared_ptr<Interface> adopt(Interface* p) {
    return std::shared_ptr<Interface>(p, [](Interface* q) {
        if (q != nullptr) q->Release();
    });
}

std::string hex(long hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

// The system's text for hr, without the line break and the final point, or
// an empty text when the system has none.
std::string system_message(long hr) {
    auto lookup = [](DWORD code) {
        wchar_t* buffer = nullptr;
        const DWORD n =
            FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        std::wstring text;
        if (n != 0 && buffer != nullptr) text.assign(buffer, n);
        if (buffer != nullptr) LocalFree(buffer);
        return text;
    };
    std::wstring text = lookup(static_cast<DWORD>(hr));
    // Win32 failures wrapped in an HRESULT are known to the system by their bare code.
    if (text.empty() && HRESULT_FACILITY(hr) == FACILITY_WIN32) text = lookup(HRESULT_CODE(hr));
    while (!text.empty() && (iswspace(text.back()) != 0 || text.back() == L'.')) text.pop_back();
    return to_utf8(text);
}

// "<description> (0x80020009)", or "код ошибки 0x80020009" without a description.
std::string described(const std::string& description, long hr) {
    if (description.empty()) return "код ошибки " + hex(hr);
    return description + " (" + hex(hr) + ")";
}

std::string member_failure(std::string_view member, const std::string& description, long hr) {
    std::string text = "Ошибка COM при обращении к «";
    text += member;
    text += "»: ";
    text += described(description, hr);
    return text;
}

// ---------------------------------------------------- busy or lost server
//
// A simulator in another process can be busy solving and reject calls, or
// disappear (crashed, closed by the user). A rejected call was not carried
// out, so it is retried: by COM itself through the message filter below
// where COM honours it (Windows), and by the loop of call_patiently where the
// rejection reaches the caller as the call's result instead. Both stop at the
// same bound.

std::atomic<long long> g_busy_limit_ms{60'000};

bool rejected(HRESULT hr) noexcept { return hr == RPC_E_CALL_REJECTED || hr == RPC_E_SERVERCALL_RETRYLATER; }

bool server_lost(HRESULT hr) noexcept {
    switch (hr) {
    case RPC_E_DISCONNECTED:
    case CO_E_OBJNOTCONNECTED:
    case RPC_E_SERVER_DIED:
    case RPC_E_SERVER_DIED_DNE:
    case HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE):
    case HRESULT_FROM_WIN32(RPC_S_CALL_FAILED):
    case HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE): return true;
    default: return false;
    }
}

// "60 с", "1,5 с".
std::string seconds_text(long long ms) {
    std::string text = std::to_string(ms / 1000);
    if (const long long tenths = (ms % 1000) / 100; tenths != 0) text += "," + std::to_string(tenths);
    return text + " с";
}

[[noreturn]] void fail_busy(std::string_view member) {
    std::string text = "Симулятор HYSYS занят и не принимает обращение к «";
    text += member;
    text += "» уже ";
    text += seconds_text(g_busy_limit_ms.load());
    text += ": дождитесь окончания расчёта и повторите";
    throw ServerUnavailable(std::move(text));
}

[[noreturn]] void fail_lost(std::string_view member, HRESULT hr) {
    std::string text = "Связь с симулятором HYSYS потеряна при обращении к «";
    text += member;
    text += "»: программа симулятора закрыта или завершилась аварийно (";
    text += hex(hr);
    text += ")";
    throw ServerUnavailable(std::move(text));
}

// The message filter of a thread that calls the simulator: a call the server
// rejects as busy is retried with a growing pause until the bound, never
// shown as COM's own "Server Busy" dialog.
class RetryingFilter final : public IMessageFilter {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return query_one(static_cast<IMessageFilter*>(this), IID_IMessageFilter, riid, out);
    }
    // One object per thread for the thread's life: no counting.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
        return SERVERCALL_ISHANDLED;
    }
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD elapsed_ms, DWORD reject_type) override {
        // A server that refuses outright (SERVERCALL_REJECTED) is not waited for.
        if (reject_type != SERVERCALL_RETRYLATER) return static_cast<DWORD>(-1);
        const long long limit = g_busy_limit_ms.load();
        if (elapsed_ms >= limit) return static_cast<DWORD>(-1);  // the call fails with RPC_E_CALL_REJECTED
        const long long pause = elapsed_ms < 1000 ? 100 : elapsed_ms < 10'000 ? 500 : 1000;
        return static_cast<DWORD>(std::min(pause, limit - elapsed_ms));
    }
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }
};

// Runs `attempt` (one COM call that returns its HRESULT) until the server
// accepts it or the bound is reached; a server that has gone fails with its
// own text. Any other result is the caller's to judge.
template <class Attempt>
HRESULT call_patiently(std::string_view member, Attempt&& attempt) {
    // From before the first attempt: the filter may have spent the whole wait
    // on it. The tick count, a millisecond counter read from memory, costs
    // next to nothing on every call; the precise clock can be a system call
    // (under Wine it is).
    const ULONGLONG start = GetTickCount64();
    HRESULT hr = attempt();
    if (rejected(hr)) {
        long long pause = 50;
        for (;;) {
            const long long limit = g_busy_limit_ms.load();
            const auto waited = static_cast<long long>(GetTickCount64() - start);
            if (waited >= limit) fail_busy(member);
            Sleep(static_cast<DWORD>(std::min(pause, limit - waited)));
            pause = std::min(pause * 2, 1000LL);
            hr = attempt();
            if (!rejected(hr)) break;
        }
    }
    if (server_lost(hr)) fail_lost(member, hr);
    return hr;
}

// Texts cross COM on every call (a stream's name to look it up, each way).
// Those short enough go through a buffer on the stack in one pass of the
// system's conversion, not two (measure, then convert); ASCII, which both
// encodings spell alike unit for unit, is copied without it.
constexpr int kShortText = 256;

template <class Char>
bool ascii(std::basic_string_view<Char> text) noexcept {
    return std::all_of(text.begin(), text.end(), [](Char c) { return static_cast<std::uint32_t>(c) < 0x80; });
}

int text_size(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw Error("Слишком длинный текст");
    return static_cast<int>(size);
}

// UTF-8 as UTF-16, handed to make(const wchar_t*, std::size_t).
template <class Make>
auto widened(std::string_view utf8, Make&& make) {
    const int size = text_size(utf8.size());
    if (size <= kShortText) {
        wchar_t buffer[kShortText];  // UTF-16 has no more units than UTF-8 has bytes
        int n = size;
        if (ascii(utf8)) {
            std::copy(utf8.begin(), utf8.end(), buffer);
        } else {
            n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, buffer, kShortText);
            if (n <= 0) throw Error("Не удалось преобразовать текст в UTF-16");
        }
        return make(static_cast<const wchar_t*>(buffer), static_cast<std::size_t>(n));
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (n <= 0) throw Error("Не удалось преобразовать текст в UTF-16");
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return make(static_cast<const wchar_t*>(out.data()), out.size());
}

std::string bstr_text(BSTR b) { return b == nullptr ? std::string() : to_utf8(std::wstring_view(b, SysStringLen(b))); }

std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The failure of one Invoke: the server's description (or, without one, its
// source) when it raised an exception, else the system's text for hr. Frees
// the EXCEPINFO's texts.
[[noreturn]] void invoke_failed(std::string_view member, HRESULT hr, EXCEPINFO& info) {
    if (hr == DISP_E_EXCEPTION && info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
    auto take = [](BSTR& b) {
        std::wstring text = b == nullptr ? std::wstring() : std::wstring(b, SysStringLen(b));
        if (b != nullptr) SysFreeString(b);
        b = nullptr;
        return text;
    };
    const std::wstring description_text = take(info.bstrDescription);
    const std::wstring source_text = take(info.bstrSource);
    take(info.bstrHelpFile);
    const SCODE scode = info.scode;

    std::string description = trimmed(to_utf8(description_text));
    if (description.empty()) description = trimmed(to_utf8(source_text));
    long code = hr;
    if (description.empty()) {
        // An exception without a text: its own code says more than DISP_E_EXCEPTION.
        if (hr == DISP_E_EXCEPTION && scode != 0) code = scode;
        description = system_message(code);
    }
    throw Error(member_failure(member, description, code));
}

// ------------------------------------------------------------ conversions

Value scalar(const VARIANT& v);
// An object handed out by a lookup with arguments or by a listing is an
// element: it is likely to be handed out again, and is known by identity.
Value object_value(IUnknown* unknown, bool element = false);

Value array_value(const VARIANT& v) {
    SAFEARRAY* array = (v.vt & VT_BYREF) != 0 ? (v.pparray != nullptr ? *v.pparray : nullptr) : v.parray;
    if (array == nullptr) return Value(std::vector<Value>{});
    const UINT dims = SafeArrayGetDim(array);
    if (dims != 1) throw Error("Массив COM с числом измерений " + std::to_string(dims) + " не поддерживается");
    LONG lower = 0;
    LONG upper = -1;
    HRESULT hr = SafeArrayGetLBound(array, 1, &lower);
    if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(array, 1, &upper);
    if (FAILED(hr)) throw Error("Не удалось прочитать границы массива COM: " + hresult_text(hr));

    const VARTYPE element_type = static_cast<VARTYPE>(v.vt & VT_TYPEMASK);
    if (element_type == VT_R8 && upper >= lower && SafeArrayGetElemsize(array) == sizeof(double)) {
        // Numbers, the usual result (fractions of every component): copied
        // in one go into an array of numbers.
        void* data = nullptr;
        hr = SafeArrayAccessData(array, &data);
        if (FAILED(hr)) throw Error("Не удалось прочитать массив COM: " + hresult_text(hr));
        const auto* numbers = static_cast<const double*>(data);
        std::vector<double> copy;
        try {
            copy.assign(numbers, numbers + (static_cast<std::size_t>(upper - lower) + 1));
        } catch (...) {
            SafeArrayUnaccessData(array);
            throw;
        }
        SafeArrayUnaccessData(array);
        return Value::numbers(std::move(copy));
    }
    std::vector<Value> out;
    if (upper >= lower) out.reserve(static_cast<std::size_t>(upper - lower) + 1);
    for (LONG i = lower; i <= upper; ++i) {
        VariantHolder element;
        if (element_type == VT_VARIANT) {
            hr = SafeArrayGetElement(array, &i, &element.v);
        } else if (element_type == VT_DECIMAL) {
            hr = SafeArrayGetElement(array, &i, &element.v.decVal);
            element.v.vt = VT_DECIMAL;  // decVal overlays the type field
        } else {
            switch (element_type) {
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
            case VT_ERROR: break;
            default: throw Error("Массив COM с элементами типа " + std::to_string(element_type) + " не поддерживается");
            }
            // Every element type above is stored in the VARIANT's value union.
            hr = SafeArrayGetElement(array, &i, &element.v.llVal);
            if (SUCCEEDED(hr)) element.v.vt = element_type;
        }
        if (FAILED(hr))
            throw Error("Не удалось прочитать элемент " + std::to_string(i) + " массива COM: " + hresult_text(hr));
        out.push_back(scalar(element.v));
    }
    return Value(std::move(out));
}

void give_back_array(void* storage) noexcept {
    auto* array = static_cast<SAFEARRAY*>(storage);
    SafeArrayUnaccessData(array);
    SafeArrayDestroy(array);
}

// A call's result, which is the caller's to keep. An array of numbers (the
// fractions of every component, read once per composition cell) keeps the
// SAFEARRAY the server made as its storage: no copy, no second block. An
// object is an `element` when a lookup with arguments or a listing gave it.
Value from_result(VARIANT& v, bool element) {
    if (element && (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN))
        return object_value(v.vt == VT_DISPATCH ? v.pdispVal : v.punkVal, true);
    SAFEARRAY* const array = v.vt == (VT_ARRAY | VT_R8) ? v.parray : nullptr;
    LONG lower = 0;
    LONG upper = -1;
    void* data = nullptr;
    if (array == nullptr || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != sizeof(double) ||
        FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)) || upper < lower ||
        FAILED(SafeArrayAccessData(array, &data)))
        return scalar(v);
    const std::span<const double> numbers(static_cast<const double*>(data),
                                          static_cast<std::size_t>(upper - lower) + 1);
    NumbersRef held;
    try {
        held = std::make_shared<const NumberArray>(numbers, give_back_array, array);
    } catch (...) {
        SafeArrayUnaccessData(array);  // the VARIANT still owns it
        throw;
    }
    v.vt = VT_EMPTY;  // the array is the Value's now
    v.parray = nullptr;
    return Value::numbers_of(std::move(held));
}

// Numbers that Value has no kind for (currency, dates, decimals) as doubles.
Value coerced_double(const VARIANT& v) {
    VariantHolder d;
    // The source is only read; the API takes it without const.
    const HRESULT hr = VariantChangeType(&d.v, const_cast<VARIANT*>(&v), 0, VT_R8);
    if (FAILED(hr)) throw Error("Не удалось преобразовать значение COM в число: " + hresult_text(hr));
    return Value(d.v.dblVal);
}

Value scalar(const VARIANT& v) {
    if ((v.vt & VT_ARRAY) != 0) return array_value(v);
    if ((v.vt & VT_BYREF) != 0) {
        if (v.vt == (VT_BYREF | VT_VARIANT)) {
            if (v.pvarVal == nullptr) return Value();
            return from_variant(*v.pvarVal);
        }
        // A reference to a plain value: copy it out and convert the copy.
        VariantHolder copy;
        const HRESULT hr = VariantCopyInd(&copy.v, const_cast<VARIANT*>(&v));
        if (FAILED(hr)) throw Error("Не удалось прочитать значение COM по ссылке: " + hresult_text(hr));
        return scalar(copy.v);
    }
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: return Value();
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
        if (v.ullVal > static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max()))
            return Value(static_cast<double>(v.ullVal));
        return Value(static_cast<std::int64_t>(v.ullVal));
    case VT_R4: return Value(static_cast<double>(v.fltVal));
    case VT_R8: return Value(v.dblVal);
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL: return coerced_double(v);
    case VT_BSTR: return Value(bstr_text(v.bstrVal));
    case VT_DISPATCH: return object_value(v.pdispVal);
    case VT_UNKNOWN: return object_value(v.punkVal);
    case VT_ERROR:
        // An optional argument left out, as servers report it.
        if (v.scode == DISP_E_PARAMNOTFOUND) return Value();
        throw Error("Сервер COM вернул код ошибки вместо значения: " + hresult_text(v.scode));
    default: break;
    }
    throw Error("Значение COM типа " + std::to_string(v.vt) + " не поддерживается");
}

// ------------------------------------------------------- member ids by type
//
// Across processes every GetIDsOfNames is a round trip, and a case hands out
// a new object for every stream and property. An object that reports its type
// information (ITypeInfo) has the member ids of that type, so a name is
// resolved once per type rather than once per object. The type is known by
// the identity of its ITypeInfo, which COM keeps for one server object within
// an apartment; the cache holds a reference, so an identity is never reused
// for another type. An object met again (the same stream looked up for every
// component) is known by its own identity and its type is not asked again.
// Only objects, names and ids are kept, never a value.

// Member names hashed and compared without letter case, as COM matches them;
// looked up by string_view, with no text made per call.
struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
        std::uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (const char c : name) {
            h ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            h *= 1099511628211ull;
        }
        return static_cast<std::size_t>(h);
    }
};
struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return iequals_ascii(a, b); }
};

class TypeIds {
public:
    // Every member used on a type is looked up here on every call: one
    // hash, not a pass over all the names asked so far.
    std::optional<DISPID> find(std::string_view name) const {
        const auto it = ids_.find(name);
        return it == ids_.end() ? std::nullopt : std::optional<DISPID>(it->second);
    }
    void add(std::string_view name, DISPID id) {
        if (ids_.size() < kMaxNames) ids_.emplace(std::string(name), id);
    }

private:
    static constexpr std::size_t kMaxNames = 256;
    std::unordered_map<std::string, DISPID, FoldedHash, FoldedEqual> ids_;
};

// The types met on one thread (interface pointers belong to their apartment).
class TypeCache {
public:
    TypeCache() = default;
    TypeCache(const TypeCache&) = delete;
    TypeCache& operator=(const TypeCache&) = delete;
    ~TypeCache() {
        objects_.for_each([](const void* object, auto&) { held(object)->Release(); });
        for (auto& entry : entries_) entry.identity->Release();
    }

    std::shared_ptr<TypeIds> of(IUnknown* identity) {
        for (auto& entry : entries_)
            if (entry.identity == identity) return entry.ids;
        // A server that makes a new type object for every call gains nothing
        // from the cache; a bound keeps it from growing.
        if (entries_.size() >= kMaxTypes) return nullptr;
        identity->AddRef();
        entries_.push_back(Entry{identity, std::make_shared<TypeIds>()});
        return entries_.back().ids;
    }

    // The type of an object met before (by the object's identity), if any.
    std::shared_ptr<TypeIds> of_object(IUnknown* identity) const {
        const auto* ids = objects_.find(identity);
        return ids == nullptr ? nullptr : *ids;
    }

    // Remembers the object's type. The object is held from then on, so its
    // identity cannot pass to another object: a server that hands the same
    // object out again (a stream looked up once per component) saves the
    // round trip that asks for its type.
    void remember_object(IUnknown* identity, std::shared_ptr<TypeIds> ids) {
        if (objects_.size() < kMaxObjects && objects_.emplace(identity, std::move(ids)).second) identity->AddRef();
    }

    // Forgets the entries without releasing them.
    void abandon() noexcept {
        entries_.clear();
        objects_.clear();
    }

private:
    static constexpr std::size_t kMaxTypes = 64;
    // Collection elements: every stream of the larger cases.
    static constexpr std::size_t kMaxObjects = 16384;
    struct Entry {
        IUnknown* identity;  // holds a reference
        std::shared_ptr<TypeIds> ids;
    };
    static IUnknown* held(const void* key) { return static_cast<IUnknown*>(const_cast<void*>(key)); }
    std::vector<Entry> entries_;
    // Asked for every call on an element: a lookup without a division.
    AddressMap<std::shared_ptr<TypeIds>> objects_;  // keyed by IUnknown*, each holding a reference
};

// What a thread that calls the simulator keeps from its first called object
// to its last: the retrying message filter (the previous one given back at
// the end; registering it for every call would cost two trips into COM per
// call) and the member ids of the types met. A multithreaded apartment has no
// message filter (COM refuses one); there the loop of call_patiently retries
// alone.
//
// Nothing here lives in thread-local storage with a destructor: MinGW runs
// such destructors at a thread's end after the thread's storage is gone.
class ApartmentScope {
public:
    ApartmentScope() : thread_(GetCurrentThreadId()) {
        installed_ = SUCCEEDED(CoRegisterMessageFilter(&filter(), &previous_));
    }
    ~ApartmentScope() {
        // Only the thread's own apartment can have its filter changed and
        // its proxies released; a scope that ends elsewhere (never in a
        // single-threaded apartment) leaves both, which harms nobody.
        if (GetCurrentThreadId() != thread_) {
            types_.abandon();
            return;
        }
        if (!installed_) return;
        IMessageFilter* current = nullptr;
        if (FAILED(CoRegisterMessageFilter(previous_, &current))) return;
        if (current != nullptr && current != &filter()) {
            // Someone else registered theirs meanwhile: that one stays.
            IMessageFilter* restored = nullptr;
            CoRegisterMessageFilter(current, &restored);
            if (restored != nullptr) restored->Release();
        }
        if (current != nullptr) current->Release();
        if (previous_ != nullptr) previous_->Release();  // CoRegisterMessageFilter added its own
    }
    ApartmentScope(const ApartmentScope&) = delete;
    ApartmentScope& operator=(const ApartmentScope&) = delete;

    DWORD thread() const noexcept { return thread_; }
    TypeCache& types() noexcept { return types_; }

    // The calling thread's scope, shared by its objects.
    static std::shared_ptr<ApartmentScope> of_this_thread() {
        static std::mutex mutex;
        static std::vector<std::pair<DWORD, std::weak_ptr<ApartmentScope>>> scopes;
        const DWORD self = GetCurrentThreadId();
        std::lock_guard lock(mutex);
        std::erase_if(scopes, [](const auto& entry) { return entry.second.expired(); });
        for (const auto& [thread, scope] : scopes)
            if (thread == self)
                if (auto held = scope.lock()) return held;
        auto made = std::make_shared<ApartmentScope>();
        scopes.emplace_back(self, made);
        return made;
    }

private:
    static RetryingFilter& filter() {
        static RetryingFilter one;  // no state: one serves every thread
        return one;
    }
    DWORD thread_;
    bool installed_ = false;
    IMessageFilter* previous_ = nullptr;
    TypeCache types_;
};

// The member ids of the type the object reports, asked of the object.
std::shared_ptr<TypeIds> type_of_new(IDispatch& dispatch, TypeCache& cache) {
    ITypeInfo* info = nullptr;
    // A failure here only means no type to share: the member's own lookup
    // reports what is wrong with the server.
    if (FAILED(dispatch.GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)) || info == nullptr) return nullptr;
    IUnknown* identity = nullptr;
    const HRESULT hr = info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    info->Release();
    if (FAILED(hr) || identity == nullptr) return nullptr;
    auto ids = cache.of(identity);
    identity->Release();  // the cache keeps its own
    return ids;
}

// The member ids of the object's type, or nullptr when it reports none. An
// element of a collection (handed out by a lookup such as Item, or listed)
// is looked up again, and so is remembered by its identity; other objects
// (a property's object, read once) are not kept.
std::shared_ptr<TypeIds> type_of(IDispatch& dispatch, TypeCache& cache, bool element) {
    // The object's identity: a proxy answers this itself, without a round trip.
    IUnknown* object = nullptr;
    if (!element || FAILED(dispatch.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&object))) ||
        object == nullptr)
        return type_of_new(dispatch, cache);
    auto known = cache.of_object(object);
    if (known == nullptr) {
        known = type_of_new(dispatch, cache);
        if (known != nullptr) cache.remember_object(object, known);
    }
    object->Release();
    return known;
}

// ------------------------------------------------------------- the object

class ComObject final : public Dispatch {
public:
    // Takes over one reference of `dispatch`.
    explicit ComObject(IDispatch* dispatch, bool element = false) noexcept : dispatch_(dispatch), element_(element) {}
    ~ComObject() override { dispatch_->Release(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    IDispatch* raw() const noexcept { return dispatch_; }

    Value get(std::string_view name) override { return invoke(name, DISPATCH_PROPERTYGET, {}); }

    void put(std::string_view name, const Value& value) override {
        invoke(name, DISPATCH_PROPERTYPUT, std::span<const Value>(&value, 1));
    }

    Value call(std::string_view name, std::span<const Value> args) override {
        return invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
    }

    std::vector<Value> elements() override {
        static constexpr std::string_view kMember = "_NewEnum";
        prepare();
        VariantHolder result;
        invoke_id(kMember, DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result.v);

        IUnknown* unknown = nullptr;
        if (result.v.vt == VT_UNKNOWN) unknown = result.v.punkVal;
        else if (result.v.vt == VT_DISPATCH)
            unknown = result.v.pdispVal;
        if (unknown == nullptr)
            throw Error(member_failure(kMember, "объект не вернул перечислитель элементов", E_NOINTERFACE));
        IEnumVARIANT* raw_enum = nullptr;
        const HRESULT qi = call_patiently(
            kMember, [&] { return unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&raw_enum)); });
        if (FAILED(qi) || raw_enum == nullptr) throw Error(member_failure(kMember, system_message(qi), qi));
        const auto enumerator = adopt(raw_enum);

        std::vector<Value> out;
        for (;;) {
            VariantHolder item;
            ULONG fetched = 0;
            const HRESULT hr = call_patiently(kMember, [&] { return enumerator->Next(1, &item.v, &fetched); });
            if (FAILED(hr)) throw Error(member_failure(kMember, system_message(hr), hr));
            if (hr == S_FALSE || fetched == 0) break;
            out.push_back(from_result(item.v, true));
        }
        return out;
    }

private:
    DISPID id_of(std::string_view name) {
        // Objects of one type share their member ids: asked once per type.
        if (!type_asked_) {
            type_ = type_of(*dispatch_, scope_->types(), element_);
            type_asked_ = true;
        }
        if (type_ != nullptr) {
            if (const auto id = type_->find(name)) return *id;
        } else {
            // Member names are matched without letter case, as COM does.
            for (const auto& [known, id] : ids_)
                if (iequals_ascii(known, name)) return id;
        }

        std::wstring wide = to_wide(name);
        LPOLESTR names[] = {wide.data()};
        DISPID id = DISPID_UNKNOWN;
        const HRESULT hr = call_patiently(
            name, [&] { return dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); });
        if (FAILED(hr)) throw Error(member_failure(name, system_message(hr), hr));
        if (type_ != nullptr) {
            type_->add(name, id);
        } else {
            ids_.emplace_back(std::string(name), id);
        }
        return id;
    }

    // The calling thread ready for COM, with the retrying filter in place.
    void prepare() {
        if (scope_ != nullptr && scope_->thread() == GetCurrentThreadId()) return;
        com_ensure_apartment();
        scope_ = ApartmentScope::of_this_thread();
    }

    Value invoke(std::string_view name, WORD flags, std::span<const Value> args) {
        prepare();
        const DISPID id = id_of(name);
        if ((flags & DISPATCH_PROPERTYPUT) != 0) {
            invoke_id(name, id, flags, args, nullptr);
            return Value();
        }
        VariantHolder result;
        invoke_id(name, id, flags, args, &result.v);
        return from_result(result.v, !args.empty());
    }

    void invoke_id(std::string_view name, DISPID id, WORD flags, std::span<const Value> args, VARIANT* result) {
        // DISPPARAMS takes the arguments last first.
        VariantArray vargs(args.size());
        for (std::size_t i = 0; i < args.size(); ++i) to_variant(args[args.size() - 1 - i], vargs[i]);

        DISPID put_id = DISPID_PROPERTYPUT;
        DISPPARAMS params{};
        params.rgvarg = vargs.data();
        params.cArgs = static_cast<UINT>(vargs.size());
        if ((flags & DISPATCH_PROPERTYPUT) != 0) {
            params.rgdispidNamedArgs = &put_id;
            params.cNamedArgs = 1;
        }
        EXCEPINFO info{};
        UINT arg_error = 0;
        const HRESULT hr = call_patiently(name, [&] {
            return dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &info, &arg_error);
        });
        if (FAILED(hr)) invoke_failed(name, hr, info);
    }

    std::shared_ptr<ApartmentScope> scope_;            // declared first: outlives the interface's release
    IDispatch* dispatch_;                              // holds a reference
    std::vector<std::pair<std::string, DISPID>> ids_;  // the members asked for so far (a handful)
    bool type_asked_ = false;
    bool element_ = false;           // handed out by a lookup or a listing
    std::shared_ptr<TypeIds> type_;  // the ids of the object's type, when it reports one
};

Value object_value(IUnknown* unknown, bool element) {
    if (unknown == nullptr) return Value(Object());
    IDispatch* dispatch = nullptr;
    const HRESULT hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr) || dispatch == nullptr)
        throw Error("Объект COM не поддерживает автоматизацию (IDispatch): " + hresult_text(hr));
    return Value(Object(std::make_shared<ComObject>(dispatch, element)));
}

BSTR make_bstr(std::string_view text) {
    return widened(text, [](const wchar_t* wide, std::size_t n) {
        BSTR b = SysAllocStringLen(wide, static_cast<UINT>(n));
        if (b == nullptr) throw Error("Недостаточно памяти");
        return b;
    });
}

bool is_number(const Value& v) { return v.kind() == Value::Kind::Double || v.kind() == Value::Kind::Int; }

// A SAFEARRAY of VT_R8 with a copy of `numbers`, for the caller to own.
SAFEARRAY* number_array(std::span<const double> numbers) {
    if (numbers.size() > static_cast<std::size_t>(std::numeric_limits<ULONG>::max()))
        throw Error("Слишком длинный массив");
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(numbers.size()));
    if (array == nullptr) throw Error("Недостаточно памяти");
    if (numbers.empty()) return array;
    void* data = nullptr;
    const HRESULT hr = SafeArrayAccessData(array, &data);
    if (FAILED(hr)) {
        SafeArrayDestroy(array);
        throw Error("Не удалось заполнить массив COM: " + hresult_text(hr));
    }
    std::memcpy(data, numbers.data(), numbers.size() * sizeof(double));
    SafeArrayUnaccessData(array);
    return array;
}

}  // namespace

// ------------------------------------------------------------------- API

void com_set_busy_limit(std::chrono::milliseconds limit) noexcept { g_busy_limit_ms = limit.count(); }
std::chrono::milliseconds com_busy_limit() noexcept { return std::chrono::milliseconds(g_busy_limit_ms.load()); }

void com_ensure_apartment() {
    // Kept for the thread's whole life: handles may be released late (even by
    // static destructors), and COM must still be up then. A thread set up by
    // someone else (S_FALSE, or RPC_E_CHANGED_MODE for another apartment
    // model) is used as it is and never uninitialised here.
    thread_local bool ready = false;
    if (ready) return;
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE)
        throw Error("Не удалось подготовить поток к работе с COM: " + hresult_text(hr));
    ready = true;
}

std::wstring to_wide(std::string_view utf8) {
    return widened(utf8, [](const wchar_t* wide, std::size_t n) { return std::wstring(wide, n); });
}

std::string to_utf8(std::wstring_view wide) {
    const int size = text_size(wide.size());
    if (ascii(wide)) return std::string(wide.begin(), wide.end());
    if (size <= kShortText) {
        char buffer[3 * kShortText];  // a UTF-16 unit takes at most three bytes of UTF-8
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, buffer, 3 * kShortText, nullptr, nullptr);
        if (n <= 0) throw Error("Не удалось преобразовать текст в UTF-8");
        return std::string(buffer, static_cast<std::size_t>(n));
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) throw Error("Не удалось преобразовать текст в UTF-8");
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::string hresult_text(long hr) { return described(system_message(hr), hr); }

Object com_wrap(IDispatch* dispatch) {
    if (dispatch == nullptr) return Object();
    dispatch->AddRef();
    return Object(std::make_shared<ComObject>(dispatch));
}

IDispatch* com_dispatch_of(const Object& object) noexcept {
    const auto* com = dynamic_cast<const ComObject*>(object.get());
    return com == nullptr ? nullptr : com->raw();
}

Value from_variant(const VARIANT& variant) { return scalar(variant); }

void to_variant(const Value& value, VARIANT& out, const NativeObjectExport& native) {
    switch (value.kind()) {
    case Value::Kind::Empty: out.vt = VT_EMPTY; return;
    case Value::Kind::Bool:
        out.vt = VT_BOOL;
        out.boolVal = value.as_bool() ? VARIANT_TRUE : VARIANT_FALSE;
        return;
    case Value::Kind::Int: {
        const std::int64_t i = value.as_int();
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
        const Object& object = value.as_object();
        IDispatch* dispatch = com_dispatch_of(object);
        if (dispatch != nullptr) {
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
        if (const NumberArray* numbers = value.stored_numbers()) {
            out.parray = number_array(numbers->numbers());
            out.vt = VT_ARRAY | VT_R8;
            return;
        }
        const auto& elements = value.as_array();
        if (elements.size() > static_cast<std::size_t>(std::numeric_limits<ULONG>::max()))
            throw Error("Слишком длинный массив");
        const auto count = static_cast<ULONG>(elements.size());
        bool numbers = true;
        for (const Value& e : elements) numbers = numbers && is_number(e);
        SAFEARRAY* array = SafeArrayCreateVector(numbers ? VT_R8 : VT_VARIANT, 0, count);
        if (array == nullptr) throw Error("Недостаточно памяти");
        void* data = nullptr;
        HRESULT hr = SafeArrayAccessData(array, &data);
        if (FAILED(hr)) {
            SafeArrayDestroy(array);
            throw Error("Не удалось заполнить массив COM: " + hresult_text(hr));
        }
        try {
            if (numbers) {
                auto* doubles = static_cast<double*>(data);
                for (ULONG i = 0; i < count; ++i) doubles[i] = elements[i].as_double();
            } else {
                auto* variants = static_cast<VARIANT*>(data);  // created as VT_EMPTY
                for (ULONG i = 0; i < count; ++i) to_variant(elements[i], variants[i], native);
            }
        } catch (...) {
            SafeArrayUnaccessData(array);
            SafeArrayDestroy(array);  // clears the elements already written
            throw;
        }
        SafeArrayUnaccessData(array);
        out.parray = array;
        out.vt = static_cast<VARTYPE>(VT_ARRAY | (numbers ? VT_R8 : VT_VARIANT));
        return;
    }
    }
}

Object com_create_object(std::string_view progid) {
    com_ensure_apartment();
    const std::wstring wide = to_wide(progid);
    // The same words as where there is no COM, then COM's own detail.
    auto not_registered = [&](HRESULT hr) {
        std::string text = "Сервер автоматизации «";
        text += progid;
        text += "» не зарегистрирован (";
        const std::string reason = system_message(hr);
        if (!reason.empty()) text += reason + ", ";
        text += hex(hr);
        text += ")";
        return text;
    };

    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(wide.c_str(), &clsid);
    if (FAILED(hr)) throw Error(not_registered(hr));

    IDispatch* dispatch = nullptr;
    // A server process that is just ending (its last client gone) may still
    // take the request and then vanish: a moment later a new one starts.
    for (DWORD pause : {200, 500, 1000, 0}) {
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&dispatch));
        if (!(server_lost(hr) || hr == CO_E_SERVER_STOPPING) || pause == 0) break;
        Sleep(pause);
    }
    if (hr == REGDB_E_CLASSNOTREG) throw Error(not_registered(hr));
    if (FAILED(hr) || dispatch == nullptr) {
        std::string text = "Не удалось запустить сервер автоматизации «";
        text += progid;
        text += "»: ";
        text += hresult_text(FAILED(hr) ? hr : E_NOINTERFACE);
        throw Error(std::move(text));
    }
    return Object(std::make_shared<ComObject>(dispatch));
}

}  // namespace caselift::automation

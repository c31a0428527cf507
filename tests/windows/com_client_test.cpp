// The IDispatch client and the server-side adapter in one process, without
// the registry: every value, argument and failure crosses a real IDispatch
// (VARIANTs, SAFEARRAYs and BSTRs made and freed by oleaut32), once directly
// and once marshalled from another apartment as a simulator in another
// process is reached; and a hand-made IDispatch shows what the client makes
// of the forms our own adapter never produces.
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automation/com_client.hpp"
#include "automation/com_variant.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "dispatch_adapter.hpp"
#include "failure_text.hpp"
#include "readable_text.hpp"

namespace {

using caselift::Error;
using caselift::automation::Dispatch;
using caselift::automation::MemberKind;
using caselift::automation::Object;
using caselift::automation::Value;
using testing::HasSubstr;
using caselift::testing::IsReadableFailure;
using caselift::testing::message_of;

// ------------------------------------------------------------------ helpers

// Structural equality of two values (objects: the same handle).
std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

bool same(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Value::Kind::Empty: return true;
    case Value::Kind::Bool: return a.as_bool() == b.as_bool();
    case Value::Kind::Int: return a.as_int() == b.as_int();
    case Value::Kind::Double: return a.as_double() == b.as_double();
    case Value::Kind::Text: return a.as_text() == b.as_text();
    case Value::Kind::Object: return a.as_object() == b.as_object();
    case Value::Kind::Array: {
        const auto& x = a.as_array();
        const auto& y = b.as_array();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i])) return false;
        return true;
    }
    }
    return false;
}

// An automation object with properties, two methods and children, that
// records what reaches it. What its members are is what `kinds` says
// (letter case ignored); any other it cannot tell.
class Probe final : public Dispatch {
public:
    std::map<std::string, Value> properties;
    std::vector<Value> children;
    bool collection = true;
    std::map<std::string, MemberKind> kinds;
    std::vector<std::string> seen;  // "get Title", "put Visible", "call Echo"

    MemberKind member_kind(std::string_view name) const noexcept override {
        for (const auto& [member, kind] : kinds)
            if (caselift::automation::same_member(member, name)) return kind;
        return MemberKind::Unknown;
    }

    Value get(std::string_view name) override {
        seen.push_back("get " + std::string(name));
        if (auto* v = find(name)) return *v;
        throw Error("Пробный объект: неизвестный член «" + std::string(name) + "»");
    }
    void put(std::string_view name, const Value& value) override {
        seen.push_back("put " + std::string(name));
        properties[std::string(name)] = value;
    }
    Value call(std::string_view name, std::span<const Value> args) override {
        seen.push_back("call " + std::string(name));
        if (caselift::automation::same_member(name, "Echo")) return Value(std::vector<Value>(args.begin(), args.end()));
        throw Error("Поток «" + (args.empty() ? std::string() : args[0].as_text()) + "» не найден");
    }
    std::vector<Value> elements() override {
        if (!collection) throw Error("объект не является коллекцией");
        return children;
    }

private:
    Value* find(std::string_view name) {
        for (auto& [key, value] : properties)
            if (caselift::automation::same_member(key, name)) return &value;
        return nullptr;
    }
};

// Serves an object from a single-threaded apartment of its own, so that a
// client in another apartment reaches it as it reaches a simulator in
// another process: through COM's marshalling of IDispatch (BSTRs, SAFEARRAYs,
// EXCEPINFO texts copied across), with COM's own proxies and stubs.
class ApartmentServer {
public:
    explicit ApartmentServer(Object object) {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, ready, object] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            MSG msg;
            PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // a queue before anyone posts
            thread_id_ = GetCurrentThreadId();
            IDispatch* dispatch = caselift::comserver::expose(object);
            marshalled_ = CoMarshalInterThreadInterfaceInStream(IID_IDispatch, dispatch, &stream_);
            dispatch->Release();  // the stub holds it now
            SetEvent(ready);
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            CoUninitialize();
        });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
    }
    ~ApartmentServer() {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    ApartmentServer(const ApartmentServer&) = delete;
    ApartmentServer& operator=(const ApartmentServer&) = delete;

    // The proxy for the calling apartment, with one reference.
    IDispatch* proxy() {
        EXPECT_EQ(marshalled_, S_OK);
        IDispatch* dispatch = nullptr;
        EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream_, IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
        return dispatch;
    }

private:
    std::thread thread_;
    DWORD thread_id_ = 0;
    HRESULT marshalled_ = E_FAIL;
    IStream* stream_ = nullptr;
};

// Whether the probes of the running test are reached through marshalling.
bool g_marshalled = false;

// The probe as a COM client sees it: client handle -> IDispatch adapter ->
// probe, the adapter in this apartment or, marshalled, in another.
struct Served {
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    std::unique_ptr<ApartmentServer> server = g_marshalled ? std::make_unique<ApartmentServer>(Object(probe)) : nullptr;
    IDispatch* dispatch = server ? server->proxy() : caselift::comserver::expose(Object(probe));
    Object client = caselift::automation::com_wrap(dispatch);

    Served() { dispatch->Release(); }  // the client handle keeps it alive
    ~Served() { client = Object(); }   // released while its server still serves
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;
};

enum class Route { SameApartment, Marshalled };

class ComRoundTrip : public testing::TestWithParam<Route> {
protected:
    void SetUp() override {
        caselift::automation::com_ensure_apartment();
        g_marshalled = GetParam() == Route::Marshalled;
    }
    // Every adapter and enumerator made by a test is gone once its handles are.
    void TearDown() override {
        EXPECT_EQ(caselift::comserver::live_objects(), 0);
        g_marshalled = false;
    }
};

INSTANTIATE_TEST_SUITE_P(Routes, ComRoundTrip, testing::Values(Route::SameApartment, Route::Marshalled),
                         [](const testing::TestParamInfo<Route>& route) {
                             return route.param == Route::Marshalled ? "marshalled" : "same_apartment";
                         });

// ------------------------------------------------------- through the adapter

TEST_P(ComRoundTrip, ValuesKeepKindAndContent) {
    const std::vector<std::pair<const char*, Value>> cases = {
        {"empty", Value()},
        {"true", Value(true)},
        {"false", Value(false)},
        {"small integer", Value(-7)},
        {"integer beyond 32 bits", Value(std::int64_t{1} << 40)},
        {"double", Value(0.1)},
        {"tiny double", Value(-1e-300)},
        {"empty text", Value("")},
        {"Cyrillic text and signs", Value("Газ «НТС» — 100 % ✓")},
        {"text beyond the BMP", Value("🔥 пламя")},
        {"text with a NUL inside", Value(std::string("a\0b", 3))},
        // Long texts, of letters beyond the BMP, ASCII and Cyrillic.
        {"256 bytes of four-byte letters", Value(repeated("🔥", 64))},
        {"257 ASCII letters", Value(std::string(257, 'x'))},
        {"long Cyrillic text", Value(repeated("Сырьё, ", 150))},
        {"array of doubles", Value(std::vector<Value>{0.5, 0.25, -3.0})},
        {"empty array", Value(std::vector<Value>{})},
        {"array of numbers", Value::numbers({0.5, 0.25, -3.0, 1e-300})},
        {"empty array of numbers", Value::numbers({})},
        {"mixed array", Value(std::vector<Value>{1.5, "два", true, Value()})},
        {"nested array", Value(std::vector<Value>{"внешний", Value(std::vector<Value>{1.0, 2.0})})},
    };
    for (const auto& [what, value] : cases) {
        Served s;
        s.probe->properties["Value"] = value;
        const Value back = s.client.get("Value");
        EXPECT_TRUE(same(back, value)) << what;
    }
}

TEST_P(ComRoundTrip, WholeNumbersInANumberArrayComeBackAsDoubles) {
    Served s;
    s.probe->properties["ComponentMassFractionValue"] = Value(std::vector<Value>{1, 0.5});
    EXPECT_TRUE(same(s.client.get("ComponentMassFractionValue"), Value(std::vector<Value>{1.0, 0.5})));
}

// One Invoke on the adapter as another client makes it, with its result and
// failure.
struct Invoked {
    HRESULT hr = E_FAIL;
    Value result;
    std::string description;  // of a DISP_E_EXCEPTION
};

// `args` in the order written; DISPPARAMS gets them last first. A write
// passes its one argument as DISPID_PROPERTYPUT.
Invoked invoke(IDispatch* dispatch, const wchar_t* member, WORD flags, std::vector<VARIANT> args = {}) {
    Invoked out;
    LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    const bool putting = (flags & DISPATCH_PROPERTYPUT) != 0;
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), putting ? &put : nullptr,
                      static_cast<UINT>(reversed.size()), putting ? 1u : 0u};
    caselift::automation::VariantHolder result;
    EXCEPINFO info{};
    out.hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, putting ? nullptr : &result.v, &info,
                              nullptr);
    if (SUCCEEDED(out.hr)) out.result = caselift::automation::from_variant(result.v);
    if (info.bstrDescription != nullptr) out.description = caselift::to_utf8(info.bstrDescription);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    return out;
}

VARIANT text_variant(BSTR text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text;
    return v;
}

constexpr WORD kRead = DISPATCH_METHOD | DISPATCH_PROPERTYGET;  // as Visual Basic reads every member

TEST_P(ComRoundTrip, AReadWithBothFlagsGetsThePropertyOrCallsTheMethod) {
    Served s;
    s.probe->properties["Title"] = Value("Кейс");
    s.probe->kinds = {{"Title", MemberKind::Property}, {"Echo", MemberKind::Method}, {"Item", MemberKind::Method}};
    BSTR name = SysAllocString(L"Газ");
    const struct {
        const wchar_t* member;
        WORD flags;
        bool with_argument;
        const char* reached;
    } cases[] = {
        {L"Title", kRead, false, "get Title"},
        {L"title", kRead, false, "get Title"},  // one member, named as first asked for
        {L"Echo", kRead, false, "call Echo"},
        {L"Title", DISPATCH_PROPERTYGET, false, "get Title"},
        {L"Echo", DISPATCH_METHOD, false, "call Echo"},
        // An object that cannot tell: the call, as before there were kinds.
        {L"Unknown", kRead, false, "call Unknown"},
        // With an argument, a parameterised property read whichever flags.
        {L"Item", kRead, true, "call Item"},
        {L"Item", DISPATCH_PROPERTYGET, true, "call Item"},
        {L"Item", DISPATCH_METHOD, true, "call Item"},
    };
    for (const auto& c : cases) {
        s.probe->seen.clear();
        std::vector<VARIANT> args;
        if (c.with_argument) args.push_back(text_variant(name));  // still owned here
        invoke(s.dispatch, c.member, c.flags, args);
        EXPECT_THAT(s.probe->seen, testing::ElementsAre(c.reached)) << caselift::to_utf8(c.member) << " " << c.flags;
    }
    SysFreeString(name);
    EXPECT_TRUE(same(invoke(s.dispatch, L"Title", kRead).result, Value("Кейс")));
}

TEST_P(ComRoundTrip, AMemberTheObjectLacksIsNotFoundAndNeverReached) {
    Served s;
    s.probe->kinds = {{"Count", MemberKind::Missing}};
    VARIANT one;
    VariantInit(&one);
    one.vt = VT_I4;
    one.lVal = 1;
    for (const WORD flags : {kRead, WORD{DISPATCH_PROPERTYGET}, WORD{DISPATCH_METHOD}, WORD{DISPATCH_PROPERTYPUT}})
        EXPECT_EQ(invoke(s.dispatch, L"Count", flags,
                         flags == DISPATCH_PROPERTYPUT ? std::vector{one} : std::vector<VARIANT>{})
                      .hr,
                  DISP_E_MEMBERNOTFOUND)
            << flags;
    EXPECT_TRUE(s.probe->seen.empty());
    // A failing call still brings its text, as an exception.
    BSTR name = SysAllocString(L"Газ");
    const Invoked failed = invoke(s.dispatch, L"Item", kRead, {text_variant(name)});
    SysFreeString(name);
    EXPECT_EQ(failed.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(failed.description, "Поток «Газ» не найден");
}

TEST_P(ComRoundTrip, ArgumentsPassedByReferenceAreTakenByTheirValue) {
    // As Visual Basic passes variables: a VARIANT by reference (a script's
    // every variable), or a typed variable by reference.
    Served s;
    VARIANT inner = text_variant(SysAllocString(L"Сырой газ"));
    BSTR text = SysAllocString(L"kg/h");
    LONG whole = 7;
    double number = 2.5;
    VARIANT_BOOL flag = VARIANT_TRUE;
    std::vector<VARIANT> args(4);
    for (VARIANT& v : args) VariantInit(&v);
    args[0].vt = VT_BYREF | VT_VARIANT;
    args[0].pvarVal = &inner;
    args[1].vt = VT_BYREF | VT_BSTR;
    args[1].pbstrVal = &text;
    args[2].vt = VT_BYREF | VT_I4;
    args[2].plVal = &whole;
    args[3].vt = VT_BYREF | VT_R8;
    args[3].pdblVal = &number;
    args.push_back(VARIANT{});
    VariantInit(&args.back());
    args.back().vt = VT_BYREF | VT_BOOL;
    args.back().pboolVal = &flag;

    const Invoked echoed = invoke(s.dispatch, L"Echo", kRead, args);
    ASSERT_EQ(echoed.hr, S_OK);
    EXPECT_TRUE(same(echoed.result, Value(std::vector<Value>{"Сырой газ", "kg/h", 7, 2.5, true})));
    // What they refer to is left as it was.
    EXPECT_EQ(caselift::to_utf8(inner.bstrVal), "Сырой газ");
    EXPECT_EQ(whole, 7);
    VariantClear(&inner);
    SysFreeString(text);
}

TEST_P(ComRoundTrip, ArraysCrossAsSafeArraysOfVariantsAndNumbersComeBackAsNumbers) {
    // A script reads no other kind of SAFEARRAY; the client keeps an array
    // of numbers in its compact form all the same.
    Served s;
    s.probe->properties["Fractions"] = Value::numbers({0.5, 0.25, 0.25});
    s.probe->properties["Mixed"] = Value(std::vector<Value>{1.5, "два"});
    for (const wchar_t* member : {L"Fractions", L"Mixed"}) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
        DISPID id = DISPID_UNKNOWN;
        ASSERT_EQ(s.dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        DISPPARAMS none{};
        caselift::automation::VariantHolder result;
        ASSERT_EQ(s.dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result.v, nullptr,
                                     nullptr),
                  S_OK);
        EXPECT_EQ(result.v.vt, VT_ARRAY | VT_VARIANT) << caselift::to_utf8(member);
    }
    const Value fractions = s.client.get("Fractions");
    ASSERT_NE(fractions.stored_numbers(), nullptr);
    EXPECT_EQ(*fractions.stored_numbers(), (std::vector<double>{0.5, 0.25, 0.25}));
    EXPECT_TRUE(same(s.client.get("Mixed"), Value(std::vector<Value>{1.5, "два"})));
}

TEST_P(ComRoundTrip, ObjectsInResultsAndElementsAreServedToo) {
    Served s;
    auto child = std::make_shared<Probe>();
    child->properties["name"] = Value("Сырьё");
    s.probe->properties["First"] = Value(Object(child));
    s.probe->children = {Value(Object(child)), Value(Object(child))};

    const Object first = s.client.get_object("First");
    EXPECT_NE(caselift::automation::com_dispatch_of(first), nullptr);  // a COM object, not the probe itself
    EXPECT_EQ(first.get("NAME").as_text(), "Сырьё");
    const auto elements = s.client.elements();
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[1].as_object().get("name").as_text(), "Сырьё");
}

TEST_P(ComRoundTrip, ReleasedCachesHoldNothingOfTheServer) {
    Served s;
    for (const char* name : {"Сырьё", "Газ", "Конденсат"}) {
        auto child = std::make_shared<Probe>();
        child->properties["name"] = Value(name);
        s.probe->children.push_back(Value(Object(child)));
    }
    // Listed and asked: each element is known by its identity from then on,
    // and the type they report is held with it.
    auto read_names = [&] {
        for (const Value& element : s.client.elements()) element.as_object().get("name");
    };
    read_names();
    EXPECT_GT(caselift::comserver::live_objects(), 1);

    s.client.release_caches();
    EXPECT_EQ(caselift::comserver::live_objects(), 1);  // the object the test holds
    // The objects still work, and nothing is kept any more.
    read_names();
    EXPECT_EQ(caselift::comserver::live_objects(), 1);
}

TEST_P(ComRoundTrip, ArgumentsArriveInOrder) {
    Served s;
    const Value back = s.client.call("Echo", {Value(1), Value("два"), Value(3.5)});
    EXPECT_TRUE(same(back, Value(std::vector<Value>{1, "два", 3.5})));
}

TEST_P(ComRoundTrip, EachAccessReachesTheMatchingOperation) {
    Served s;
    s.probe->properties["Title"] = Value("Кейс");
    s.client.get("Title");
    s.client.put("Visible", Value(0));
    s.client.call("Echo", {});  // a method without arguments is still a call
    EXPECT_THAT(s.probe->seen, testing::ElementsAre("get Title", "put Visible", "call Echo"));
    ASSERT_TRUE(s.probe->properties.count("Visible"));
    EXPECT_TRUE(same(s.probe->properties["Visible"], Value(0)));
}

TEST_P(ComRoundTrip, MemberNamesIgnoreLetterCase) {
    Served s;
    auto id_of = [&](const wchar_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        EXPECT_EQ(s.dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        return id;
    };
    EXPECT_EQ(id_of(L"MassFlow"), id_of(L"massflow"));
    EXPECT_EQ(id_of(L"MASSFLOW"), id_of(L"MassFlow"));
    EXPECT_NE(id_of(L"MassFlow"), id_of(L"MolarFlow"));
    EXPECT_EQ(id_of(L"_newenum"), DISPID_NEWENUM);
}

TEST_P(ComRoundTrip, FailuresCarryTheObjectsText) {
    Served s;
    s.probe->collection = false;
    EXPECT_EQ(message_of([&] { s.client.call("Item", {Value("Газ")}); }),
              "Ошибка COM при обращении к «Item»: Поток «Газ» не найден (0x80020009)");
    EXPECT_EQ(message_of([&] { s.client.get("Nothing"); }),
              "Ошибка COM при обращении к «Nothing»: Пробный объект: неизвестный член «Nothing» (0x80020009)");
    EXPECT_EQ(message_of([&] { s.client.elements(); }),
              "Ошибка COM при обращении к «_NewEnum»: объект не является коллекцией (0x80020009)");
}

// ----------------------------------------------------- a hand-made IDispatch

// Answers every member with what `answer` makes of it and records the
// flags and parameters of the last Invoke.
class RawDispatch final : public IDispatch {
public:
    using Answer = std::function<HRESULT(VARIANT* result, EXCEPINFO* info)>;
    Answer answer = [](VARIANT*, EXCEPINFO*) { return S_OK; };
    HRESULT names_result = S_OK;

    WORD last_flags = 0;
    std::vector<DISPID> last_named;
    std::vector<Value> last_args;  // as DISPPARAMS held them (last argument first)
    bool result_requested = false;
    ULONG refs = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // owned by the test
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
        *ids = 7;
        return names_result;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* info, UINT*) override {
        last_flags = flags;
        last_named.assign(params->rgdispidNamedArgs, params->rgdispidNamedArgs + params->cNamedArgs);
        last_args.clear();
        for (UINT i = 0; i < params->cArgs; ++i)
            last_args.push_back(caselift::automation::from_variant(params->rgvarg[i]));
        result_requested = result != nullptr;
        return answer(result, info);
    }
};

class RawServer : public testing::Test {
protected:
    void SetUp() override { caselift::automation::com_ensure_apartment(); }
    void TearDown() override { EXPECT_EQ(raw.refs, 1u) << "a reference was not released"; }

    // Reads one property whose value `fill` writes.
    Value read(std::function<void(VARIANT&)> fill) {
        raw.answer = [fill](VARIANT* result, EXCEPINFO*) {
            fill(*result);
            return S_OK;
        };
        return caselift::automation::com_wrap(&raw).get("Value");
    }

    RawDispatch raw;
};

SAFEARRAY* vector_of(VARTYPE type, LONG lower, ULONG count) {
    SAFEARRAYBOUND bound{count, lower};
    return SafeArrayCreate(type, 1, &bound);
}

TEST_F(RawServer, AccessesUseTheFlagsOfTheirKind) {
    const Object o = caselift::automation::com_wrap(&raw);
    o.get("Title");
    EXPECT_EQ(raw.last_flags, DISPATCH_PROPERTYGET);
    EXPECT_TRUE(raw.last_named.empty());

    o.call("Open", {Value("a"), Value(2)});
    EXPECT_EQ(raw.last_flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    ASSERT_EQ(raw.last_args.size(), 2u);
    EXPECT_TRUE(same(raw.last_args[0], Value(2)));  // the last argument first
    EXPECT_TRUE(same(raw.last_args[1], Value("a")));

    o.put("Visible", Value(1));
    EXPECT_EQ(raw.last_flags, DISPATCH_PROPERTYPUT);
    EXPECT_THAT(raw.last_named, testing::ElementsAre(DISPID_PROPERTYPUT));
    EXPECT_FALSE(raw.result_requested);
}

TEST_F(RawServer, ArraysOfAnyLowerBoundAndElementType) {
    const Value ints = read([](VARIANT& v) {
        SAFEARRAY* a = vector_of(VT_I4, 1, 3);
        for (LONG i = 1; i <= 3; ++i) {
            LONG x = i * 10;
            SafeArrayPutElement(a, &i, &x);
        }
        v.vt = VT_ARRAY | VT_I4;
        v.parray = a;
    });
    EXPECT_TRUE(same(ints, Value(std::vector<Value>{10, 20, 30})));

    const Value texts = read([](VARIANT& v) {
        SAFEARRAY* a = vector_of(VT_BSTR, -2, 2);
        const wchar_t* names[] = {L"Метан", L"Этан"};
        for (LONG i = -2; i <= -1; ++i) {
            BSTR b = SysAllocString(names[i + 2]);
            SafeArrayPutElement(a, &i, b);  // stores a copy
            SysFreeString(b);
        }
        v.vt = VT_ARRAY | VT_BSTR;
        v.parray = a;
    });
    EXPECT_TRUE(same(texts, Value(std::vector<Value>{"Метан", "Этан"})));

    const Value variants = read([](VARIANT& v) {
        SAFEARRAY* a = vector_of(VT_VARIANT, 0, 2);
        VARIANT e;
        VariantInit(&e);
        e.vt = VT_R4;
        e.fltVal = 0.5f;
        LONG i = 0;
        SafeArrayPutElement(a, &i, &e);
        e.vt = VT_NULL;
        i = 1;
        SafeArrayPutElement(a, &i, &e);
        v.vt = VT_ARRAY | VT_VARIANT;
        v.parray = a;
    });
    EXPECT_TRUE(same(variants, Value(std::vector<Value>{0.5, Value()})));
    EXPECT_EQ(variants.stored_numbers(), nullptr);

    // Numbers only, as a SAFEARRAY of VT_R8 (as a simulator may give mass
    // fractions) or of VARIANTs each a VT_R8: kept as plain numbers.
    for (const VARTYPE type : {VARTYPE{VT_R8}, VARTYPE{VT_VARIANT}}) {
        const Value numbers = read([type](VARIANT& v) {
            SAFEARRAY* a = vector_of(type, 0, 2);
            for (LONG i = 0; i < 2; ++i) {
                const double x = 0.25 * (i + 1);
                VARIANT e;
                VariantInit(&e);
                e.vt = VT_R8;
                e.dblVal = x;
                SafeArrayPutElement(a, &i, type == VT_R8 ? static_cast<void*>(&e.dblVal) : static_cast<void*>(&e));
            }
            v.vt = static_cast<VARTYPE>(VT_ARRAY | type);
            v.parray = a;
        });
        ASSERT_NE(numbers.stored_numbers(), nullptr) << type;
        EXPECT_EQ(*numbers.stored_numbers(), (std::vector<double>{0.25, 0.5})) << type;
    }
}

TEST_F(RawServer, ScalarsOfOtherTypes) {
    static double stored = 2.25;
    const std::vector<std::tuple<const char*, std::function<void(VARIANT&)>, Value>> cases = {
        {"currency",
         [](VARIANT& v) {
             v.vt = VT_CY;
             v.cyVal.int64 = 15000;
         },
         Value(1.5)},
        {"unsigned byte",
         [](VARIANT& v) {
             v.vt = VT_UI1;
             v.bVal = 200;
         },
         Value(200)},
        {"date",
         [](VARIANT& v) {
             v.vt = VT_DATE;
             v.date = 1.5;
         },
         Value(1.5)},
        {"by reference",
         [](VARIANT& v) {
             v.vt = VT_BYREF | VT_R8;
             v.pdblVal = &stored;
         },
         Value(2.25)},
        {"null", [](VARIANT& v) { v.vt = VT_NULL; }, Value()},
        {"argument left out",
         [](VARIANT& v) {
             v.vt = VT_ERROR;
             v.scode = DISP_E_PARAMNOTFOUND;
         },
         Value()},
    };
    for (const auto& [what, fill, expected] : cases) EXPECT_TRUE(same(read(fill), expected)) << what;
}

TEST_F(RawServer, UnsupportedFormsFailWithAText) {
    EXPECT_THAT(message_of([&] {
                    read([](VARIANT& v) {
                        SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
                        v.vt = VT_ARRAY | VT_R8;
                        v.parray = SafeArrayCreate(VT_R8, 2, bounds);
                    });
                }),
                HasSubstr("числом измерений 2"));
    EXPECT_THAT(message_of([&] {
                    read([](VARIANT& v) {
                        v.vt = VT_ERROR;
                        v.scode = E_FAIL;
                    });
                }),
                HasSubstr("(0x80004005)"));
}

HRESULT STDAPICALLTYPE fill_in_later(EXCEPINFO* info) {
    info->bstrDescription = SysAllocString(L"Описание, данное позже");
    return S_OK;
}

TEST_F(RawServer, FailureTexts) {
    struct Case {
        const char* what;
        RawDispatch::Answer answer;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"description",
         [](VARIANT*, EXCEPINFO* info) {
             info->bstrSource = SysAllocString(L"HYSYS");
             info->bstrDescription = SysAllocString(L"Файл не найден\r\n");
             return DISP_E_EXCEPTION;
         },
         "Ошибка COM при обращении к «Value»: Файл не найден (0x80020009)"},
        {"deferred description",
         [](VARIANT*, EXCEPINFO* info) {
             info->pfnDeferredFillIn = fill_in_later;
             return DISP_E_EXCEPTION;
         },
         "Ошибка COM при обращении к «Value»: Описание, данное позже (0x80020009)"},
        {"source only",
         [](VARIANT*, EXCEPINFO* info) {
             info->bstrSource = SysAllocString(L"HYSYS");
             return DISP_E_EXCEPTION;
         },
         "Ошибка COM при обращении к «Value»: HYSYS (0x80020009)"},
    };
    for (const auto& c : cases) {
        raw.answer = c.answer;
        EXPECT_EQ(message_of([&] { caselift::automation::com_wrap(&raw).get("Value"); }), c.expected) << c.what;
    }

    // Without a text the system's text for the code: some words, then the code.
    raw.answer = [](VARIANT*, EXCEPINFO* info) {
        info->scode = E_ACCESSDENIED;
        return DISP_E_EXCEPTION;
    };
    EXPECT_THAT(message_of([&] { caselift::automation::com_wrap(&raw).get("Value"); }),
                IsReadableFailure("Ошибка COM при обращении к «Value»: ", "0x80070005"));
    raw.answer = [](VARIANT*, EXCEPINFO*) { return E_OUTOFMEMORY; };
    EXPECT_THAT(message_of([&] { caselift::automation::com_wrap(&raw).call("Close", {}); }),
                IsReadableFailure("Ошибка COM при обращении к «Close»: ", "0x8007000E"));
    raw.names_result = DISP_E_UNKNOWNNAME;
    EXPECT_THAT(message_of([&] { caselift::automation::com_wrap(&raw).get("Nope"); }),
                IsReadableFailure("Ошибка COM при обращении к «Nope»: ", "0x80020006"));
}

// ------------------------------------------------------------------ threads

TEST(ComApartment, AThreadIsInitialisedAsASingleThreadedApartment) {
    std::thread([] {
        caselift::automation::com_ensure_apartment();
        caselift::automation::com_ensure_apartment();  // once per thread
        // Asking for the other model now fails: the thread is single-threaded.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    }).join();
}

TEST(ComApartment, AThreadAlreadyInitialisedIsTakenAsItIs) {
    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_NO_THROW(caselift::automation::com_ensure_apartment());
        // Still the multithreaded apartment, still initialised.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
    }).join();
}

// A message filter of the caller's own, that only counts its references.
class CallersFilter final : public IMessageFilter {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMessageFilter)) {
            *out = static_cast<IMessageFilter*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
        return SERVERCALL_ISHANDLED;
    }
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override { return static_cast<DWORD>(-1); }
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }
    ULONG refs = 1;
};

// The thread's current message filter, left in place (the reference that
// finding it out gives is dropped again).
IMessageFilter* current_filter() {
    IMessageFilter* current = nullptr;
    EXPECT_EQ(CoRegisterMessageFilter(nullptr, &current), S_OK);
    IMessageFilter* none = nullptr;
    CoRegisterMessageFilter(current, &none);
    if (current != nullptr) current->Release();
    return current;
}

TEST(ComApartment, TheCallersMessageFilterIsBackWhenTheLastCalledObjectGoes) {
    std::thread([] {
        caselift::automation::com_ensure_apartment();
        CallersFilter own;
        ASSERT_EQ(CoRegisterMessageFilter(&own, nullptr), S_OK);
        {
            Served first;
            first.probe->properties["Title"] = Value("кейс");
            EXPECT_EQ(current_filter(), &own);  // nothing called yet: untouched
            first.client.get("Title");
            // While objects that were called are held, the retrying filter serves.
            EXPECT_NE(current_filter(), &own);
            {
                Served second;
                second.probe->properties["Title"] = Value("второй");
                second.client.get("Title");
            }
            EXPECT_NE(current_filter(), &own);
            first.client.get("Title");
        }
        EXPECT_EQ(current_filter(), &own);
        EXPECT_EQ(own.refs, 2u);  // ours, and COM's for the registration: none lost or leaked
        CoRegisterMessageFilter(nullptr, nullptr);
        EXPECT_EQ(own.refs, 1u);
    }).join();
}

}  // namespace

#include "dispatch_adapter.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "automation/com_unknown.hpp"
#include "automation/com_variant.hpp"
#include "automation/standin_entry.h"
#include "base/error.hpp"
#include "base/text.hpp"

namespace caselift::comserver {

namespace {

using automation::Object;
using automation::Value;

std::atomic<long> g_live{0};
std::atomic<void (*)()> g_on_last_release{nullptr};
std::atomic<HRESULT (*)()> g_admission{nullptr};
std::atomic<Admission> g_pending{Admission::Undecided};

struct Counters {
    std::atomic<std::uint64_t> get_ids{0}, invoke{0}, type_info{0}, next{0}, refused{0}, filter_refused{0};
};
Counters g_counts;

void object_gone() {
    if (--g_live == 0)
        if (auto handler = g_on_last_release.load()) handler();
}

// Counts an object of this module from construction to destruction.
struct LiveCount {
    LiveCount() noexcept { ++g_live; }
    ~LiveCount() { object_gone(); }
    LiveCount(const LiveCount&) = delete;
    LiveCount& operator=(const LiveCount&) = delete;
};

// One DISPID per member name (letter case ignored), shared by every adapter:
// a client that caches a DISPID may use it on any object. The objects have a
// few dozen members between them, so a list does.
class NameTable {
public:
    DISPID id_of(const std::string& name) {
        if (iequals_ascii(name, "_NewEnum")) return DISPID_NEWENUM;
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (iequals_ascii(names_[i], name)) return static_cast<DISPID>(i + 1);
        names_.push_back(name);
        return static_cast<DISPID>(names_.size());  // from 1: 0 is DISPID_VALUE
    }

    // The name as first requested, or nullptr. Names stay where they are
    // (a deque never moves its elements), so no copy is made per call.
    const std::string* name_of(DISPID id) {
        std::lock_guard lock(mutex_);
        if (id < 1 || static_cast<std::size_t>(id) > names_.size()) return nullptr;
        return &names_[static_cast<std::size_t>(id) - 1];
    }

private:
    std::mutex mutex_;
    std::deque<std::string> names_;  // DISPID i + 1 is names_[i]
};

NameTable& names() {
    static NameTable table;
    return table;
}

// Every call from a client passes here first. The host may already have
// decided on it (the executable server's message filter); otherwise the
// host's admission decides now. A call refused as busy is answered with
// RPC_E_SERVERCALL_RETRYLATER without being carried out: where the COM
// runtime has not turned the filter's refusal into a rejection by itself,
// the client still sees one.
HRESULT admit(std::atomic<std::uint64_t>& counter) {
    ++counter;
    Admission decided = g_pending.exchange(Admission::Undecided);
    if (decided == Admission::Undecided) {
        const auto admission = g_admission.load();
        decided = admission == nullptr || SUCCEEDED(admission()) ? Admission::Admitted : Admission::Refused;
    }
    if (decided == Admission::Admitted) return S_OK;
    ++g_counts.refused;
    return RPC_E_SERVERCALL_RETRYLATER;
}

// The one type every adapter reports. Member ids are shared by every adapter
// (NameTable), so one type is true of them all; it only lets a client resolve
// each name once. oleaut32 makes the type; what clients hold is this one
// object in front of it, which counts among the live objects while any
// client holds it. A client commonly lets go of the type after its last
// object: were the server already ending then, that release would reach a
// process in the middle of leaving COM (under Wine, one that then waits for
// the call for ever), and in process the module would be unloaded under the
// client's reference.
class SharedType final : public ITypeInfo {
public:
    // The type, or nullptr when oleaut32 could not make one.
    static SharedType* get() {
        static SharedType* const one = [] {
            INTERFACEDATA none{nullptr, 0};
            ITypeInfo* made = nullptr;
            if (FAILED(CreateDispTypeInfo(&none, LOCALE_SYSTEM_DEFAULT, &made)) || made == nullptr)
                return static_cast<SharedType*>(nullptr);
            return new SharedType(made);  // kept for the process's life
        }();
        return one;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return automation::query_one(static_cast<ITypeInfo*>(this), IID_ITypeInfo, riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        const ULONG held = ++refs_;
        if (held == 1) ++g_live;
        return held;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) object_gone();
        return left;
    }

    // Everything else is oleaut32's.
    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** attr) override { return type_->GetTypeAttr(attr); }
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** comp) override { return type_->GetTypeComp(comp); }
    HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** desc) override {
        return type_->GetFuncDesc(index, desc);
    }
    HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** desc) override { return type_->GetVarDesc(index, desc); }
    HRESULT STDMETHODCALLTYPE GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count) override {
        return type_->GetNames(id, names, max, count);
    }
    HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override {
        return type_->GetRefTypeOfImplType(index, ref);
    }
    HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* flags) override {
        return type_->GetImplTypeFlags(index, flags);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        return type_->GetIDsOfNames(names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* info, UINT* arg_error) override {
        return type_->Invoke(instance, id, flags, params, result, info, arg_error);
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* context,
                                               BSTR* help_file) override {
        return type_->GetDocumentation(id, name, doc, context, help_file);
    }
    HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name, WORD* ordinal) override {
        return type_->GetDllEntry(id, kind, dll, name, ordinal);
    }
    HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override {
        return type_->GetRefTypeInfo(ref, info);
    }
    HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID id, INVOKEKIND kind, PVOID* address) override {
        return type_->AddressOfMember(id, kind, address);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, PVOID* object) override {
        return type_->CreateInstance(outer, riid, object);
    }
    HRESULT STDMETHODCALLTYPE GetMops(MEMBERID id, BSTR* mops) override { return type_->GetMops(id, mops); }
    HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** lib, UINT* index) override {
        return type_->GetContainingTypeLib(lib, index);
    }
    void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attr) override { type_->ReleaseTypeAttr(attr); }
    void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* desc) override { type_->ReleaseFuncDesc(desc); }
    void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* desc) override { type_->ReleaseVarDesc(desc); }

private:
    explicit SharedType(ITypeInfo* type) noexcept : type_(type) {}
    ITypeInfo* type_;
    std::atomic<ULONG> refs_{0};
};

// Objects inside results and enumerations travel as adapters of their own.
void to_result(const Value& value, VARIANT& out) {
    automation::to_variant(value, out, [](const Object& o) { return expose(o); });
}

// The failure of the current exception, for the client.
HRESULT report_failure(EXCEPINFO* info) {
    const Error failure = current_error();
    if (info == nullptr) return E_FAIL;
    *info = EXCEPINFO{};
    try {
        info->bstrSource = SysAllocString(L"" CASELIFT_SIMULATOR_PROGID);
        info->bstrDescription = automation::make_bstr(failure.message());
    } catch (...) {
        // Without its text the failure still reaches the client, as E_FAIL.
    }
    info->scode = E_FAIL;
    return DISP_E_EXCEPTION;
}

template <class Interface>
class Unknown : public Interface {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // A reference taken only while another is still held: an object on its
    // way out is not brought back.
    bool add_ref_if_held() noexcept {
        ULONG held = refs_.load();
        while (held != 0)
            if (refs_.compare_exchange_weak(held, held + 1)) return true;
        return false;
    }

protected:
    virtual ~Unknown() = default;

private:
    std::atomic<ULONG> refs_{1};
    LiveCount live_;
};

// ------------------------------------------------------------ enumerator

using Items = std::shared_ptr<const std::vector<Value>>;

class Enumerator final : public Unknown<IEnumVARIANT> {
public:
    Enumerator(Items items, std::size_t position) : items_(std::move(items)), position_(position) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return automation::query_one(static_cast<IEnumVARIANT*>(this), IID_IEnumVARIANT, riid, out);
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
        if (out == nullptr || (count != 1 && fetched == nullptr)) return E_POINTER;
        if (const HRESULT hr = admit(g_counts.next); FAILED(hr)) {
            if (fetched != nullptr) *fetched = 0;
            return hr;
        }
        ULONG n = 0;
        try {
            for (; n < count && position_ < items_->size(); ++n, ++position_) {
                VariantInit(&out[n]);
                to_result((*items_)[position_], out[n]);
            }
        } catch (...) {
            for (ULONG i = 0; i <= n && i < count; ++i) VariantClear(&out[i]);
            if (fetched != nullptr) *fetched = 0;
            return E_FAIL;
        }
        if (fetched != nullptr) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        const std::size_t left = items_->size() - position_;
        const std::size_t skipped = count < left ? count : left;
        position_ += skipped;
        return skipped == count ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE Reset() override {
        position_ = 0;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
        if (out == nullptr) return E_POINTER;
        *out = new (std::nothrow) Enumerator(items_, position_);
        return *out == nullptr ? E_OUTOFMEMORY : S_OK;
    }

private:
    Items items_;
    std::size_t position_;
};

// --------------------------------------------------------------- adapter

class Adapter;

// The adapter of each object while a client holds it. An object handed out
// again (a stream looked up once more) is then the same COM object, as COM's
// identity rules have it, and a client that knows its objects by identity
// need not ask for their type again: across processes, a round trip per
// object saved.
class Adapters {
public:
    // The object's adapter, with a reference for the caller.
    IDispatch* of(Object object);
    void forget(const automation::Dispatch* key, const Adapter* adapter) {
        std::lock_guard lock(mutex_);
        if (const auto known = live_.find(key); known != live_.end() && known->second == adapter) live_.erase(known);
    }

private:
    std::mutex mutex_;
    std::unordered_map<const automation::Dispatch*, Adapter*> live_;  // by the object's Dispatch
};

Adapters& adapters() {
    static Adapters* const all = new Adapters;  // adapters may outlive static destruction
    return *all;
}

class Adapter final : public Unknown<IDispatch> {
public:
    explicit Adapter(Object object) : object_(std::move(object)) {}
    ~Adapter() override { adapters().forget(object_.get(), this); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return automation::query_one(static_cast<IDispatch*>(this), IID_IDispatch, riid, out);
    }

    // Type information without members (everything stays late-bound): only
    // its identity matters, the same for every adapter.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = SharedType::get() != nullptr ? 1 : 0;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (info == nullptr) return E_POINTER;
        *info = nullptr;
        if (const HRESULT hr = admit(g_counts.type_info); FAILED(hr)) return hr;
        SharedType* type = SharedType::get();
        if (index != 0 || type == nullptr) return DISP_E_BADINDEX;
        type->AddRef();
        *info = type;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* requested, UINT count, LCID, DISPID* ids) override {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        if (requested == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
        if (const HRESULT hr = admit(g_counts.get_ids); FAILED(hr)) return hr;
        try {
            ids[0] = names().id_of(to_utf8(requested[0] == nullptr ? L"" : requested[0]));
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        // Members take no named arguments.
        for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* info, UINT* arg_error) override {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        static DISPPARAMS no_params{};
        if (params == nullptr) params = &no_params;
        if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
        if (result != nullptr) VariantInit(result);
        if (arg_error != nullptr) *arg_error = 0;
        if (const HRESULT hr = admit(g_counts.invoke); FAILED(hr)) return hr;

        const bool putting = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        if (id == DISPID_NEWENUM) {
            if (putting) return DISP_E_MEMBERNOTFOUND;
            if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
            try {
                auto items = std::make_shared<const std::vector<Value>>(object_.elements());
                if (result != nullptr) {
                    result->punkVal = new Enumerator(std::move(items), 0);
                    result->vt = VT_UNKNOWN;
                }
                return S_OK;
            } catch (...) {
                return report_failure(info);
            }
        }

        const std::string* const name = names().name_of(id);
        if (name == nullptr) return DISP_E_MEMBERNOTFOUND;
        // Every name has an id (the objects share them), so a member the
        // object lacks is found out here, as a typelib-driven server finds
        // no such member in its type.
        const automation::MemberKind kind = object_.member_kind(*name);
        if (kind == automation::MemberKind::Missing) return DISP_E_MEMBERNOTFOUND;

        if (putting) {
            // A property write carries its value as the one named argument DISPID_PROPERTYPUT.
            if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
            if (params->cNamedArgs != 1 || params->rgdispidNamedArgs == nullptr ||
                params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                return DISP_E_PARAMNOTFOUND;
            try {
                object_.put(*name, automation::from_variant(params->rgvarg[0]));
                return S_OK;
            } catch (...) {
                return report_failure(info);
            }
        }
        if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
        if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) return DISP_E_MEMBERNOTFOUND;

        try {
            // DISPPARAMS holds the arguments last first.
            std::vector<Value> args(params->cArgs);
            for (UINT i = params->cArgs; i > 0; --i) {
                try {
                    args[params->cArgs - i] = automation::from_variant(params->rgvarg[i - 1]);
                } catch (...) {
                    if (arg_error != nullptr) *arg_error = i - 1;
                    throw;
                }
            }
            // A read without arguments goes to get(), a method call or a
            // parameterised property read (Item) to call(). A caller that
            // sets both flags (as Visual Basic does for every read) gets what
            // the member is: the property, or the method called; where the
            // object cannot tell, the call.
            const bool read = args.empty() && (flags & DISPATCH_PROPERTYGET) != 0 &&
                              ((flags & DISPATCH_METHOD) == 0 || kind == automation::MemberKind::Property);
            Value value = read ? object_.get(*name) : object_.call(*name, std::span<const Value>(args));
            if (result != nullptr) to_result(value, *result);
            return S_OK;
        } catch (...) {
            if (result != nullptr) VariantClear(result);
            return report_failure(info);
        }
    }

private:
    Object object_;
};

IDispatch* Adapters::of(Object object) {
    std::lock_guard lock(mutex_);
    Adapter*& known = live_.try_emplace(object.get(), nullptr).first->second;
    if (known != nullptr && known->add_ref_if_held()) return known;
    known = new Adapter(std::move(object));
    return known;
}

}  // namespace

IDispatch* expose(Object object) {
    if (!object) throw Error("Пустую ссылку на объект нельзя передать через COM");
    return adapters().of(std::move(object));
}

long live_objects() noexcept { return g_live.load(); }

void on_last_release(void (*handler)()) noexcept { g_on_last_release = handler; }

void set_admission(HRESULT (*admission)()) noexcept { g_admission = admission; }

void decide_next_call(Admission decision) noexcept {
    if (decision == Admission::Refused) ++g_counts.filter_refused;
    g_pending = decision;
}

RoundTrips round_trips() noexcept {
    return RoundTrips{g_counts.get_ids.load(), g_counts.invoke.load(),  g_counts.type_info.load(),
                      g_counts.next.load(),    g_counts.refused.load(), g_counts.filter_refused.load()};
}

}  // namespace caselift::comserver

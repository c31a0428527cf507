// The IDispatch client: one handle per COM object, whose member names are
// resolved to ids once per type, whose calls wait for a busy server and
// whose failures carry the server's own description.
#include "automation/com_client.hpp"

#include "base/win32.hpp"

#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "automation/com_caches.hpp"
#include "automation/com_errors.hpp"
#include "automation/com_retry.hpp"
#include "automation/com_variant.hpp"
#include "base/error.hpp"
#include "base/text.hpp"

namespace caselift::automation {

using Microsoft::WRL::ComPtr;

namespace {

// Call arguments as DISPPARAMS takes them (the last first), cleared however
// the scope is left.
class Arguments {
public:
    explicit Arguments(std::span<const Value> args) : variants_(args.size()) {  // zero-filled: VT_EMPTY
        try {
            for (std::size_t i = 0; i < args.size(); ++i) to_variant(args[args.size() - 1 - i], variants_[i]);
        } catch (...) {
            clear();
            throw;
        }
    }
    ~Arguments() { clear(); }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    VARIANTARG* data() noexcept { return variants_.empty() ? nullptr : variants_.data(); }
    UINT size() const noexcept { return static_cast<UINT>(variants_.size()); }

private:
    void clear() noexcept {
        for (VARIANTARG& v : variants_) VariantClear(&v);
    }
    std::vector<VARIANTARG> variants_;
};

class ComObject final : public Dispatch {
public:
    // `element`: handed out by a lookup with arguments (Item) or by a
    // listing, so likely to be handed out again and known by identity.
    ComObject(ComPtr<IDispatch> dispatch, std::shared_ptr<Session> session, bool element = false) noexcept
        : dispatch_(std::move(dispatch)), session_(std::move(session)), element_(element) {}

    IDispatch* raw() const noexcept { return dispatch_.Get(); }

    Value get(std::string_view name) override { return invoke(name, DISPATCH_PROPERTYGET, {}); }

    void put(std::string_view name, const Value& value) override {
        invoke(name, DISPATCH_PROPERTYPUT, std::span<const Value>(&value, 1));
    }

    Value call(std::string_view name, std::span<const Value> args) override {
        return invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
    }

    std::vector<Value> elements() override;

    void release_caches() noexcept override { session_->release(); }

private:
    // Objects in results share this object's session.
    class Import final : public ObjectImport {
    public:
        Import(const std::shared_ptr<Session>& session, bool element) noexcept : session_(session), element_(element) {}
        Object adopt(ComPtr<IDispatch> dispatch) const override {
            return Object(std::make_shared<ComObject>(std::move(dispatch), session_, element_));
        }

    private:
        const std::shared_ptr<Session>& session_;
        bool element_;
    };

    // The calling thread ready for COM, with the retrying filter in place.
    void prepare() {
        if (filter_ != nullptr && filter_->thread() == GetCurrentThreadId()) return;
        com_ensure_apartment();
        filter_ = FilterScope::of_this_thread();
    }

    DISPID id_of(std::string_view name);
    Value invoke(std::string_view name, WORD flags, std::span<const Value> args);
    void invoke_id(std::string_view name, DISPID id, WORD flags, std::span<const Value> args, VARIANT* result);

    std::shared_ptr<FilterScope> filter_;  // declared first: outlives the interface's release
    ComPtr<IDispatch> dispatch_;
    std::shared_ptr<Session> session_;
    bool element_;
    bool type_asked_ = false;
    std::shared_ptr<TypeIds> type_ids_;  // the ids of the object's type, when it reports one
    TypeIds own_ids_;                    // else the members asked of this object
};

std::vector<Value> ComObject::elements() {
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
    ComPtr<IEnumVARIANT> enumerator;
    const HRESULT qi = call_patiently(kMember, [&] { return unknown->QueryInterface(IID_PPV_ARGS(&enumerator)); });
    if (FAILED(qi) || !enumerator) throw Error(member_failure(kMember, code_text(qi), qi));

    const Import import(session_, true);
    std::vector<Value> out;
    for (;;) {
        VariantHolder item;
        ULONG fetched = 0;
        const HRESULT hr = call_patiently(kMember, [&] { return enumerator->Next(1, &item.v, &fetched); });
        if (FAILED(hr)) throw Error(member_failure(kMember, code_text(hr), hr));
        if (hr == S_FALSE || fetched == 0) break;
        out.push_back(from_variant(item.v, import));
    }
    return out;
}

DISPID ComObject::id_of(std::string_view name) {
    // Objects of one type share their member ids: asked once per type.
    if (!type_asked_) {
        type_ids_ = session_->ids_of(*dispatch_.Get(), element_);
        type_asked_ = true;
    }
    TypeIds& ids = type_ids_ != nullptr ? *type_ids_ : own_ids_;
    if (const auto id = ids.find(name)) return *id;

    std::wstring wide = to_wide(name);
    LPOLESTR names[] = {wide.data()};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr =
        call_patiently(name, [&] { return dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); });
    if (FAILED(hr)) throw Error(member_failure(name, code_text(hr), hr));
    ids.add(name, id);
    return id;
}

Value ComObject::invoke(std::string_view name, WORD flags, std::span<const Value> args) {
    prepare();
    const DISPID id = id_of(name);
    if ((flags & DISPATCH_PROPERTYPUT) != 0) {
        invoke_id(name, id, flags, args, nullptr);
        return Value();
    }
    VariantHolder result;
    invoke_id(name, id, flags, args, &result.v);
    return from_variant(result.v, Import(session_, !args.empty()));
}

void ComObject::invoke_id(std::string_view name, DISPID id, WORD flags, std::span<const Value> args, VARIANT* result) {
    Arguments arguments(args);
    DISPID put_id = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.rgvarg = arguments.data();
    params.cArgs = arguments.size();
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

}  // namespace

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

Object com_wrap(IDispatch* dispatch) {
    if (dispatch == nullptr) return Object();
    return Object(std::make_shared<ComObject>(ComPtr<IDispatch>(dispatch), std::make_shared<Session>()));
}

IDispatch* com_dispatch_of(const Object& object) noexcept {
    const auto* com = dynamic_cast<const ComObject*>(object.get());
    return com == nullptr ? nullptr : com->raw();
}

Object com_create_object(std::string_view progid) {
    com_ensure_apartment();
    const std::wstring wide = to_wide(progid);
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(wide.c_str(), &clsid);
    if (FAILED(hr)) fail_not_registered(progid, hr);

    ComPtr<IDispatch> dispatch;
    // A server process that is just ending (its last client gone) may still
    // take the request and then vanish: a moment later a new one starts.
    for (DWORD pause : {200, 500, 1000, 0}) {
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_PPV_ARGS(dispatch.ReleaseAndGetAddressOf()));
        if (!(server_lost(hr) || hr == CO_E_SERVER_STOPPING) || pause == 0) break;
        Sleep(pause);
    }
    if (hr == REGDB_E_CLASSNOTREG) fail_not_registered(progid, hr);
    if (FAILED(hr) || !dispatch) fail_not_started(progid, FAILED(hr) ? hr : E_NOINTERFACE);
    return Object(std::make_shared<ComObject>(std::move(dispatch), std::make_shared<Session>()));
}

}  // namespace caselift::automation

#include "automation/com_caches.hpp"

#include <utility>

namespace caselift::automation {

using Microsoft::WRL::ComPtr;

Session::Session() noexcept : thread_(GetCurrentThreadId()) {}

Session::~Session() {
    if (GetCurrentThreadId() == thread_) return;
    // Ended on another thread (never in a single-threaded apartment): the
    // references belong to the session's apartment and cannot be released
    // from here. They are left, which harms nobody but the server's memory.
    for (Held& type : types_) type.identity.Detach();
    for (auto& [key, object] : objects_) object.identity.Detach();
}

void Session::release() noexcept {
    released_ = true;
    if (GetCurrentThreadId() != thread_) return;
    // Moved out first: a release is a call into the server, during which
    // COM may dispatch another call that reaches this session.
    auto objects = std::move(objects_);
    auto types = std::move(types_);
    objects_.clear();
    types_.clear();
}

std::shared_ptr<TypeIds> Session::ids_of(IDispatch& object, bool element) {
    if (released_ || GetCurrentThreadId() != thread_) return nullptr;
    // The object's identity: a proxy answers this itself, without a round trip.
    ComPtr<IUnknown> identity;
    if (!element || FAILED(object.QueryInterface(IID_PPV_ARGS(&identity))) || !identity) return ids_of_type(object);
    if (const auto known = objects_.find(identity.Get()); known != objects_.end()) return known->second.ids;
    auto ids = ids_of_type(object);
    if (ids != nullptr && objects_.size() < kMaxObjects) {
        IUnknown* const key = identity.Get();
        objects_.emplace(key, Held{std::move(identity), ids});
    }
    return ids;
}

std::shared_ptr<TypeIds> Session::ids_of_type(IDispatch& object) {
    ComPtr<ITypeInfo> info;
    // A failure here only means no type to share: the member's own lookup
    // reports what is wrong with the server.
    if (FAILED(object.GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)) || !info) return nullptr;
    ComPtr<IUnknown> identity;
    if (FAILED(info.As(&identity)) || !identity) return nullptr;
    for (const Held& type : types_)
        if (type.identity == identity) return type.ids;
    if (types_.size() >= kMaxTypes) return nullptr;
    types_.push_back(Held{std::move(identity), std::make_shared<TypeIds>()});
    return types_.back().ids;
}

}  // namespace caselift::automation

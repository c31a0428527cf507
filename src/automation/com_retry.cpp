#include "automation/com_retry.hpp"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "automation/com_unknown.hpp"

namespace caselift::automation {

namespace {

std::atomic<long long> g_busy_limit_ms{60'000};

// A call the server rejects as busy is retried with a growing pause until
// the bound, never shown as COM's own "Server Busy" dialog.
class RetryingFilter final : public IMessageFilter {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return query_one(static_cast<IMessageFilter*>(this), IID_IMessageFilter, riid, out);
    }
    // One object for the process's life: no counting.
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

RetryingFilter& retrying_filter() {
    static RetryingFilter one;  // no state: one serves every thread
    return one;
}

}  // namespace

void com_set_busy_limit(std::chrono::milliseconds limit) noexcept { g_busy_limit_ms = limit.count(); }
std::chrono::milliseconds com_busy_limit() noexcept { return std::chrono::milliseconds(g_busy_limit_ms.load()); }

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

FilterScope::FilterScope() : thread_(GetCurrentThreadId()) {
    installed_ = SUCCEEDED(CoRegisterMessageFilter(&retrying_filter(), &previous_));
}

FilterScope::~FilterScope() {
    // Only the thread's own apartment can have its filter changed; a scope
    // that ends elsewhere (never in a single-threaded apartment) leaves it,
    // which harms nobody.
    if (!installed_ || GetCurrentThreadId() != thread_) return;
    IMessageFilter* current = nullptr;
    if (FAILED(CoRegisterMessageFilter(previous_, &current))) return;
    if (current != nullptr && current != &retrying_filter()) {
        // Someone else registered theirs meanwhile: that one stays.
        IMessageFilter* restored = nullptr;
        CoRegisterMessageFilter(current, &restored);
        if (restored != nullptr) restored->Release();
    }
    if (current != nullptr) current->Release();
    if (previous_ != nullptr) previous_->Release();  // CoRegisterMessageFilter added its own
}

std::shared_ptr<FilterScope> FilterScope::of_this_thread() {
    static std::mutex mutex;
    static std::vector<std::pair<DWORD, std::weak_ptr<FilterScope>>> scopes;
    const DWORD self = GetCurrentThreadId();
    std::lock_guard lock(mutex);
    std::erase_if(scopes, [](const auto& entry) { return entry.second.expired(); });
    for (const auto& [thread, scope] : scopes)
        if (thread == self)
            if (auto held = scope.lock()) return held;
    auto made = std::make_shared<FilterScope>();
    scopes.emplace_back(self, made);
    return made;
}

}  // namespace caselift::automation

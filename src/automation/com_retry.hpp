// A simulator in another process can be busy solving and reject calls, or
// disappear (crashed, closed by the user). A rejected call was not carried
// out, so it is retried: by COM itself through the message filter that
// FilterScope puts on the calling thread (Windows honours it), and by the
// loop of call_patiently where the rejection reaches the caller as the
// call's result instead (Wine). Both stop at the same bound, past which the
// call fails with ServerUnavailable, as does a call to a server that has
// gone. Windows only.
#pragma once

#include "base/win32.hpp"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>

#include "automation/com_errors.hpp"
#include "base/export.h"

namespace caselift::automation {

// How long, in all, a call that a busy server rejects is retried before it
// fails: 60 s unless changed (tests shorten it). Applies to every thread.
CASELIFT_API void com_set_busy_limit(std::chrono::milliseconds limit) noexcept;
CASELIFT_API std::chrono::milliseconds com_busy_limit() noexcept;

inline bool rejected(HRESULT hr) noexcept { return hr == RPC_E_CALL_REJECTED || hr == RPC_E_SERVERCALL_RETRYLATER; }

// The server's process has gone, or its connection with it.
CASELIFT_API bool server_lost(HRESULT hr) noexcept;

// Runs `attempt` (one COM call that returns its HRESULT) until the server
// accepts it or the bound is reached; a server that has gone fails with its
// own text. Any other result is the caller's to judge.
template <class Attempt>
HRESULT call_patiently(std::string_view member, Attempt&& attempt) {
    // From before the first attempt: the filter may have spent the whole wait
    // on it. The tick count is read from memory; the precise clock can be a
    // system call (under Wine it is), and this runs on every call.
    const ULONGLONG start = GetTickCount64();
    HRESULT hr = attempt();
    if (rejected(hr)) {
        long long pause = 50;
        for (;;) {
            const long long limit = com_busy_limit().count();
            const auto waited = static_cast<long long>(GetTickCount64() - start);
            if (waited >= limit) fail_busy(member, limit);
            Sleep(static_cast<DWORD>(std::min(pause, limit - waited)));
            pause = std::min(pause * 2, 1000LL);
            hr = attempt();
            if (!rejected(hr)) break;
        }
    }
    if (server_lost(hr)) fail_lost(member, hr);
    return hr;
}

// The retrying message filter on one thread, from its first call on a
// simulator object to the release of its last such object; the previous
// filter comes back then. (Registering it for every call would cost two
// trips into COM per call.) A multithreaded apartment has no message filter
// (COM refuses one); there the loop of call_patiently retries alone.
//
// Nothing here lives in thread-local storage with a destructor: MinGW runs
// such destructors at a thread's end after the thread's storage is gone.
class CASELIFT_API FilterScope {
public:
    // The calling thread's scope, shared by the objects it calls.
    static std::shared_ptr<FilterScope> of_this_thread();

    FilterScope();
    ~FilterScope();
    FilterScope(const FilterScope&) = delete;
    FilterScope& operator=(const FilterScope&) = delete;

    DWORD thread() const noexcept { return thread_; }

private:
    DWORD thread_;
    bool installed_ = false;
    IMessageFilter* previous_ = nullptr;
};

}  // namespace caselift::automation

// The stand-in simulator as an executable COM server, as the real simulator
// runs: in a process of its own, reached through COM's marshalling, so that
// every call crosses processes with its BSTRs, SAFEARRAYs and EXCEPINFO texts.
//
//   caselift-standin-server /RegServer     register under LocalServer32
//   caselift-standin-server /UnregServer   remove that registration
//   caselift-standin-server [-Embedding]   serve (COM starts it so)
//
// It serves from one single-threaded apartment and ends when its last object
// and lock are released (or when COM started it and no client came within a
// minute). Its message filter refuses calls while the open case says the
// simulator is busy ("server_faults"), as a simulator solving a case does.
#include <windows.h>

#include <objbase.h>

#include <cwchar>
#include <utility>

#include "automation/com_unknown.hpp"
#include "dispatch_adapter.hpp"
#include "server_ids.hpp"
#include "standin_server.hpp"

namespace cs = caselift::comserver;

namespace {

DWORD g_main_thread = 0;
DWORD g_class_cookie = 0;

void quit_when_unused() {
    if (cs::live_objects() == 0 && cs::server_locks() == 0) PostThreadMessageW(g_main_thread, WM_QUIT, 0, 0);
}

// Before the process ends as if crashed: the class object is withdrawn
// first. Wine's COM (unlike Windows) would otherwise keep handing the dead
// process's class object to every later client.
void withdraw_class() {
    if (g_class_cookie != 0) CoRevokeClassObject(std::exchange(g_class_cookie, 0));
}

bool is_stand_in_interface(const INTERFACEINFO* info) {
    return info != nullptr && (IsEqualIID(info->iid, IID_IDispatch) || IsEqualIID(info->iid, IID_IEnumVARIANT) ||
                               IsEqualIID(info->iid, IID_ITypeInfo));
}

// Judges each incoming call before COM dispatches it. A busy simulator
// answers SERVERCALL_RETRYLATER, which a client's message filter may retry;
// the adapter refuses the same call again should the COM runtime carry it
// out regardless.
class ServerFilter final : public IMessageFilter {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return caselift::automation::query_one(static_cast<IMessageFilter*>(this), IID_IMessageFilter, riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO info) override {
        if (!is_stand_in_interface(info)) return SERVERCALL_ISHANDLED;
        ++filtered;
        if (FAILED(cs::admit_call(&withdraw_class))) {
            ++refused;
            cs::decide_next_call(cs::Admission::Refused);
            return SERVERCALL_RETRYLATER;
        }
        cs::decide_next_call(cs::Admission::Admitted);
        return SERVERCALL_ISHANDLED;
    }
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override { return static_cast<DWORD>(-1); }
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }

    unsigned long long filtered = 0;
    unsigned long long refused = 0;
};

bool is_switch(const wchar_t* arg, const wchar_t* name) {
    return (arg[0] == L'/' || arg[0] == L'-') && _wcsicmp(arg + 1, name) == 0;
}

int serve() {
    g_main_thread = GetCurrentThreadId();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    // The message queue exists before anyone may post to it.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);

    static ServerFilter filter;
    CoRegisterMessageFilter(&filter, nullptr);
    cs::on_last_release(&quit_when_unused);
    cs::on_last_unlock(&quit_when_unused);

    if (FAILED(CoRegisterClassObject(cs::kStandinClsid, cs::standin_factory(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                     &g_class_cookie))) {
        CoUninitialize();
        return 1;
    }
    // Started by COM for a client that never came: not kept forever.
    const UINT_PTR idle = SetTimer(nullptr, 0, 60'000, nullptr);
    bool served = false;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) {
            // A client may have come between the last release and now.
            if (cs::live_objects() == 0 && cs::server_locks() == 0) break;
            continue;
        }
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == idle) {
            if (!served && cs::live_objects() == 0 && cs::server_locks() == 0) break;
            continue;
        }
        served = served || cs::live_objects() > 0;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, idle);
    if (g_class_cookie != 0) CoRevokeClassObject(std::exchange(g_class_cookie, 0));
    CoRegisterMessageFilter(nullptr, nullptr);
    cs::write_round_trips();
    CoUninitialize();
    return 0;
}

}  // namespace

// A windows program: COM starts it without a console.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const int argc = __argc;
    wchar_t** const argv = __wargv;
    for (int i = 1; i < argc; ++i) {
        if (is_switch(argv[i], L"RegServer")) {
            const std::wstring command = L"\"" + cs::module_path() + L"\"";
            return SUCCEEDED(cs::register_server(cs::ServerKind::LocalServer, command)) ? 0 : 1;
        }
        if (is_switch(argv[i], L"UnregServer"))
            return SUCCEEDED(cs::unregister_server(cs::ServerKind::LocalServer)) ? 0 : 1;
    }
    return serve();
}

/*
 * Hands out the simulator's application object through one static class factory, and supplies what
 * both server forms need around it: lock counting, per-call fault injection, registry entries and
 * two diagnostic files. CreateInstance logs the live objects, wraps the application of the one
 * Simulator instance and passes on the interface asked for. admit_call keeps its state between
 * calls and starts afresh when the simulator reports another case serial. register_server and
 * unregister_server work on the same keys below HKEY_CLASSES_ROOT, and both leave a ProgID that
 * names another class alone.
 */
#include "standin_server.hpp"

#include <olectl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "automation/com_unknown.hpp"
#include "dispatch_adapter.hpp"
#include "server_ids.hpp"
#include "standin/simulator.hpp"

namespace caselift::comserver {

namespace {

constexpr wchar_t kDescription[] = L"Caselift stand-in simulator";

std::atomic<long> g_locks{0};
// Null until on_last_unlock stores a handler; until then the last unlock only brings the count to
// zero.
std::atomic<void (*)()> g_on_last_unlock{nullptr};

class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return automation::query_one(static_cast<IClassFactory*>(this), IID_IClassFactory, riid, out);
    }
    // Its references do not keep the server alive (LockServer does).
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    // The counts are fixed because the factory is a static object: Release must not delete it,
    // however often clients call it.
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        // Logged before expose, so the number shows what was alive before this request added
        // anything.
        log_live_objects();
        IDispatch* application = nullptr;
        // C++ exceptions must not cross a COM method boundary, so they are turned into HRESULTs
        // here.
        try {
            application = expose(standin::Simulator::instance().application());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
        // On success the client holds a reference of its own, so the one obtained from expose is
        // released either way; after a failure nothing stays held here.
        const HRESULT hr = application->QueryInterface(riid, out);
        application->Release();
        return hr;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            ++g_locks;
        } else if (--g_locks == 0) {
            // The decrement is atomic, so of several clients unlocking at once only the one that
            // reaches zero gets here. The handler is loaded once, so the pointer tested is the
            // pointer called.
            if (auto handler = g_on_last_unlock.load()) handler();
        }
        return S_OK;
    }
};

Factory g_factory;

// The faults of the case opened last, from the first call after it was opened.
class FaultState {
public:
    // Checks in a fixed order: new case, busy spell, exit, delay. A call refused as busy returns
    // before the exit check and the count, so retries during the spell do not bring the exit
    // nearer.
    HRESULT admit(void (*before_exit)()) {
        const auto [serial, faults] = standin::Simulator::instance().server_faults();
        if (serial != serial_) {
            serial_ = serial;
            calls_ = 0;
            busy_until_.reset();
        }
        // Serial 0 admits the call without counting it or looking at the faults.
        if (serial == 0) return S_OK;
        // The clock only where a busy spell is due or running: asking it
        // costs a call into the system, on every call of an export.
        if (faults.busy_seconds > 0 && (busy_until_ || calls_ >= faults.busy_after_calls)) {
            const auto now = std::chrono::steady_clock::now();
            // The spell starts with the first call that finds it due, not when the case is opened.
            // With busy_after_calls 2, two calls pass and the third, arriving with calls_ at 2,
            // sets the end time and is refused.
            if (!busy_until_)
                busy_until_ = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(faults.busy_seconds));
            // The end time stays set once it has passed, so later calls go through and no second
            // spell starts for the same case.
            if (now < *busy_until_) return RPC_E_SERVERCALL_RETRYLATER;
        }
        // With exit_after_calls 3, three calls are admitted and the fourth ends the process. A
        // null before_exit turns this fault off, which is how the in-process server keeps its
        // client alive.
        if (faults.exit_after_calls && calls_ >= *faults.exit_after_calls && before_exit != nullptr) {
            before_exit();
            // As abruptly as a crash: no goodbye to the clients.
            TerminateProcess(GetCurrentProcess(), 3);
        }
        // Counted before the delay, and only for calls that are admitted.
        ++calls_;
        if (faults.slow_ms > 0) Sleep(static_cast<DWORD>(faults.slow_ms));
        return S_OK;
    }

private:
    std::uint64_t serial_ = 0;
    std::uint64_t calls_ = 0;
    std::optional<std::chrono::steady_clock::time_point> busy_until_;
};

LSTATUS set_value(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                     nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS) return status;
    // REG_SZ data is measured in bytes and includes the terminating null: "Both" is 5 wide
    // characters, so 10 bytes.
    status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return status;
}

bool key_exists(const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

// Removes a key with all below it. A key that is already absent counts as success, so registering
// for the first time and unregistering twice both work. If both deletions fail, the error of the
// first is the one returned.
LSTATUS delete_tree(const std::wstring& key) {
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    // RegDeleteTree leaves the key itself.
    const LSTATUS gone = RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    return status != ERROR_SUCCESS ? status : (gone == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : gone);
}

// The CLSID that the ProgID names, or empty.
std::wstring registered_clsid() {
    const std::wstring key = std::wstring(kProgId) + L"\\CLSID";
    wchar_t buffer[64] = {};
    DWORD size = sizeof buffer;
    // The CLSID text is 38 characters and a null, well within the 64 of the buffer. A missing,
    // longer or non-string value gives an empty result, which matches no class id.
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return buffer;
}

// Whether the ProgID is free for us, or ours already.
bool progid_is_ours_or_free() {
    CLSID existing{};
    // A ProgID that does not resolve to a class id is treated as free.
    if (FAILED(CLSIDFromProgID(kProgId, &existing))) return true;
    return IsEqualCLSID(existing, kStandinClsid) != 0;
}

const wchar_t* server_key(ServerKind kind) {
    return kind == ServerKind::InProcess ? L"\\InprocServer32" : L"\\LocalServer32";
}

}  // namespace

IClassFactory* standin_factory() noexcept { return &g_factory; }
long server_locks() noexcept { return g_locks.load(); }
void on_last_unlock(void (*handler)()) noexcept { g_on_last_unlock = handler; }

// The state is shared by all callers in the process. An exception while reading the faults admits
// the call, so a failing fault lookup does not itself look like a fault.
HRESULT admit_call(void (*before_exit)()) {
    static FaultState state;
    try {
        return state.admit(before_exit);
    } catch (...) {
        return S_OK;  // no fault to act on
    }
}

std::wstring module_path() {
    HMODULE self = nullptr;
    // The address of g_factory lies inside the module this code is linked into, so the lookup
    // finds the DLL itself rather than the program that loaded it. The reference count is left
    // unchanged, so there is no handle to free.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&g_factory), &self))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the path was cut off; the buffer then doubles,
        // from 260 to 520 and so on, until the path fits.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

HRESULT register_server(ServerKind kind, const std::wstring& command) {
    // Checked before anything is written, so a refusal leaves the registry as it was. An empty
    // command, as module_path returns on failure, is refused too.
    if (!progid_is_ours_or_free() || command.empty()) return SELFREG_E_CLASS;
    const std::wstring clsid_key = std::wstring(L"CLSID\\") + kStandinClsidText;
    const std::wstring progid_key = std::wstring(kProgId);
    const ServerKind other = kind == ServerKind::InProcess ? ServerKind::LocalServer : ServerKind::InProcess;
    const std::wstring own = clsid_key + server_key(kind);
    // The initializers run in order from top to bottom, and each runs even if an earlier one
    // failed; the results are looked at only afterwards.
    const LSTATUS failed[] = {
        delete_tree(clsid_key + server_key(other)),
        set_value(clsid_key, nullptr, kDescription),
        set_value(clsid_key + L"\\ProgID", nullptr, kProgId),
        set_value(own, nullptr, command),
        // In-process: called directly from any apartment, the stand-in
        // serving one caller at a time. The executable serves from one
        // single-threaded apartment.
        kind == ServerKind::InProcess ? set_value(own, L"ThreadingModel", L"Both") : ERROR_SUCCESS,
        set_value(progid_key, nullptr, kDescription),
        set_value(progid_key + L"\\CLSID", nullptr, kStandinClsidText),
    };
    for (LSTATUS status : failed)
        if (status != ERROR_SUCCESS) return SELFREG_E_CLASS;
    return S_OK;
}

HRESULT unregister_server(ServerKind kind) {
    const std::wstring clsid_key = std::wstring(L"CLSID\\") + kStandinClsidText;
    if (delete_tree(clsid_key + server_key(kind)) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    const ServerKind other = kind == ServerKind::InProcess ? ServerKind::LocalServer : ServerKind::InProcess;
    // While the other kind's key exists, the class key and the ProgID must stay, since that server
    // is still found through them.
    if (key_exists(clsid_key + server_key(other))) return S_OK;  // the other kind stays registered
    if (delete_tree(clsid_key) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    // The ProgID only while it still names this server.
    if (_wcsicmp(registered_clsid().c_str(), kStandinClsidText) == 0 &&
        delete_tree(std::wstring(kProgId)) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    return S_OK;
}

void write_round_trips() noexcept {
    const wchar_t* path = _wgetenv(L"CASELIFT_STANDIN_COUNTS");
    if (path == nullptr || *path == L'\0') return;
    const RoundTrips r = round_trips();
    char text[256];
    // The fixed text takes 67 characters and six 64-bit counts at most 20 digits each, 187 in all,
    // so the buffer holds the longest output.
    const int n =
        std::snprintf(text, sizeof text,
                      "GetIDsOfNames %llu\nInvoke %llu\nGetTypeInfo %llu\nNext %llu\nrefused %llu\n"
                      "filter_refused %llu\n",
                      static_cast<unsigned long long>(r.get_ids_of_names), static_cast<unsigned long long>(r.invoke),
                      static_cast<unsigned long long>(r.get_type_info), static_cast<unsigned long long>(r.next),
                      static_cast<unsigned long long>(r.refused), static_cast<unsigned long long>(r.filter_refused));
    if (n <= 0) return;
    // Written whole under a scratch name, then put in place.
    const std::wstring scratch = std::wstring(path) + L".part";
    HANDLE file =
        CreateFileW(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    const bool ok = WriteFile(file, text, static_cast<DWORD>(n), &written, nullptr) && written == static_cast<DWORD>(n);
    CloseHandle(file);
    // If the write or the move fails, the scratch file is removed and a file already at the target
    // path stays as it was.
    if (!ok || !MoveFileExW(scratch.c_str(), path, MOVEFILE_REPLACE_EXISTING)) DeleteFileW(scratch.c_str());
}

void log_live_objects() noexcept {
    const wchar_t* path = _wgetenv(L"CASELIFT_STANDIN_LIVE_LOG");
    if (path == nullptr || *path == L'\0') return;
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%ld\n", live_objects());
    if (n <= 0) return;
    // Append access puts each line at the end of the file, and the sharing flags let other
    // processes read or append while it is open.
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(n), &written, nullptr);
    CloseHandle(file);
}

}  // namespace caselift::comserver

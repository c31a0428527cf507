// The stand-in simulator as an in-process COM server: the class object that
// makes the application object, and the four entry points COM and regsvr32
// call. The stand-in's objects are reached through the one adapter of
// dispatch_adapter.cpp; the stand-in library itself is shared with every
// other user in the process, so a test sees the same simulator state
// (journal, injected failures) as the server.
//
// Registration goes to HKEY_CLASSES_ROOT, under the simulator's ProgID. It
// is meant for a test machine (a private Wine prefix): where the ProgID
// already belongs to another server, such as an installed simulator,
// registering refuses and leaves it untouched.
#include <windows.h>

#include <objbase.h>
#include <olectl.h>

#include <atomic>
#include <new>
#include <string>

#include "base/error.hpp"
#include "dispatch_adapter.hpp"
#include "server_ids.hpp"
#include "standin/simulator.hpp"

namespace {

using caselift::comserver::kProgId;
constexpr const CLSID& kClsid = caselift::comserver::kStandinClsid;
constexpr const wchar_t* kClsidText = caselift::comserver::kStandinClsidText;
constexpr wchar_t kDescription[] = L"Caselift stand-in simulator";

std::atomic<long> g_locks{0};

// The one class object, never deleted: its references do not keep the
// module loaded (LockServer does).
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        IDispatch* application = nullptr;
        try {
            application = caselift::comserver::expose(caselift::standin::Simulator::instance().application());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
        const HRESULT hr = application->QueryInterface(riid, out);
        application->Release();
        return hr;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) ++g_locks;
        else --g_locks;
        return S_OK;
    }
};

Factory g_factory;

std::wstring module_path() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&g_factory), &self))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

LSTATUS set_value(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return status;
}

// The CLSID that the ProgID names, or empty.
std::wstring registered_clsid() {
    const std::wstring key = std::wstring(kProgId) + L"\\CLSID";
    wchar_t buffer[64] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return {};
    return buffer;
}

// Whether the ProgID is free for us, or ours already.
bool progid_is_ours_or_free() {
    CLSID existing{};
    if (FAILED(CLSIDFromProgID(kProgId, &existing))) return true;
    return IsEqualCLSID(existing, kClsid) != 0;
}

} // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow() {
    return caselift::comserver::live_objects() == 0 && g_locks.load() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    if (!progid_is_ours_or_free()) return SELFREG_E_CLASS;
    const std::wstring path = module_path();
    if (path.empty()) return SELFREG_E_CLASS;
    const std::wstring clsid_key = std::wstring(L"CLSID\\") + kClsidText;
    const std::wstring progid_key = std::wstring(kProgId);
    const LSTATUS failed[] = {
        set_value(clsid_key, nullptr, kDescription),
        set_value(clsid_key + L"\\ProgID", nullptr, kProgId),
        set_value(clsid_key + L"\\InprocServer32", nullptr, path),
        // Called directly from any apartment: the stand-in serves one caller at a time.
        set_value(clsid_key + L"\\InprocServer32", L"ThreadingModel", L"Both"),
        set_value(progid_key, nullptr, kDescription),
        set_value(progid_key + L"\\CLSID", nullptr, kClsidText),
    };
    for (LSTATUS status : failed)
        if (status != ERROR_SUCCESS) return SELFREG_E_CLASS;
    return S_OK;
}

STDAPI DllUnregisterServer() {
    const std::wstring clsid_key = std::wstring(L"CLSID\\") + kClsidText;
    LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, clsid_key.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return SELFREG_E_CLASS;
    // The ProgID only while it still names this server.
    if (_wcsicmp(registered_clsid().c_str(), kClsidText) == 0) {
        const std::wstring progid_key = std::wstring(kProgId);
        status = RegDeleteTreeW(HKEY_CLASSES_ROOT, progid_key.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return SELFREG_E_CLASS;
    }
    return S_OK;
}

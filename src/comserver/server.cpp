// The stand-in simulator as an in-process COM server: the four entry points
// COM and regsvr32 call. The stand-in's objects are reached through the one
// adapter of dispatch_adapter.cpp; the stand-in library itself is shared with
// every other user in the process, so a test sees the same simulator state
// (journal, injected failures) as the server.
//
// Registration goes to HKEY_CLASSES_ROOT, under the simulator's ProgID. It
// is meant for a test machine (a private Wine prefix): where the ProgID
// already belongs to another server, such as an installed simulator,
// registering refuses and leaves it untouched.
#include <windows.h>

#include <objbase.h>

#include "dispatch_adapter.hpp"
#include "server_ids.hpp"
#include "standin_server.hpp"

namespace cs = caselift::comserver;

namespace {

// A case's "server_faults" in-process: busy and slow apply; the process is
// the client's own, so it is never ended.
HRESULT admit_in_process() { return cs::admit_call(nullptr); }

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) cs::set_admission(&admit_in_process);
    if (reason == DLL_PROCESS_DETACH) cs::write_round_trips();
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, cs::kStandinClsid)) return CLASS_E_CLASSNOTAVAILABLE;
    return cs::standin_factory()->QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow() { return cs::live_objects() == 0 && cs::server_locks() == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() { return cs::register_server(cs::ServerKind::InProcess, cs::module_path()); }

STDAPI DllUnregisterServer() { return cs::unregister_server(cs::ServerKind::InProcess); }

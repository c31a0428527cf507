// What the two forms of the stand-in COM server share: the in-process DLL
// (server.cpp) and the executable server (local_server.cpp) make the same
// application object through the same class object, act on a case's
// "server_faults" in the same way, and register under the same ProgID and
// class id, each under its own key (InprocServer32 or LocalServer32).
#pragma once

#include <windows.h>

#include <objbase.h>

#include <string>

namespace caselift::comserver {

// The class object of the stand-in's application object, never deleted.
// LockServer calls are counted (server_locks) and, for the executable
// server, end it when the last lock and object are gone.
IClassFactory* standin_factory() noexcept;
long server_locks() noexcept;
void on_last_unlock(void (*handler)()) noexcept;

// Acts on the open case's "server_faults" for one incoming call: refuses it
// as busy (RPC_E_SERVERCALL_RETRYLATER), delays it, or, given `before_exit`,
// calls that and ends the whole process as a crashed simulator would.
// S_OK: carry it out.
HRESULT admit_call(void (*before_exit)());

// The full path of the module (DLL or program) that holds this code.
std::wstring module_path();

enum class ServerKind { InProcess, LocalServer };

// Registers the stand-in under the ProgID in HKEY_CLASSES_ROOT with `command`
// (the DLL's path, or the program's quoted path) as its only server: the
// other kind's key is removed. Refuses (SELFREG_E_CLASS) where the ProgID
// belongs to another server, such as an installed simulator.
HRESULT register_server(ServerKind kind, const std::wstring& command);
// Removes this kind's key; the class and the ProgID go with the last kind.
HRESULT unregister_server(ServerKind kind);

// Where the environment names a file (CASELIFT_STANDIN_COUNTS), writes the
// calls this process has served there, one "<kind> <count>" line each
// (GetIDsOfNames, Invoke, GetTypeInfo, Next, refused, filter_refused): the round trips of a
// run against the server, for the benchmark and the tests.
void write_round_trips() noexcept;

// Where the environment names a file (CASELIFT_STANDIN_LIVE_LOG), appends to
// it the number of this process's live objects, one line each time a client
// asks for the application object: what earlier clients (earlier reports)
// have left behind, for the tests.
void log_live_objects() noexcept;

}  // namespace caselift::comserver

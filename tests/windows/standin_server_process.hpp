// The stand-in simulator as the Windows tests find it registered: whether it
// is, in which form, whether its executable server's process is running, and
// the count of live objects that the executable server notes each time a
// client asks for its application object.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <tlhelp32.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation/registry.hpp"
#include "server_ids.hpp"

namespace caselift::testing {

// Only the stand-in is ever driven: on a machine where the ProgID belongs to
// an installed simulator (or to nothing), the tests that need it do not run.
inline bool standin_is_registered() {
    CLSID clsid{};
    return SUCCEEDED(CLSIDFromProgID(caselift::comserver::kProgId, &clsid)) &&
           IsEqualCLSID(clsid, caselift::comserver::kStandinClsid);
}

// Whether the stand-in is registered as the executable server.
inline bool standin_out_of_process() {
    const std::wstring key = std::wstring(L"CLSID\\") + caselift::comserver::kStandinClsidText + L"\\LocalServer32";
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

inline bool server_process_running() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
        found = _wcsicmp(entry.szExeFile, L"caselift-standin-server.exe") == 0;
    CloseHandle(snapshot);
    return found;
}

// Waits (up to 30 s) for the executable server to end; whether it did.
inline bool server_process_ended() {
    for (int i = 0; i < 300 && server_process_running(); ++i) Sleep(100);
    return !server_process_running();
}

// The executable server's live objects (adapters, enumerators, the type it
// hands out), as it notes them in `log` each time a client asks for the
// application object. While this lives it holds an application object of its
// own, so the server stays up between the clients it watches; it must be
// made before the server starts, which then takes the log's name from it.
class LiveObjects {
public:
    explicit LiveObjects(std::filesystem::path log) : log_(std::move(log)) {
        _wputenv_s(L"CASELIFT_STANDIN_LIVE_LOG", log_.wstring().c_str());
        app_ = caselift::automation::create_object("HYSYS.Application");
    }
    ~LiveObjects() {
        app_ = {};
        _wputenv_s(L"CASELIFT_STANDIN_LIVE_LOG", L"");
    }
    LiveObjects(const LiveObjects&) = delete;
    LiveObjects& operator=(const LiveObjects&) = delete;

    // Every count noted so far, the oldest first.
    std::vector<long> noted() const {
        std::vector<long> counts;
        std::ifstream in(log_);
        for (long n = 0; in >> n;) counts.push_back(n);
        return counts;
    }

    // The count now: a client comes and goes. (It shares the application
    // object this holds, so it leaves the count as it was.)
    long now() const {
        caselift::automation::create_object("HYSYS.Application");
        const auto counts = noted();
        return counts.empty() ? -1 : counts.back();
    }

private:
    std::filesystem::path log_;
    caselift::automation::Object app_;
};

}  // namespace caselift::testing

// The COM client's failure texts: a failed call with the server's own
// description or the text for its HRESULT, a busy simulator, a
// simulator that has gone, a server that is not registered or does not
// start. Windows only.
#pragma once

#include "base/win32.hpp"

#include <oaidl.h>

#include <string>
#include <string_view>

namespace caselift::automation {

// The text for hr: Russian for automation's own failure codes (DISP_E_*)
// and the Visual Basic runtime's errors that automation servers raise
// without a description (0x800A0035, file not found, ...); for any other
// code the system's text, without the line break and the final point, or an
// empty text when the system has none.
std::string code_text(long hr);

// "<code_text(hr)> (0x8007000E)", or "код ошибки 0x8007000E" when there is
// no text for it.
std::string hresult_text(long hr);

// "Ошибка COM при обращении к «member»: <description> (0x80020009)", or the
// code alone ("код ошибки 0x80020009") without a description.
std::string member_failure(std::string_view member, const std::string& description, long hr);

// Fails for one Invoke that returned hr: with the server's description (or,
// without one, its source) when it raised an exception, else with the
// text for the code (code_text). Frees the EXCEPINFO's texts.
[[noreturn]] void invoke_failed(std::string_view member, HRESULT hr, EXCEPINFO& info);

// Fail with caselift::automation::ServerUnavailable: the simulator stayed
// busy for all of the `limit_ms` the client waits, or has gone (hr tells how).
[[noreturn]] void fail_busy(std::string_view member, long long limit_ms);
[[noreturn]] void fail_lost(std::string_view member, HRESULT hr);

// Fail for a ProgID without a server, or a server that does not start.
[[noreturn]] void fail_not_registered(std::string_view progid, HRESULT hr);
[[noreturn]] void fail_not_started(std::string_view progid, HRESULT hr);

}  // namespace caselift::automation

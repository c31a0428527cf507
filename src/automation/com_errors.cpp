#include "automation/com_errors.hpp"

#include <cstdio>
#include <cwctype>
#include <utility>

#include "automation/object.hpp"
#include "base/error.hpp"
#include "base/text.hpp"

namespace caselift::automation {

namespace {

// "0x8007000E".
std::string hresult_hex(long hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

// "<description> (0x80020009)", or "код ошибки 0x80020009" without a description.
std::string described(const std::string& description, long hr) {
    if (description.empty()) return "код ошибки " + hresult_hex(hr);
    return description + " (" + hresult_hex(hr) + ")";
}

std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The text of a BSTR, which is freed.
std::wstring taken(BSTR& b) {
    std::wstring text = b == nullptr ? std::wstring() : std::wstring(b, SysStringLen(b));
    SysFreeString(std::exchange(b, nullptr));
    return text;
}

// "60 с", "1,5 с".
std::string seconds_text(long long ms) {
    std::string text = std::to_string(ms / 1000);
    if (const long long tenths = (ms % 1000) / 100; tenths != 0) text += "," + std::to_string(tenths);
    return text + " с";
}

}  // namespace

std::string system_message(long hr) {
    auto lookup = [](DWORD code) {
        wchar_t* buffer = nullptr;
        const DWORD n =
            FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        std::wstring text;
        if (n != 0 && buffer != nullptr) text.assign(buffer, n);
        if (buffer != nullptr) LocalFree(buffer);
        return text;
    };
    std::wstring text = lookup(static_cast<DWORD>(hr));
    // Win32 failures wrapped in an HRESULT are known to the system by their bare code.
    if (text.empty() && HRESULT_FACILITY(hr) == FACILITY_WIN32) text = lookup(HRESULT_CODE(hr));
    while (!text.empty() && (iswspace(text.back()) != 0 || text.back() == L'.')) text.pop_back();
    return to_utf8(text);
}

std::string hresult_text(long hr) { return described(system_message(hr), hr); }

std::string member_failure(std::string_view member, const std::string& description, long hr) {
    return "Ошибка COM при обращении к " + in_quotes(member) + ": " + described(description, hr);
}

void invoke_failed(std::string_view member, HRESULT hr, EXCEPINFO& info) {
    if (hr == DISP_E_EXCEPTION && info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
    const std::wstring description_text = taken(info.bstrDescription);
    const std::wstring source_text = taken(info.bstrSource);
    taken(info.bstrHelpFile);
    std::string description = trimmed(to_utf8(description_text));
    if (description.empty()) description = trimmed(to_utf8(source_text));
    long code = hr;
    if (description.empty()) {
        // An exception without a text: its own code says more than DISP_E_EXCEPTION.
        if (hr == DISP_E_EXCEPTION && info.scode != 0) code = info.scode;
        description = system_message(code);
    }
    throw Error(member_failure(member, description, code));
}

void fail_busy(std::string_view member, long long limit_ms) {
    throw ServerUnavailable("Симулятор HYSYS занят и не принимает обращение к " + in_quotes(member) + " уже " +
                            seconds_text(limit_ms) + ": дождитесь окончания расчёта и повторите");
}

void fail_lost(std::string_view member, HRESULT hr) {
    throw ServerUnavailable("Связь с симулятором HYSYS потеряна при обращении к " + in_quotes(member) +
                            ": программа симулятора закрыта или завершилась аварийно (" + hresult_hex(hr) + ")");
}

void fail_not_registered(std::string_view progid, HRESULT hr) {
    // The same words as where there is no COM, then COM's own detail.
    const std::string reason = system_message(hr);
    throw Error("Сервер автоматизации " + in_quotes(progid) + " не зарегистрирован (" +
                (reason.empty() ? std::string() : reason + ", ") + hresult_hex(hr) + ")");
}

void fail_not_started(std::string_view progid, HRESULT hr) {
    throw Error("Не удалось запустить сервер автоматизации " + in_quotes(progid) + ": " + hresult_text(hr));
}

}  // namespace caselift::automation

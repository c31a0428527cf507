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

// What automation's own failure codes (DISP_E_*) and the Visual Basic
// runtime's errors that automation servers raise (FACILITY_CONTROL,
// 0x800A0000 + the error's number) mean. Servers return them without a
// description (the scripting runtime always does), and the system has no
// text for the latter, nor, under Wine, for the former.
struct CodeText {
    long code;
    std::string_view text;
};
constexpr long vb_error(long number) { return static_cast<long>(0x800A0000UL | static_cast<unsigned long>(number)); }
constexpr CodeText kAutomationCodes[] = {
    {DISP_E_UNKNOWNINTERFACE, "неизвестный интерфейс"},
    {DISP_E_MEMBERNOTFOUND, "у объекта нет такого члена"},
    {DISP_E_PARAMNOTFOUND, "параметр не найден"},
    {DISP_E_TYPEMISMATCH, "несоответствие типов"},
    {DISP_E_UNKNOWNNAME, "неизвестное имя"},
    {DISP_E_NONAMEDARGS, "именованные аргументы не поддерживаются"},
    {DISP_E_BADVARTYPE, "недопустимый тип значения"},
    {DISP_E_EXCEPTION, "исключение на сервере автоматизации"},
    {DISP_E_OVERFLOW, "переполнение"},
    {DISP_E_BADINDEX, "недопустимый индекс"},
    {DISP_E_BADPARAMCOUNT, "неверное число аргументов"},
    {DISP_E_PARAMNOTOPTIONAL, "обязательный аргумент не передан"},
    {DISP_E_NOTACOLLECTION, "объект не является коллекцией"},
    {DISP_E_DIVBYZERO, "деление на ноль"},
    {vb_error(5), "недопустимый вызов процедуры или аргумент"},
    {vb_error(6), "переполнение"},
    {vb_error(7), "недостаточно памяти"},
    {vb_error(9), "индекс вне допустимого диапазона"},
    {vb_error(13), "несоответствие типов"},
    {vb_error(52), "недопустимое имя или номер файла"},
    {vb_error(53), "файл не найден"},
    {vb_error(54), "недопустимый режим файла"},
    {vb_error(55), "файл уже открыт"},
    {vb_error(57), "ошибка ввода-вывода устройства"},
    {vb_error(58), "файл уже существует"},
    {vb_error(61), "диск заполнен"},
    {vb_error(62), "чтение за концом файла"},
    {vb_error(67), "слишком много файлов"},
    {vb_error(68), "устройство недоступно"},
    {vb_error(70), "доступ запрещён"},
    {vb_error(71), "диск не готов"},
    {vb_error(75), "ошибка доступа к пути или файлу"},
    {vb_error(76), "путь не найден"},
    {vb_error(457), "этот ключ уже связан с элементом коллекции"},
    {vb_error(32811), "элемент не найден"},
};

// The system's text for hr, without the line break and the final point, or
// an empty text when the system has none.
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

}  // namespace

std::string code_text(long hr) {
    for (const CodeText& known : kAutomationCodes)
        if (known.code == hr) return std::string(known.text);
    return system_message(hr);
}

std::string hresult_text(long hr) { return described(code_text(hr), hr); }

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
        description = code_text(code);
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
    const std::string reason = code_text(hr);
    throw Error("Сервер автоматизации " + in_quotes(progid) + " не зарегистрирован (" +
                (reason.empty() ? std::string() : reason + ", ") + hresult_hex(hr) + ")");
}

void fail_not_started(std::string_view progid, HRESULT hr) {
    throw Error("Не удалось запустить сервер автоматизации " + in_quotes(progid) + ": " + hresult_text(hr));
}

}  // namespace caselift::automation

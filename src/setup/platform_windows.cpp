// The launcher's machine on Windows. Wide-character APIs throughout; texts
// cross into UTF-8 at this boundary.
#include "platform.hpp"

#include <string>
#include <vector>

#include "base/text.hpp"
#include "base/win32.hpp"
#include "gui/gui_main.h"

namespace caselift::setup {

namespace fs = std::filesystem;

namespace {

// The system's text for an error code, in the user's language.
std::string error_text(DWORD error) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // `buffer`, hence the cast of a pointer to a pointer and the LocalFree below. IGNORE_INSERTS
    // is needed because no values are passed for placeholders such as %1.
    const DWORD size =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = size != 0 && buffer != nullptr ? std::wstring(buffer, size) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    // A code the system has no text for still reaches the user as a number.
    if (text.empty()) return "код ошибки " + std::to_string(error);
    return to_utf8(text) + " (код " + std::to_string(error) + ")";
}

// One argument as the C runtime's command-line parser reads it back.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // Backslashes alone need no quoting, since they are special only before a quote. An empty
    // argument must be quoted, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        // Before a quote inside the argument, n backslashes become 2n+1: n pairs that read back as
        // n, and one more that escapes the quote. For a\"b, one backslash becomes three.
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

std::wstring system_directory() {
    wchar_t buffer[MAX_PATH];
    const UINT size = GetSystemDirectoryW(buffer, MAX_PATH);
    // On success the result is the length without the terminating null; a result of MAX_PATH or
    // more is the size that would have been needed, and the buffer then holds no usable path.
    if (size == 0 || size >= MAX_PATH)
        throw StartFailure("Не удалось определить системный каталог: " + error_text(GetLastError()));
    return std::wstring(buffer, size);
}

bool is_batch_file(const fs::path& program) {
    std::wstring extension = program.extension().wstring();
    // Case is folded first, so SETUP.CMD counts as a batch file too.
    for (auto& c : extension) c = static_cast<wchar_t>(towlower(c));
    return extension == L".cmd" || extension == L".bat";
}

// A batch file runs only through the command interpreter, which reads its
// line by its own rules: the script's path goes in quotes, and what cmd.exe
// would expand or split even inside quotes is refused.
std::wstring batch_command_line(const std::wstring& script, const std::vector<std::wstring>& args) {
    std::wstring inner = L"\"" + script + L"\"";
    for (const auto& arg : args) {
        // A quote would end the quoted part, a percent sign is expanded even between quotes, and a
        // line break would cut the command short.
        if (arg.find_first_of(L"\"%\r\n") != std::wstring::npos)
            throw StartFailure("Недопустимый аргумент для командного файла: " + to_utf8(arg));
        // Characters that cmd.exe treats as separators or operators only lose that meaning in
        // quotes: install goes as it is, a&b goes as "a&b".
        const bool plain = !arg.empty() && arg.find_first_of(L" \t&|<>^(),;=") == std::wstring::npos;
        inner += plain ? L" " + arg : L" \"" + arg + L"\"";
    }
    if (script.find_first_of(L"\"%") != std::wstring::npos)
        throw StartFailure("Недопустимый путь командного файла: " + to_utf8(script));
    // /s makes cmd.exe strip just the first and last quote, so the outer pair added here protects
    // the inner ones: ""C:\my dir\x.cmd" -install" runs "C:\my dir\x.cmd" -install. /d skips
    // AutoRun commands from the registry.
    return L"cmd.exe /d /s /c \"" + inner + L"\"";
}

BOOL WINAPI on_console_event(DWORD event) {
    // FALSE hands other events, such as closing the console, to the next handler.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    // Windows calls this handler on a thread of its own while the window's thread goes on, so the
    // text is written straight to the handle, not through the C++ streams.
    WriteFile(out, "\r\n\r\n", 4, &written, nullptr);
    WriteFile(out, kClosedByUser.data(), static_cast<DWORD>(kClosedByUser.size()), &written, nullptr);
    WriteFile(out, "\r\n", 2, &written, nullptr);
    // Like _exit: no unloading of the window's libraries from this thread.
    TerminateProcess(GetCurrentProcess(), 0);
    return TRUE;
}

class InterruptFarewell {
public:
    InterruptFarewell() { installed_ = SetConsoleCtrlHandler(on_console_event, TRUE) != 0; }
    ~InterruptFarewell() {
        if (installed_) SetConsoleCtrlHandler(on_console_event, FALSE);
    }
    InterruptFarewell(const InterruptFarewell&) = delete;
    InterruptFarewell& operator=(const InterruptFarewell&) = delete;

private:
    bool installed_ = false;
};

// Loads only from the application's directory and System32, never from the
// working directory; a full path is taken as it is.
HMODULE load(const fs::path& library) {
    DWORD flags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR lets a module find its dependencies in its own folder, but
    // it is valid only with a full path; with a bare name the call would fail.
    if (library.is_absolute()) flags |= LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
    return LoadLibraryExW(library.wstring().c_str(), nullptr, flags);
}

// The standard handles the child shares with us, made inheritable; only
// these are handed down.
std::vector<HANDLE> standard_handles() {
    std::vector<HANDLE> handles;
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE handle = GetStdHandle(which);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
        // Output and errors often share one handle, and a handle list with duplicates makes
        // CreateProcessW fail. Handles 8, 12, 12 give the list 8, 12.
        bool seen = false;
        for (HANDLE h : handles) seen = seen || h == handle;
        if (seen || !SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) continue;
        handles.push_back(handle);
    }
    return handles;
}

}  // namespace

void keep_libraries_out_of_the_working_directory() noexcept {
    // The setting holds for the whole process and affects only later loads, so it must come before
    // any library is loaded by name.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

bool SystemPlatform::is_windows() const { return true; }

std::string SystemPlatform::system_description() const {
    // GetVersionEx reports what the compatibility layer pretends; ntdll's
    // RtlGetVersion tells the real version.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    // RtlGetVersion relies on the size being filled in beforehand.
    info.dwOSVersionInfoSize = sizeof info;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC proc = ntdll != nullptr ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
    if (proc == nullptr) return "Windows";
    const auto get_version = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(proc));
    // The result is an NTSTATUS, where 0 means success. Version 10.0 with build 19045 gives
    // "Windows 10.0.19045".
    if (get_version(&info) != 0) return "Windows";
    std::string text = "Windows " + std::to_string(info.dwMajorVersion) + '.' + std::to_string(info.dwMinorVersion) +
                       '.' + std::to_string(info.dwBuildNumber);
    const std::string service_pack = to_utf8(info.szCSDVersion);
    if (!service_pack.empty()) text += ' ' + service_pack;
    return text;
}

fs::path SystemPlatform::own_directory() const {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (size == 0) throw StartFailure("Не удалось определить каталог программы: " + error_text(GetLastError()));
        // A path that does not fit is cut off and the buffer's full size is returned, so only a
        // smaller result is complete. Otherwise the buffer doubles, 260 to 520 and so on, and the
        // call is repeated.
        if (size < buffer.size()) {
            buffer.resize(size);
            return fs::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool SystemPlatform::exists(const fs::path& path) const {
    std::error_code error;
    // The overload with an error code does not throw on a system error; such a path counts as
    // absent.
    return fs::exists(path, error);
}

ChildExit SystemPlatform::run(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::wstring> wide_args;
    for (const auto& arg : args) wide_args.push_back(to_wide(arg));

    std::wstring application;
    std::wstring line;
    if (is_batch_file(program)) {
        // The interpreter is named by its full path, so no search can pick another cmd.exe.
        application = system_directory() + L"\\cmd.exe";
        line = batch_command_line(program.wstring(), wide_args);
    } else {
        application = program.wstring();
        // By convention the first item of the line is the program itself; the child sees it as
        // argv[0].
        append_quoted(line, application);
        for (const auto& arg : wide_args) append_quoted(line, arg);
    }

    std::vector<HANDLE> inherited = standard_handles();
    SIZE_T attribute_size = 0;
    // This first call is expected to fail: it only reports how many bytes a list with one
    // attribute needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
    std::vector<unsigned char> attribute_storage(attribute_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    // The attribute list keeps a pointer to the handles in `inherited`, which must therefore stay
    // alive and unchanged until the process is created. Without a list the child is started with
    // no inherited handles at all.
    const bool have_list = !inherited.empty() && InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size) &&
                           UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                     inherited.size() * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    if (have_list) {
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.StartupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.lpAttributeList = attributes;
    }
    PROCESS_INFORMATION process{};
    // Inheritance has to be on for the handle list to work, and the list then narrows it to those
    // handles. CreateProcessW may write into the command line, so it gets the string's own mutable
    // buffer.
    const BOOL started =
        CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, have_list ? TRUE : FALSE,
                       have_list ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr, nullptr, &startup.StartupInfo, &process);
    // Saved at once, because the cleanup that follows may overwrite the thread's last error.
    const DWORD start_error = GetLastError();
    if (have_list) DeleteProcThreadAttributeList(attributes);
    if (!started) throw StartFailure("Не удалось запустить \"" + utf8_of(program) + "\": " + error_text(start_error));

    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL have_code = GetExitCodeProcess(process.hProcess, &code);
    const DWORD code_error = GetLastError();
    CloseHandle(process.hProcess);
    if (!have_code)
        throw StartFailure("Не удалось узнать код завершения \"" + utf8_of(program) + "\": " + error_text(code_error));
    // Windows has no signals, so a crash shows up as a large code: 0xC0000005 arrives as
    // 3221225477, positive because DWORD is unsigned.
    return {false, static_cast<long long>(code)};
}

LoadResult SystemPlatform::load_library(const fs::path& library) {
    // The module handle is deliberately not released, which keeps the library loaded for the
    // window.
    if (load(library) != nullptr) return {true, {}};
    const DWORD error = GetLastError();
    // The library was found but its own start-up code refused: that is not
    // a missing component.
    if (error == ERROR_DLL_INIT_FAILED)
        throw StartFailure("Ошибка инициализации " + utf8_of(library) + ": " + error_text(error));
    return {false, error_text(error)};
}

WindowStart SystemPlatform::load_window(const fs::path& module) {
    HMODULE handle = load(module);
    if (handle == nullptr) throw StartFailure(error_text(GetLastError()));
    FARPROC proc = GetProcAddress(handle, CASELIFT_GUI_MAIN_SYMBOL);
    if (proc == nullptr) throw StartFailure(error_text(GetLastError()));
    const auto start = reinterpret_cast<caselift_gui_main_fn>(reinterpret_cast<void (*)()>(proc));
    // The function holds only a bare address into the module, which stays valid because the module
    // is never freed. The interrupt handler is in place just for the duration of the call, and is
    // removed even if the call throws.
    return [start](int argc, char** argv) {
        InterruptFarewell farewell;
        start(argc, argv);
    };
}

}  // namespace caselift::setup

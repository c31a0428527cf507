/*
 * Converts between UTF-8 and the UTF-16 that Windows works in. Both directions measure the result
 * with a first call, allocate it and fill it with a second. The command-line arguments go through
 * the same conversion.
 */
#include "base/win32.hpp"
#include <shellapi.h>

#include <limits>

#include "base/error.hpp"
#include "base/text.hpp"

namespace caselift {

namespace {

// The conversion calls take lengths as int, so a larger size is refused here before the cast could
// change it.
int api_size(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw Error("Слишком длинный текст");
    return static_cast<int>(size);
}

}  // namespace

std::filesystem::path absolute_path(const std::filesystem::path& path) {
    // Windows folds "." and ".." by the text itself, before any link on the
    // way is followed: here the text's folding is the system's own.
    return std::filesystem::absolute(path).lexically_normal();
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    // The array and its strings are one allocation, so a single LocalFree releases them, after
    // to_utf8 has copied each argument.
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) args.push_back(to_utf8(wide[i]));
        LocalFree(wide);
        return args;
    }
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

std::wstring to_wide(std::string_view utf8) {
    // The API treats a zero length as an error, so empty text returns before the call.
    if (utf8.empty()) return {};
    const int size = api_size(utf8.size());
    // The length is passed explicitly, so n counts no terminating zero: the two bytes of "Ж" give
    // n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (n <= 0) throw Error("Не удалось преобразовать текст в UTF-16");
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

std::string to_utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = api_size(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) throw Error("Не удалось преобразовать текст в UTF-8");
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

void use_utf8_console() noexcept { SetConsoleOutputCP(CP_UTF8); }

}  // namespace caselift

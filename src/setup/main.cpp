// caselift-setup: the console entry of Caselift.
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
// The launcher includes nothing of the core, so not base/win32.hpp either.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#endif

#include "platform.hpp"
#include "quickstart.hpp"

int main(int argc, char** argv) {
#ifdef _WIN32
    // Cyrillic and the signs ✓ ✗ ℹ █ • are written as UTF-8.
    SetConsoleOutputCP(CP_UTF8);
    // Libraries loaded later by name (by us or by the window) come from the
    // application's directory and System32, never from the working directory.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);

    // The command line in UTF-8, whatever the ANSI code page.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> texts;
    for (int i = 0; wide != nullptr && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
        if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        texts.push_back(std::move(text));
    }
    if (wide != nullptr) LocalFree(wide);
    std::vector<char*> utf8_argv;
    for (auto& text : texts) utf8_argv.push_back(text.data());
    utf8_argv.push_back(nullptr);
    if (wide != nullptr) {
        argc = count;
        argv = utf8_argv.data();
    }
#endif
    caselift::setup::SystemPlatform platform;
    return caselift::setup::run_launcher(argc, argv, platform, std::cout, std::cerr);
}

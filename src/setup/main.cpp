// caselift-setup: the console entry of Caselift.
#include <iostream>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "platform.hpp"
#include "quickstart.hpp"

int main(int argc, char** argv) {
    // Cyrillic and the signs ✓ ✗ ℹ █ • are written as UTF-8.
    caselift::use_utf8_console();
    caselift::setup::keep_libraries_out_of_the_working_directory();

    // The command line in UTF-8, whatever the ANSI code page.
    std::vector<std::string> texts = caselift::utf8_arguments(argc, argv);
    std::vector<char*> utf8_argv;
    for (auto& text : texts) utf8_argv.push_back(text.data());
    utf8_argv.push_back(nullptr);

    caselift::setup::SystemPlatform platform;
    return caselift::setup::run_launcher(static_cast<int>(texts.size()), utf8_argv.data(), platform, std::cout,
                                         std::cerr);
}

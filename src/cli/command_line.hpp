// What caselift-report's modes share in reading a command line with getopt.
#pragma once

#include <getopt.h>

#include <string>
#include <vector>

#include "base/text.hpp"

namespace caselift::cli {

// The arguments as getopt reads them (pointers into `args`, then a null
// pointer), with getopt set for a new reading and its own English messages
// off: the program says what is wrong, in Russian.
inline std::vector<char*> getopt_arguments(std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    opterr = 0;
    optind = 1;
    return argv;
}

// What is wrong when getopt answers ':' (an option without its value) or
// '?' (an option it does not know), for the argument it stopped at.
inline std::string getopt_failure(int answer, char* const* argv) {
    if (answer == ':') return "параметру " + in_quotes(argv[optind - 1]) + " нужно значение";
    // A short option is named by its letter; a long one as it was written.
    if (optopt > 0 && optopt < 128) return "неизвестный параметр " + in_quotes(std::string("-") + static_cast<char>(optopt));
    return "неизвестный параметр " + in_quotes(argv[optind - 1]);
}

}  // namespace caselift::cli

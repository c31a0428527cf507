// What caselift-report's modes share in reading a command line with getopt
// and in placing the workbook it names.
#pragma once

#include <getopt.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "simulation/labels.hpp"

namespace caselift::cli {

// A command line the program cannot follow: said with the usage, status 2.
struct UsageError {
    std::string message;
};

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
    if (optopt > 0 && optopt < 128)
        return "неизвестный параметр " + in_quotes(std::string("-") + static_cast<char>(optopt));
    return "неизвестный параметр " + in_quotes(argv[optind - 1]);
}

// A pressure unit the program offers (-p); otherwise a usage error that
// lists them.
inline void check_pressure_unit(const std::string& unit) {
    std::string units;
    bool known = false;
    for (const auto offered : labels::kPressureUnits) {
        known = known || offered == unit;
        units += (units.empty() ? "" : ", ") + std::string(offered);
    }
    if (!known) throw UsageError{"неизвестная единица давления " + in_quotes(unit) + "; допустимы: " + units};
}

// The workbook's full path, spelt as the system resolves it; a usage error
// when the current directory is gone.
inline std::filesystem::path absolute_workbook(const std::filesystem::path& workbook) {
    try {
        return absolute_path(workbook);
    } catch (const std::filesystem::filesystem_error& e) {
        throw UsageError{"не удалось получить полный путь книги " + in_quotes(utf8_of(workbook)) + ": " +
                         os_error_text(e.code())};
    }
}

}  // namespace caselift::cli

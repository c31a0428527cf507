// What caselift-report's modes share in reading a command line and in
// placing the workbook it names.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/command_line.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "simulation/labels.hpp"

namespace caselift::cli {

// A command line the program cannot follow: said with the usage, status 2.
struct UsageError {
    std::string message;
};

// What is wrong with a command line, said as a usage error: a short option
// is named by its letter, a long one as it was written.
inline UsageError usage_error_of(const CommandLineFault& fault) {
    if (fault.kind == CommandLineFault::Kind::MissingValue)
        return UsageError{"параметру " + in_quotes(fault.argument) + " нужно значение"};
    return UsageError{"неизвестный параметр " + in_quotes(fault.argument)};
}

// `args` read against `declared`: the options in the order given and the
// operands; a usage error for a line that cannot be read, once the options
// before its fault have been taken by `take(name, value)` (each may refuse
// its value, in order).
template <typename Take>
std::vector<std::string> read_options(cxxopts::Options& declared, const std::vector<std::string>& args, Take take) {
    CommandLine line = read_command_line(declared, args);
    for (const auto& [name, value] : line.options) take(name, value);
    if (line.fault) throw usage_error_of(*line.fault);
    return std::move(line.operands);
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

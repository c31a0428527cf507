// caselift-report --compare: the comparison workbook of a base case and one
// or more changed cases (reports/case_comparison.hpp), as a mode of its own
// beside the stream data workbooks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace caselift {
class Caselift;
}

namespace caselift::cli {

// The comparison's part of caselift-report's help.
extern const std::string_view kCompareHelp;

// True when the command line asks for a comparison: --compare among its
// options (before a "--").
bool is_compare_command(const std::vector<std::string>& args);

// Runs the comparison the command line asks for and returns the exit status:
// 0 written; 1 a case could not be opened or read, or the workbook not saved
// (nothing written); 2 a usage error or a refused target; 3, with --check,
// written with values that differ or streams or components added or removed.
// `print_case` shows what was found in each case once it is open. `args`
// holds the program's name first.
int run_compare_command(std::vector<std::string>& args, void (*print_case)(const Caselift&));

}  // namespace caselift::cli

// caselift-report --balance: the material balance of one case
// (reports/balance_report.hpp), as a mode of its own beside the stream data
// workbooks and the comparison.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace caselift {
class Caselift;
}

namespace caselift::cli {

// The balance's part of caselift-report's help.
extern const std::string_view kBalanceHelp;

// True when the command line asks for a balance: --balance among its
// options (before a "--").
bool is_balance_command(const std::vector<std::string>& args);

// Runs the balance the command line asks for and returns the exit status: 0
// written; 1 the case could not be opened or read, or the workbook not
// saved (nothing written); 2 a usage error, a refused target, or a template
// that cannot be used (also one that names a stream the case does not
// have). `print_case` shows what was found in the case once it is open.
// `args` holds the program's name first.
int run_balance_command(std::vector<std::string>& args, void (*print_case)(const Caselift&));

}  // namespace caselift::cli

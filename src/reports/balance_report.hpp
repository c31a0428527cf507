// The material balance of one case, from the simulator to the saved
// workbook: the one function behind caselift-report --balance and the
// window's balance, returning what both show when it is written.
#pragma once

#include <source_location>
#include <string>
#include <vector>

#include "reports/balance_template.hpp"
#include "reports/report_run.hpp"

namespace caselift::reports {

struct BalanceRequest {
    std::string case_path;      // UTF-8, or the word "active"
    std::string workbook_path;  // UTF-8
    const BalanceTemplate* balance_template = nullptr;
};

// A member the simulator did not have, once, with where the balance shows
// its values empty.
struct MissingInBalance {
    std::string member;              // as asked for
    std::string unit;                // the unit string it was asked with; empty for none
    std::vector<std::string> rows;   // «Потоки: Молярная энтальпия», ...
    std::vector<std::string> where;  // the streams, components or energy streams it left empty
};

// What a written balance tells its user.
struct BalanceOutcome {
    std::string workbook_path;  // where it went (UTF-8)
    std::vector<MissingInBalance> missing;
    std::vector<std::string> unsolved_streams;

    // The lines a console or a dialog shows, in Russian: the members the
    // simulator did not have, the streams not solved, where the workbook went.
    std::vector<std::string> lines() const;
};

// Connects and opens the case, hides its window, reads what the template
// needs (each value once), closes the case, builds the balance and saves it;
// the hooks run as in run_report, and progress hears Connecting,
// ReadingStreams (per stream), BuildingWorkbook and Saving. Nothing is
// written unless everything before the save succeeded. Fails with
// kConnectFailurePrefix or kReadFailurePrefix as read_case_rows does; with a
// TemplateError when the template names a stream the case does not have;
// with the save's own failure when the workbook cannot be saved (the older
// file is kept); with kReportFailurePrefix when the tables do not fit on
// pages. The failures name `where` as their place.
BalanceOutcome run_balance_report(const BalanceRequest& request, const ReportHooks& hooks = {},
                                  std::source_location where = std::source_location::current());

}  // namespace caselift::reports

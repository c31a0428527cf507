// The material balance of one case, from the simulator to the saved
// workbook: the one function behind caselift-report --balance and the
// window's «Материальный баланс…», returning what both show when it is
// written, with what both need before it (where the workbook goes unless
// named, which workbook may not be written).
#pragma once

#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "base/export.h"
#include "reports/balance_template.hpp"
#include "reports/report_run.hpp"

namespace caselift::reports {

// The workbook's name beside the case: the case's name and this.
inline constexpr std::string_view kBalanceNameEnding = "-баланс.xlsx";
// The head of the line that says where the balance went.
inline constexpr std::string_view kBalanceWritten = "Книга баланса записана:";

// Where the balance goes when no workbook is named: beside the case, as
// NAME-баланс.xlsx. Nothing for the word active, which names no file.
CASELIFT_API std::optional<std::filesystem::path> proposed_balance_workbook(std::string_view case_path);

// Why the balance of `case_path` made with the template file `template_path`
// (none for the shipped default) must not be written to `workbook`, said
// before the case is opened: the workbook is the case's file or the
// template's, however its path is spelt. Nothing when it may be written.
CASELIFT_API std::optional<std::string> balance_refusal(const std::string& case_path,
                                                        const std::optional<std::string>& template_path,
                                                        const std::filesystem::path& workbook);

struct CASELIFT_API BalanceRequest {
    std::string case_path;      // UTF-8, or the word "active"
    std::string workbook_path;  // UTF-8
    const BalanceTemplate* balance_template = nullptr;
};

// A member the simulator did not have, once, with where the balance shows
// its values empty.
struct CASELIFT_API MissingInBalance {
    std::string member;              // as asked for
    std::string unit;                // the unit string it was asked with; empty for none
    std::vector<std::string> rows;   // «Потоки: Молярная энтальпия», ...
    std::vector<std::string> where;  // the streams, components or energy streams it left empty
};

// What a written balance tells its user.
struct CASELIFT_API BalanceOutcome {
    std::string workbook_path;  // where it went (UTF-8)
    std::vector<MissingInBalance> missing;
    std::vector<std::string> unsolved_streams;

    // What a console or a dialog shows besides where the workbook went, in
    // Russian: a line per member the simulator did not have, then the
    // streams not solved; none when the simulator gave everything.
    std::vector<std::string> notes() const;
    // The notes, then «Книга баланса записана: PATH»: the console's account.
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
CASELIFT_API BalanceOutcome run_balance_report(const BalanceRequest& request, const ReportHooks& hooks = {},
                                               std::source_location where = std::source_location::current());

}  // namespace caselift::reports

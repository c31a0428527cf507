// The comparison of cases as a program runs it: the cases read one at a time
// through the report sequence (read_case), compared (compare_cases) and the
// workbook saved. The one run behind caselift-report --compare and the
// window's «Сравнить кейсы…», with what both need before it (where the
// workbook goes unless named, what a tolerance may be written as, what may
// not be compared) and the account of what differs that both show after it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "base/export.h"
#include "reports/case_comparison.hpp"
#include "reports/progress.hpp"
#include "simulation/case_snapshot.hpp"

namespace caselift {
class Caselift;
}

namespace caselift::reports {

// The workbook's name beside the base case: the case's name and this.
inline constexpr std::string_view kComparisonNameEnding = "-сравнение.xlsx";
// Set, it fixes the comparison's time (the reproducible-builds convention),
// so that two runs give the same workbook.
inline constexpr std::string_view kFixedTimeVariable = "SOURCE_DATE_EPOCH";

// Where the comparison goes when no workbook is named: beside the base case,
// as NAME-сравнение.xlsx. Nothing for the word active, which names no file.
CASELIFT_API std::optional<std::filesystem::path> proposed_comparison_workbook(std::string_view base_case);

// A tolerance as a user writes it: "1", "0.5", "0,5" or "2%", a finite
// number of percent, not negative; nothing for anything else.
CASELIFT_API std::optional<double> parse_tolerance_percent(std::string_view text);
// Why `text` is no tolerance: «неверный допуск «…»: нужно …».
CASELIFT_API std::string bad_tolerance_text(std::string_view text);

// Why `cases` (the base first) cannot be compared into `workbook`, said
// before any case is opened: no changed case, more changed cases than a sheet
// has columns for, or a workbook that is the file of one of the cases however
// its path is spelt (CaseFiles). Nothing when they can.
CASELIFT_API std::optional<std::string> comparison_refusal(const std::vector<std::string>& cases,
                                                           const std::filesystem::path& workbook);

// When the comparison is made: now, or the moment SOURCE_DATE_EPOCH fixes.
// Fails with caselift::Error for a value that is no such moment.
CASELIFT_API CalendarTime comparison_time();

struct CASELIFT_API ComparisonRequest {
    std::vector<std::string> cases;  // UTF-8 paths or the word active, the base first
    std::string pressure_unit;       // one of labels::kPressureUnits
    std::filesystem::path workbook;  // absolute
    ComparisonOptions options;
};

// What a caller adds to the run. Any hook may be left empty.
struct CASELIFT_API ComparisonHooks {
    // Around the whole run, from the first connection to the save: `busy`
    // once before it, `idle` once after it however it ended. Every case is
    // closed before `idle` runs.
    std::function<void()> busy;
    std::function<void()> idle;
    // Before case `number` (from 1) of `count` is opened.
    std::function<void(std::size_t number, std::size_t count, const std::string& case_path)> case_started;
    // Once each case is open and its window hidden, before it is read.
    std::function<void(const Caselift&)> connected;
    // How far the run is: for case `number` of the cases, its step as
    // read_case tells it; then, with `number` 0, the comparison and the save.
    std::function<void(std::size_t number, const ReportProgress&)> progress;
};

struct CASELIFT_API ComparisonOutcome {
    std::vector<CaseSnapshot> cases;           // as read, the base first
    std::vector<CaseDifferences> differences;  // one per changed case, in order
    bool any_difference = false;
};

// Runs the comparison: each case in turn through read_case, so only one is
// open at a time, then compare_cases and the save. A case that cannot be
// read stops the run before anything is written, failing with «Ошибка при
// обработке кейса «…»: » + the read's failure; a failed comparison or save
// fails with its own text. Either names `where` (by default the call) as the
// place it arose.
CASELIFT_API ComparisonOutcome run_comparison(const ComparisonRequest& request, const ComparisonHooks& hooks = {},
                                              std::source_location where = std::source_location::current());

// What differs, case by case, as the console prints it and the window shows
// it: for each changed case an empty line, then its head and the indented
// lines of values beyond the tolerance, streams and components added and
// removed, and the largest changes.
CASELIFT_API std::vector<std::string> comparison_summary(const ComparisonOutcome& outcome, double tolerance_percent);

}  // namespace caselift::reports

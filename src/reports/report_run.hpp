// The report command: connect to the simulator and open the case, hide the
// case's window, write the stream data workbook, close the case. The one
// sequence behind the window's "Создать отчет" and caselift-report; each
// caller adds what it shows through the hooks. A comparison of cases reads
// each case through the same steps, with a read in place of the export.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/export.h"
#include "base/file_identity.hpp"
#include "reports/progress.hpp"
#include "simulation/case_snapshot.hpp"
#include "simulation/caselift.hpp"

namespace caselift {

// The prefixes of the command's two failures.
inline constexpr std::string_view kConnectFailurePrefix = "Не удалось подключиться к файлу HYSYS: ";
inline constexpr std::string_view kReportFailurePrefix = "Не удалось создать отчет: ";
// The prefix of a failed read of a case for a comparison.
inline constexpr std::string_view kReadFailurePrefix = "Не удалось прочитать данные кейса: ";

struct CASELIFT_API ReportRequest {
    std::string case_path;      // UTF-8, or the word "active"
    std::string pressure_unit;  // one of labels::kPressureUnits
    std::string workbook_path;  // UTF-8
};

// What a caller adds to the sequence. Any hook may be left empty.
struct CASELIFT_API ReportHooks {
    // Once, before the simulator is first called (the window's notice).
    std::function<void()> before_connect;
    // Around the long part, from the connection to the close: `busy` once
    // before it, `idle` once after it however it ended (the window's wait
    // cursor). The case is closed before `idle` runs.
    std::function<void()> busy;
    std::function<void()> idle;
    // Once the case is open and its window hidden, before the export.
    std::function<void(const Caselift&)> connected;
    // How far the long part is: connecting, reading the streams, writing the
    // composition table, saving, each step's first and last report and at
    // most a few in between per second (ProgressThrottle). Every report
    // comes between `busy` and `idle`.
    ProgressCallback progress;
};

// Runs one report. A new importer is constructed for the case; only once its
// constructor has returned does it replace the one in `importer` (releasing
// the previous one does not close that one's case). Then the case's window is
// hidden. A failure of either step fails with kConnectFailurePrefix + its
// text; nothing is closed then, and after a failed hide the new importer
// stays in `importer` with its case open. Otherwise the workbook is written
// (the export refuses to write over the case file itself) and the case is
// closed whether or not that succeeded, before a failure, kReportFailurePrefix
// + its text, travels on: the case is closed before the caller shows the
// outcome. The two failures name `where` (by default the call) as the place
// they arose: the caller's report command.
CASELIFT_API void run_report(const ReportRequest& request, std::unique_ptr<Caselift>& importer,
                             const ReportHooks& hooks = {},
                             std::source_location where = std::source_location::current());

// Reads one case whole for a comparison, as run_report writes one: a new
// importer connects and opens the case (the word active adopts the active
// one), the case's window is hidden, every stream is read once
// (read_case_snapshot) and the case is closed, also when the read failed,
// before any failure travels on; so only one case is open at a time. A
// failure to connect or hide fails with kConnectFailurePrefix + its text and
// closes nothing; a failed read with kReadFailurePrefix + its text. The hooks
// run as in run_report; `progress` hears the connection and the streams read
// («N из M»). The snapshot's `source` is `case_path`.
CASELIFT_API CaseSnapshot read_case(const std::string& case_path, const std::string& pressure_unit,
                                    const ReportHooks& hooks = {},
                                    std::source_location where = std::source_location::current());

// Reads one case as read_case does, but the rows `quantities` (in the
// reference units of the table of quantities, the pressure in kPa) under the
// rule `on_property_failure`; the hooks' progress hears ReadingStreams before
// the first stream and after each one (for a report built from the snapshot,
// such as the material balance).
CASELIFT_API CaseSnapshot read_case_rows(const std::string& case_path, std::span<const StreamQuantity> quantities,
                                         PropertyObjectFailure on_property_failure, const ReportHooks& hooks = {},
                                         std::source_location where = std::source_location::current());

// Where a report on `case_path` goes when no workbook is named: beside the
// case, as the case's name followed by `ending` (such as "-баланс.xlsx").
// Nothing for the word active, which names no file.
CASELIFT_API std::optional<std::filesystem::path> workbook_beside_case(std::string_view case_path,
                                                                       std::string_view ending);

// The files of the cases a program is about to report on, known by identity,
// so that no workbook it writes replaces one of them however the paths are
// spelt: another spelling, a link, a hard link, a case file named .xlsx. Made
// before anything is opened or written; the word "active" names no file, and
// a case that does not exist yet cannot be replaced.
class CASELIFT_API CaseFiles {
public:
    explicit CaseFiles(const std::vector<std::string>& case_paths);

    // Why `workbook` must not be written when it is the file of one of the
    // cases: «книга «…» — это файл кейса «…»; кейс не будет перезаписан».
    std::optional<std::string> refusal(const std::filesystem::path& workbook) const;

private:
    std::vector<std::pair<FileIdentity, std::string>> files_;
};

}  // namespace caselift

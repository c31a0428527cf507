#include "reports/report_run.hpp"

#include <functional>
#include <utility>

#include "base/error.hpp"
#include "base/text.hpp"
#include "reports/busy_scope.hpp"
#include "reports/stream_workbook.hpp"
#include "simulation/labels.hpp"

namespace caselift {

namespace {

void call(const std::function<void()>& hook) {
    if (hook) hook();
}

// Closes the case when the export scope is left, whether the export returned
// or failed, so the case is closed before any outcome is shown.
class CloseCaseOnExit {
public:
    explicit CloseCaseOnExit(Caselift& importer) noexcept : importer_(importer) {}
    ~CloseCaseOnExit() { importer_.close(); }
    CloseCaseOnExit(const CloseCaseOnExit&) = delete;
    CloseCaseOnExit& operator=(const CloseCaseOnExit&) = delete;

private:
    Caselift& importer_;
};

// The sequence around one piece of work on a case: connect (a new importer,
// which replaces the one in `importer` once its constructor has returned),
// hide the case's window, `work` on the open case, close the case whether or
// not the work succeeded. A failure to connect or hide gets
// kConnectFailurePrefix and closes nothing; a failure of the work gets
// `work_prefix`, after the close. `work` gets the progress callback (empty
// when the caller watches nothing).
template <class Work>
auto on_open_case(const std::string& case_path, const std::string& pressure_unit, std::unique_ptr<Caselift>& importer,
                  const ReportHooks& hooks, std::string_view work_prefix, std::source_location where, Work work) {
    call(hooks.before_connect);
    const BusyScope busy(hooks.busy, hooks.idle);
    ProgressThrottle throttle(hooks.progress);
    ProgressCallback progress;
    if (hooks.progress) progress = std::ref(throttle);
    try {
        if (progress) progress({ReportStep::Connecting, 0, 0});
        auto connected = std::make_unique<Caselift>(case_path, pressure_unit);
        importer = std::move(connected);
        importer->set_visible(0);
    } catch (...) {
        rethrow_with_prefix(kConnectFailurePrefix, where);
    }

    const CloseCaseOnExit close_case(*importer);
    if (hooks.connected) hooks.connected(*importer);
    try {
        return work(*importer, progress);
    } catch (...) {
        rethrow_with_prefix(work_prefix, where);
    }
}

}  // namespace

void run_report(const ReportRequest& request, std::unique_ptr<Caselift>& importer, const ReportHooks& hooks,
                std::source_location where) {
    on_open_case(request.case_path, request.pressure_unit, importer, hooks, kReportFailurePrefix, where,
                 [&](Caselift& open, const ProgressCallback& progress) {
                     export_stream_workbook(open, request.workbook_path, progress);
                 });
}

namespace {

// The report sequence with a read of `quantities` in place of the export.
CaseSnapshot read_rows(const std::string& case_path, const std::string& pressure_unit,
                       std::span<const StreamQuantity> quantities, PropertyObjectFailure on_property_failure,
                       const ReportHooks& hooks, std::source_location where) {
    std::unique_ptr<Caselift> importer;
    CaseSnapshot snapshot =
        on_open_case(case_path, pressure_unit, importer, hooks, kReadFailurePrefix, where,
                     [&](Caselift& open, const ProgressCallback& progress) {
                         StreamsRead streams_read;
                         if (progress)
                             streams_read = [&](std::size_t done, std::size_t total) {
                                 progress({ReportStep::ReadingStreams, done, total});
                             };
                         return read_case_snapshot(open, quantities, on_property_failure, streams_read);
                     });
    snapshot.source = case_path;
    return snapshot;
}

}  // namespace

CaseSnapshot read_case(const std::string& case_path, const std::string& pressure_unit, const ReportHooks& hooks,
                       std::source_location where) {
    // The comparison's quantities; a property object that cannot be read
    // fails the read, as it fails the stream data workbook.
    return read_rows(case_path, pressure_unit, workbook_quantities(), PropertyObjectFailure::FailsRead, hooks, where);
}

CaseSnapshot read_case_rows(const std::string& case_path, std::span<const StreamQuantity> quantities,
                            PropertyObjectFailure on_property_failure, const ReportHooks& hooks,
                            std::source_location where) {
    return read_rows(case_path, std::string(labels::kDefaultPressureUnit), quantities, on_property_failure, hooks,
                     where);
}

std::optional<std::filesystem::path> workbook_beside_case(std::string_view case_path, std::string_view ending) {
    if (is_active_case_word(case_path)) return std::nullopt;
    const std::filesystem::path file = path_from_utf8(case_path);
    return file.parent_path() / path_from_utf8(utf8_of(file.stem()) + std::string(ending));
}

CaseFiles::CaseFiles(const std::vector<std::string>& case_paths) {
    for (const std::string& case_path : case_paths) {
        if (is_active_case_word(case_path)) continue;
        if (const auto identity = file_identity(path_from_utf8(case_path))) files_.emplace_back(*identity, case_path);
    }
}

std::optional<std::string> CaseFiles::refusal(const std::filesystem::path& workbook) const {
    const auto target = file_identity(workbook);
    if (!target) return std::nullopt;  // not there yet: no case can be it
    for (const auto& [identity, case_path] : files_) {
        if (identity == *target)
            return "книга " + in_quotes(utf8_of(workbook)) + " — это файл кейса " + in_quotes(case_path) +
                   "; кейс не будет перезаписан";
    }
    return std::nullopt;
}

}  // namespace caselift

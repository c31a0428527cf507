#include "reports/report_run.hpp"

#include <utility>

#include "base/error.hpp"

namespace caselift {

namespace {

void call(const std::function<void()>& hook) {
    if (hook) hook();
}

// Runs `idle` when the long part is left, whether it returned or failed.
class BusyScope {
public:
    explicit BusyScope(const ReportHooks& hooks) : idle_(hooks.idle) { call(hooks.busy); }
    ~BusyScope() { call(idle_); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    const std::function<void()>& idle_;
};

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
// `work_prefix`, after the close.
template <class Work>
auto on_open_case(const std::string& case_path, const std::string& pressure_unit, std::unique_ptr<Caselift>& importer,
                  const ReportHooks& hooks, std::string_view work_prefix, std::source_location where, Work work) {
    call(hooks.before_connect);
    const BusyScope busy(hooks);
    try {
        auto connected = std::make_unique<Caselift>(case_path, pressure_unit);
        importer = std::move(connected);
        importer->set_visible(0);
    } catch (...) {
        rethrow_with_prefix(kConnectFailurePrefix, where);
    }

    const CloseCaseOnExit close_case(*importer);
    if (hooks.connected) hooks.connected(*importer);
    try {
        return work(*importer);
    } catch (...) {
        rethrow_with_prefix(work_prefix, where);
    }
}

}  // namespace

void run_report(const ReportRequest& request, std::unique_ptr<Caselift>& importer, const ReportHooks& hooks,
                std::source_location where) {
    on_open_case(request.case_path, request.pressure_unit, importer, hooks, kReportFailurePrefix, where,
                 [&](Caselift& open) { open.export_to_excel(request.workbook_path); });
}

CaseSnapshot read_case(const std::string& case_path, const std::string& pressure_unit, const ReportHooks& hooks,
                       std::source_location where) {
    std::unique_ptr<Caselift> importer;
    CaseSnapshot snapshot = on_open_case(case_path, pressure_unit, importer, hooks, kReadFailurePrefix, where,
                                         [](Caselift& open) { return read_case_snapshot(open); });
    snapshot.source = case_path;
    return snapshot;
}

}  // namespace caselift

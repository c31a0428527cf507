/*
 * Makes the material balance of one case: reads the values from the simulator, builds the
 * workbook, saves it and returns what to tell the user. run_balance_report() turns the template
 * into a list of quantities, the quantities into a snapshot and the snapshot into a workbook, and
 * fills its outcome once the save has succeeded. A guard object calls the idle hook on each way
 * out after the busy hook. Before a run, balance_refusal() tells whether the workbook would
 * replace the case or the template.
 */
#include "reports/balance_report.hpp"

#include <functional>
#include <utility>

#include "base/error.hpp"
#include "base/file_identity.hpp"
#include "base/text.hpp"
#include "reports/material_balance.hpp"

namespace caselift::reports {

namespace {

// Hooks are optional, and calling an empty std::function throws std::bad_function_call.
void call(const std::function<void()>& hook) {
    if (hook) hook();
}

// `idle` once the balance is left, however it ended.
class IdleOnExit {
public:
    explicit IdleOnExit(const std::function<void()>& idle) : idle_(idle) {}
    ~IdleOnExit() { call(idle_); }
    IdleOnExit(const IdleOnExit&) = delete;
    IdleOnExit& operator=(const IdleOnExit&) = delete;

private:
    // Held by reference, so the function must outlive the guard; the hooks of run_balance_report()
    // do.
    const std::function<void()>& idle_;
};

}  // namespace

std::optional<std::filesystem::path> proposed_balance_workbook(std::string_view case_path) {
    return workbook_beside_case(case_path, kBalanceNameEnding);
}

std::optional<std::string> balance_refusal(const std::string& case_path,
                                           const std::optional<std::string>& template_path,
                                           const std::filesystem::path& workbook) {
    if (auto refusal = CaseFiles({case_path}).refusal(workbook)) return refusal;
    if (!template_path) return std::nullopt;
    const auto template_file = file_identity(path_from_utf8(*template_path));
    // The first test is needed because two empty results compare equal: without it, two files that
    // both have no identity would count as one.
    if (template_file && template_file == file_identity(workbook))
        return "книга " + in_quotes(utf8_of(workbook)) + " — это файл шаблона " + in_quotes(*template_path) +
               "; шаблон не будет перезаписан";
    return std::nullopt;
}

std::vector<std::string> BalanceOutcome::notes() const {
    std::vector<std::string> out;
    for (const MissingInBalance& m : missing) {
        std::string line = "В HYSYS нет члена " + in_quotes(m.member);
        if (!m.unit.empty()) line += " (единица " + in_quotes(m.unit) + ")";
        line += " у " + quoted_list(m.where) + " — затронуто:";
        for (std::size_t i = 0; i < m.rows.size(); ++i) line += (i == 0 ? " " : "; ") + m.rows[i];
        out.push_back(std::move(line));
    }
    if (!unsolved_streams.empty()) out.push_back("Не рассчитаны потоки: " + quoted_list(unsolved_streams));
    return out;
}

std::vector<std::string> BalanceOutcome::lines() const {
    std::vector<std::string> out = notes();
    out.push_back(std::string(kBalanceWritten) + " " + workbook_path);
    return out;
}

BalanceOutcome run_balance_report(const BalanceRequest& request, const ReportHooks& hooks, std::source_location where) {
    if (request.balance_template == nullptr) throw Error("Не задан шаблон баланса", where);
    const BalanceTemplate& tmpl = *request.balance_template;
    const std::vector<StreamQuantity> quantities = balance_quantities(tmpl);

    // The whole balance is the long part, from the connection to the save.
    call(hooks.before_connect);
    call(hooks.busy);
    // Created after the busy hook has returned, so idle answers a busy that took place, and it
    // also runs when the reading, the building or the save throws.
    const IdleOnExit idle(hooks.idle);
    // Only these two hooks are handed on. The others belong to the whole balance and are called in
    // this function, around the reading.
    ReportHooks read_hooks;
    read_hooks.connected = hooks.connected;
    read_hooks.progress = hooks.progress;
    const CaseSnapshot snapshot =
        read_case_rows(request.case_path, quantities, PropertyObjectFailure::Missing, read_hooks, where);

    const auto step = [&](ReportStep s) {
        if (hooks.progress) hooks.progress({s, 0, 0});
    };
    step(ReportStep::BuildingWorkbook);
    workbook::Workbook book;
    try {
        book = make_material_balance(snapshot, tmpl);
    } catch (const TemplateError&) {
        throw;  // the template does not fit the case: said as it is
    } catch (...) {
        rethrow_with_prefix(kReportFailurePrefix, where);
    }
    step(ReportStep::Saving);
    // Outside the try block above, so a failure to save keeps its own text and gets no report
    // prefix.
    book.save(path_from_utf8(request.workbook_path));

    BalanceOutcome outcome;
    outcome.workbook_path = request.workbook_path;
    for (const MissingMember& m : snapshot.missing) {
        // m.row is an index into the snapshot's quantities, not into the template's rows;
        // balance_rows_of() finds the rows that show the quantity.
        const StreamQuantity& read = snapshot.quantities[m.row];
        outcome.missing.push_back(
            {std::string(read.member), std::string(read.unit), balance_rows_of(tmpl, read), m.where});
    }
    outcome.unsolved_streams = snapshot.unsolved_streams();
    return outcome;
}

}  // namespace caselift::reports

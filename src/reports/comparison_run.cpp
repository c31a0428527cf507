/*
 * Takes a comparison of cases from user input to a saved workbook and a printable account. Parsing
 * the tolerance, checking for a refusal and settling the time are steps for the caller to take
 * beforehand, since run_comparison repeats none of them. The run reads the cases in order, base
 * first, compares the snapshots, saves the workbook and returns an outcome. comparison_summary
 * turns that outcome into lines of text.
 */
#include "reports/comparison_run.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "base/error.hpp"
#include "base/text.hpp"
#include "reports/busy_scope.hpp"
#include "reports/comparison_workbook.hpp"
#include "reports/report_run.hpp"
#include "simulation/caselift.hpp"

namespace caselift::reports {

namespace {

// A number as the simulator gave it: the shortest form that reads back alike.
std::string number(double value) {
    char text[64];
    const auto printed = std::to_chars(text, text + sizeof text, value);
    return std::string(text, printed.ptr);
}

// The tolerance as a user writes a percentage: plain decimals, the shortest
// that read back alike ("0.000001", "100000"), never an exponent.
std::string plain_number(double value) {
    // Fixed notation can be long: the largest double has 309 digits before the point and the
    // smallest needs 324 after it, so the 64 characters that serve number() would not do here.
    char text[400];
    const auto printed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, printed.ptr);
}

std::string percent(double relative) { return (relative > 0.0 ? "+" : "") + percent_text(relative) + " %"; }

std::string names(const std::vector<std::string>& list) {
    if (list.empty()) return "нет";
    std::string out;
    for (const auto& name : list) out += (out.empty() ? "" : ", ") + in_quotes(name);
    return out;
}

}  // namespace

std::optional<std::filesystem::path> proposed_comparison_workbook(std::string_view base_case) {
    return workbook_beside_case(base_case, kComparisonNameEnding);
}

std::optional<double> parse_tolerance_percent(std::string_view written) {
    std::string text(written);
    // Only one "%" at the very end is dropped. "2 %" leaves "2 ", where from_chars stops short of
    // the end, so it is refused.
    if (!text.empty() && text.back() == '%') text.pop_back();
    // from_chars knows only the point, whatever the locale. A comma is therefore a decimal mark
    // and not a thousands separator: "1,000" reads as 1.
    for (char& c : text)
        if (c == ',') c = '.';
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters, as in "5abc". The finite check is needed because
    // from_chars accepts "inf" and "nan".
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0.0)
        return std::nullopt;
    return value == 0.0 ? 0.0 : value;  // "-0" is 0
}

std::string bad_tolerance_text(std::string_view text) {
    return "неверный допуск " + in_quotes(text) + ": нужно неотрицательное число процентов, например 1 или 0.5";
}

std::optional<std::string> comparison_refusal(const std::vector<std::string>& cases,
                                              const std::filesystem::path& workbook) {
    // The size is tested before 1 is subtracted from it, because on an empty list the unsigned
    // subtraction would wrap around to a huge count.
    if (cases.size() < 2) return "для сравнения нужны базовый кейс и хотя бы один измененный кейс";
    if (cases.size() - 1 > kMaxChangedCases)
        return "слишком много кейсов: на листе помещаются " + std::to_string(kMaxChangedCases) + " измененных кейсов";
    return CaseFiles(cases).refusal(workbook);
}

CalendarTime comparison_time() {
    const char* fixed = std::getenv(std::string(kFixedTimeVariable).c_str());
    // A variable that is set but empty counts as unset, so the current local time is used; a fixed
    // moment is given in UTC instead.
    if (fixed == nullptr || *fixed == '\0') return local_time_now();
    const std::string_view text(fixed);
    std::int64_t seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size())
        throw Error("неверное значение " + std::string(kFixedTimeVariable) + " " + in_quotes(text) +
                    ": нужно число секунд от начала 1970 года");
    try {
        // An integer that parses can still be refused by utc_time; its error is thrown again with
        // the variable's name in front, so the user knows which setting to correct.
        return utc_time(seconds);
    } catch (const Error& e) {
        throw Error(std::string(kFixedTimeVariable) + ": " + e.message());
    }
}

ComparisonOutcome run_comparison(const ComparisonRequest& request, const ComparisonHooks& hooks,
                                 std::source_location where) {
    // Declared before the other locals so that it is destroyed after them, whether the run returns
    // or throws.
    const BusyScope busy(hooks.busy, hooks.idle);
    ComparisonOutcome outcome;
    const std::size_t count = request.cases.size();
    for (const std::string& case_path : request.cases) {
        // A snapshot is appended only after a successful read, so the size plus one is the current
        // case's number, counted from 1. The progress lambda below refers to it and to `hooks`,
        // and is used only within this iteration.
        const std::size_t number = outcome.cases.size() + 1;
        if (hooks.case_started) hooks.case_started(number, count, case_path);
        ReportHooks read_hooks;
        read_hooks.connected = hooks.connected;
        if (hooks.progress)
            read_hooks.progress = [&](const ReportProgress& progress) { hooks.progress(number, progress); };
        try {
            outcome.cases.push_back(read_case(case_path, request.pressure_unit, read_hooks, where));
        } catch (...) {
            rethrow_with_prefix("Ошибка при обработке кейса " + in_quotes(case_path) + ": ", where);
        }
    }

    // A failure here carries its own text and place.
    if (hooks.progress) hooks.progress(0, {ReportStep::Comparing, 0, 0});
    CaseComparison comparison = compare_cases(outcome.cases, request.options);
    if (hooks.progress) hooks.progress(0, {ReportStep::Saving, 0, 0});
    comparison_workbook(outcome.cases, comparison, request.options).save(request.workbook);
    // Asked before the next line moves `cases` out of `comparison`, since a moved-from vector's
    // contents cannot be relied on.
    outcome.any_difference = comparison.any_difference();
    outcome.differences = std::move(comparison.cases);
    return outcome;
}

std::vector<std::string> comparison_summary(const ComparisonOutcome& outcome, double tolerance_percent) {
    std::vector<std::string> lines;
    // `differences` has no entry for the base, so case k pairs with entry k - 1. Bounding k by
    // both lists keeps each index valid, and an outcome without changed cases gives no lines.
    for (std::size_t k = 1; k < outcome.cases.size() && k <= outcome.differences.size(); ++k) {
        const CaseDifferences& d = outcome.differences[k - 1];
        lines.emplace_back();
        lines.push_back("Кейс " + std::to_string(k) + " " + in_quotes(outcome.cases[k].source) + " против базы " +
                        in_quotes(outcome.cases[0].source) + ":");
        lines.push_back("  Значений с отличием (допуск " + plain_number(tolerance_percent) +
                        " %): " + std::to_string(d.values_differing));
        lines.push_back("  Добавлены потоки: " + names(d.streams_added));
        lines.push_back("  Удалены потоки: " + names(d.streams_removed));
        lines.push_back("  Добавлены компоненты: " + names(d.components_added));
        lines.push_back("  Удалены компоненты: " + names(d.components_removed));
        // Looks at values only: a case that merely gained or lost streams has them listed above
        // and still gets this line.
        if (d.largest_changes.empty() && d.overflowed.empty()) {
            lines.emplace_back("  Изменившихся значений нет");
            continue;
        }
        if (!d.largest_changes.empty())
            lines.emplace_back("  Наибольшие изменения (поток, параметр: база → кейс, Δ %):");
        for (const ValueChange& change : d.largest_changes)
            lines.push_back("    " + in_quotes(change.stream) + ", " + change.parameter + ": " + number(change.base) +
                            " → " + number(change.value) + ", " + percent(change.relative));
        if (!d.overflowed.empty()) lines.emplace_back("  Переполнение Δ или Δ % (поток, параметр: база → кейс):");
        // The two lists are independent, so a case may show either or both. This one is cut at
        // kLargestChangesKept and the full number follows: were the limit 3, five overflowed
        // values would give three lines and then "… (всего 5)".
        for (std::size_t i = 0; i < d.overflowed.size() && i < kLargestChangesKept; ++i) {
            const ValueChange& change = d.overflowed[i];
            lines.push_back("    " + in_quotes(change.stream) + ", " + change.parameter + ": " + number(change.base) +
                            " → " + number(change.value));
        }
        if (d.overflowed.size() > kLargestChangesKept)
            lines.push_back("    … (всего " + std::to_string(d.overflowed.size()) + ")");
    }
    return lines;
}

}  // namespace caselift::reports

/*
 * Words a report's progress for the user and thins out how often it is shown. The text functions
 * build on one another, from step to count to case. The throttle compares each report with the
 * last one it passed on.
 */
#include "reports/progress.hpp"

#include <utility>

namespace caselift {

std::string_view step_text(ReportStep step) {
    switch (step) {
    case ReportStep::Connecting: return "Подключение к HYSYS";
    case ReportStep::ReadingStreams: return "Чтение потоков";
    case ReportStep::WritingComposition: return "Запись таблицы состава";
    case ReportStep::BuildingWorkbook: return "Построение книги";
    case ReportStep::Saving: return "Сохранение книги";
    case ReportStep::Comparing: return "Сравнение кейсов";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::string progress_text(const ReportProgress& progress) {
    std::string text(step_text(progress.step));
    if (progress.counted()) {
        text += ": ";
        text += std::to_string(progress.done);
        text += " из ";
        text += std::to_string(progress.total);
    }
    return text;
}

std::string case_progress_text(std::size_t case_number, std::size_t case_count, const ReportProgress& progress) {
    return "Кейс " + std::to_string(case_number) + " из " + std::to_string(case_count) + " — " +
           progress_text(progress);
}

ProgressThrottle::ProgressThrottle(ProgressCallback sink, std::chrono::milliseconds interval, Clock clock)
    : sink_(std::move(sink)), interval_(interval), clock_(std::move(clock)) {}

void ProgressThrottle::operator()(const ReportProgress& progress) {
    if (!sink_) return;
    const auto now = clock_();
    // Without any_, a first Connecting report would look like a repeat, as last_step_ starts
    // there.
    const bool new_step = !any_ || progress.step != last_step_;
    const bool step_done = progress.counted() && progress.done == progress.total;
    // A dropped report leaves the state alone, so the interval runs from the last one passed: at
    // 250 ms, units at 0, 100 and 260 ms give the first and third.
    if (!new_step && !step_done && now - last_time_ < interval_) return;
    any_ = true;
    last_step_ = progress.step;
    last_time_ = now;
    sink_(progress);
}

}  // namespace caselift

// How far a long report has come: the step it is in and, where the step is
// made of countable units (streams read, composition cells written), «N из M».
// One callback type for the long work of this layer, so that the window and
// caselift-report show the same steps in the same words.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/export.h"

namespace caselift {

enum class ReportStep {
    Connecting,          // the simulator is reached, the case opened and its window hidden
    ReadingStreams,      // the properties of every material stream: one unit per stream
    WritingComposition,  // the composition table, read afresh: one unit per cell
    BuildingWorkbook,    // a report built from a case already read: its tables and pages, not counted
    Saving,              // the workbook is written, checked and put in place
    Comparing,           // cases read before are compared into one workbook
};

struct CASELIFT_API ReportProgress {
    ReportStep step = ReportStep::Connecting;
    std::size_t done = 0;   // units of the step finished so far
    std::size_t total = 0;  // units the step has; 0 for a step that is not counted

    bool counted() const noexcept { return total > 0; }
    bool operator==(const ReportProgress&) const = default;
};

// Called on the caller's thread, between the simulator calls of the work it
// watches. An empty callback costs the work nothing but a test of emptiness
// per unit.
using ProgressCallback = std::function<void(const ReportProgress&)>;

// The step as the user reads it, e.g. "Чтение потоков".
CASELIFT_API std::string_view step_text(ReportStep step);
// The step and, for a counted one, "N из M": "Чтение потоков: 12 из 40".
CASELIFT_API std::string progress_text(const ReportProgress& progress);
// The same for one case of several: "Кейс 2 из 3 — Чтение потоков: 12 из 40".
CASELIFT_API std::string case_progress_text(std::size_t case_number, std::size_t case_count,
                                            const ReportProgress& progress);

// What a display needs: a step's first report and its last unit («M из M»)
// always pass, anything between them at most once per `interval`. The work
// itself reports every unit; a display that redraws on each would spend its
// time drawing.
class CASELIFT_API ProgressThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kInterval{250};

    explicit ProgressThrottle(ProgressCallback sink, std::chrono::milliseconds interval = kInterval,
                              Clock clock = &std::chrono::steady_clock::now);

    void operator()(const ReportProgress& progress);

private:
    ProgressCallback sink_;
    std::chrono::milliseconds interval_;
    Clock clock_;
    bool any_ = false;
    ReportStep last_step_ = ReportStep::Connecting;
    std::chrono::steady_clock::time_point last_time_{};
};

}  // namespace caselift

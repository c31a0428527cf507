// What the window and its dialogs show while long work runs: the step and
// «N из M» over a bar. The work blocks the event loop, so nothing paints the
// display on its own: each update paints it there and then (repaint), and it
// takes no input.
//
// Object names: progress_display, progress_text, progress_bar.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QFrame>
#include <QRect>

#include "base/export.h"
#include "reports/progress.hpp"

class QLabel;
class QProgressBar;

namespace caselift {

class CASELIFT_GUI_API ProgressDisplay final : public QFrame {
public:
    // Shown at once, in `parent`'s coordinates across `area` and centred in
    // its height (over its bottom where the area is too low).
    ProgressDisplay(QWidget* parent, const QRect& area);

    // Shows `progress`, told as `text` (by default progress_text), and paints
    // it before returning.
    void show_progress(const ReportProgress& progress);
    void show_progress(const ReportProgress& progress, const std::string& text);

private:
    QLabel* text_;
    QProgressBar* bar_;
};

// The wait cursor and the progress display around long work that blocks the
// event loop. From `busy` to `idle` only paint events run, each there and
// then through repaint(): one takes the picture of a closed dialog off
// `window` before the work first calls the simulator, the others show the
// progress (a few times a second at most). repaint() runs nothing else;
// processEvents() would also run whatever is queued (posted slot calls,
// timers and, unless excluded, input such as another click on the button that
// started the work) inside it. After `idle` the display and the cursor are
// gone, so no dialog opens over them.
class CASELIFT_GUI_API BusyDisplay {
public:
    // The display goes into `window`'s child `parent`, over the area
    // `area()` gives when the work begins.
    BusyDisplay(QWidget* window, QWidget* parent, std::function<QRect()> area);
    ~BusyDisplay();
    BusyDisplay(const BusyDisplay&) = delete;
    BusyDisplay& operator=(const BusyDisplay&) = delete;

    // Each once: a second busy or idle, or an idle without busy, does
    // nothing; the display still up when this goes is taken down.
    void busy();
    void idle();
    // Nothing outside busy and idle.
    void show(const ReportProgress& progress, const std::string& text);
    void show(const ReportProgress& progress);

private:
    QWidget* window_;
    QWidget* parent_;
    std::function<QRect()> area_;
    std::unique_ptr<ProgressDisplay> display_;
};

}  // namespace caselift

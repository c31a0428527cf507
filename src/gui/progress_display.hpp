// What the window shows while a report runs: the step and «N из M» over a
// bar. The report blocks the event loop, so nothing paints the display on its
// own: each update paints it there and then (repaint), and it takes no input.
//
// Object names: progress_display, progress_text, progress_bar.
#pragma once

#include <QFrame>
#include <QRect>

#include "reports/progress.hpp"

class QLabel;
class QProgressBar;

namespace caselift {

class ProgressDisplay final : public QFrame {
public:
    // Shown at once, in `parent`'s coordinates across `area` and centred in
    // its height (over its bottom where the area is too low).
    ProgressDisplay(QWidget* parent, const QRect& area);

    // Shows `progress` and paints it before returning.
    void show_progress(const ReportProgress& progress);

private:
    QLabel* text_;
    QProgressBar* bar_;
};

}  // namespace caselift

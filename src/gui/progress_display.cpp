/*
 * Puts a step text and a bar over the window while work blocks the event loop. BusyDisplay creates
 * the ProgressDisplay in busy, passes each show on to it and destroys it in idle; display_ being
 * set is the one record that work is running.
 */
#include "progress_display.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "native_path.hpp"

namespace caselift {

namespace {

// The bar counts in thousandths: a composition table can have more cells
// than the bar's int range.
constexpr int kBarSteps = 1000;

}  // namespace

ProgressDisplay::ProgressDisplay(QWidget* parent, const QRect& area)
    : QFrame(parent), text_(new QLabel), bar_(new QProgressBar) {
    setObjectName(QStringLiteral("progress_display"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    text_->setObjectName(QStringLiteral("progress_text"));
    bar_->setObjectName(QStringLiteral("progress_bar"));
    bar_->setRange(0, kBarSteps);
    auto* layout = new QVBoxLayout;
    layout->addWidget(text_);
    layout->addWidget(bar_);
    setLayout(layout);

    const int height = sizeHint().height();
    // With top 100 and a display 60 high, an area of 100 gives top 120; an area of 40 ends at 139
    // and gives 80, so the excess goes upwards.
    const int top = area.height() >= height ? area.top() + (area.height() - height) / 2 : area.bottom() + 1 - height;
    setGeometry(area.left(), top, area.width(), height);
    show();
}

void ProgressDisplay::show_progress(const ReportProgress& progress) {
    show_progress(progress, progress_text(progress));
}

void ProgressDisplay::show_progress(const ReportProgress& progress, const std::string& text) {
    text_->setText(from_utf8(text));
    if (progress.counted()) {
        // Restores the range an uncounted step set to 0, 0. Then 1 of 3 shows 333, and a done
        // above total stays at 1000.
        bar_->setRange(0, kBarSteps);
        const double share =
            static_cast<double>(std::min(progress.done, progress.total)) / static_cast<double>(progress.total);
        bar_->setValue(static_cast<int>(share * kBarSteps));
    } else {
        bar_->setRange(0, 0);  // a step of unknown length
    }
    repaint();
}

BusyDisplay::BusyDisplay(QWidget* window, QWidget* parent, std::function<QRect()> area)
    : window_(window), parent_(parent), area_(std::move(area)) {}

// When the work throws, unwinding takes the display and cursor down before the caller's catch
// opens its error dialog.
BusyDisplay::~BusyDisplay() { idle(); }

void BusyDisplay::busy() {
    if (display_) return;
    // Created before the cursor is set: if this throws, no override cursor is left behind.
    display_ = std::make_unique<ProgressDisplay>(parent_, area_());
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    window_->repaint();
}

void BusyDisplay::idle() {
    if (!display_) return;
    display_.reset();
    window_->repaint();
    // Qt stacks override cursors, so the check above keeps one restore for each set.
    QApplication::restoreOverrideCursor();
}

void BusyDisplay::show(const ReportProgress& progress, const std::string& text) {
    if (display_) display_->show_progress(progress, text);
}

void BusyDisplay::show(const ReportProgress& progress) { show(progress, progress_text(progress)); }

}  // namespace caselift

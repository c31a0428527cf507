#include "progress_display.hpp"

#include <algorithm>
#include <string>

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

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
    const int top = area.height() >= height ? area.top() + (area.height() - height) / 2 : area.bottom() + 1 - height;
    setGeometry(area.left(), top, area.width(), height);
    show();
}

void ProgressDisplay::show_progress(const ReportProgress& progress) {
    const std::string text = progress_text(progress);
    text_->setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    if (progress.counted()) {
        bar_->setRange(0, kBarSteps);
        const double share =
            static_cast<double>(std::min(progress.done, progress.total)) / static_cast<double>(progress.total);
        bar_->setValue(static_cast<int>(share * kBarSteps));
    } else {
        bar_->setRange(0, 0);  // a step of unknown length
    }
    repaint();
}

}  // namespace caselift

// Where the window's named widgets are on the screen, for a test that works
// the real window from outside (the platform's own file dialogs, a release
// as a user unpacks or installs it), where nothing can reach the widgets by
// name and their places must not be guessed from the window's size.
//
// With the environment variable CASELIFT_WIDGET_MAP naming a file, the start
// function keeps that file up to date: whenever a window is shown, hidden,
// moved or resized, it is replaced whole by one line per place
//
//   <name>\t<x>\t<y>\t<width>\t<height>
//
// in screen coordinates, for every visible widget with an object name (not
// Qt's own parts, named "qt_..."); every named menu of a menu bar (named as
// its menu) and every named action of an open menu; and the shown part of
// every item of a combo box's open list, as <combo box>/<item text>. Without
// the variable nothing is watched.
#pragma once

#include <QObject>
#include <QString>

#include "base/export.h"

class QEvent;

namespace caselift {

class CASELIFT_GUI_API WidgetMap final : public QObject {
public:
    // Watches every window of the application, writing `file`.
    explicit WidgetMap(QString file);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void write();

    QString file_;
    bool pending_ = false;
};

}  // namespace caselift

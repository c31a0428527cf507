// The window's dialogs behind one small interface, so that every dialog the
// window opens (file choice, message boxes and its own modal dialogs such as
// the comparison of cases) goes through a single place.
// The default implementation is Qt's own static dialogs; tests put a
// recording double in its place.
#pragma once

#include <QString>
#include <QStringList>

#include "base/export.h"

class QDialog;
class QWidget;

namespace caselift {

class CASELIFT_GUI_API Dialogs {
public:
    virtual ~Dialogs() = default;

    // The chosen path, or an empty string when the user cancelled. The filter
    // the user picked is not reported: the window never needs it.
    virtual QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) = 0;
    virtual QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) = 0;
    // Several files chosen at once, in the order the dialog gives them; none
    // when the user cancelled.
    virtual QStringList open_files(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter) = 0;

    // Modal message boxes with the single default OK button; they return once
    // dismissed.
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;

    // Shows one of the program's own dialogs modally; returns once it is
    // closed.
    virtual void show_modal(QDialog& dialog) = 0;
};

// QFileDialog::getOpenFileName / getSaveFileName / getOpenFileNames,
// QMessageBox::warning / information / critical and QDialog::exec.
class CASELIFT_GUI_API QtDialogs final : public Dialogs {
public:
    QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QStringList open_files(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    void show_modal(QDialog& dialog) override;
};

}  // namespace caselift

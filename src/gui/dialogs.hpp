// The window's dialogs behind one small interface, so that every dialog the
// window opens (file choice and message boxes) goes through a single place.
// The default implementation is Qt's own static dialogs; tests put a
// recording double in its place.
#pragma once

#include <QString>

class QWidget;

namespace caselift {

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The chosen path, or an empty string when the user cancelled. The filter
    // the user picked is not reported: the window never needs it.
    virtual QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) = 0;
    virtual QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) = 0;

    // Modal message boxes with the single default OK button; they return once
    // dismissed.
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
};

// QFileDialog::getOpenFileName / getSaveFileName and QMessageBox::warning /
// information / critical.
class QtDialogs final : public Dialogs {
public:
    QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
};

}  // namespace caselift

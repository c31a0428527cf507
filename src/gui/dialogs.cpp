/*
 * Each call passes straight through to Qt's static dialog functions or to the dialog itself, and
 * nothing is kept between calls, so one object can serve the window and the dialogs it opens.
 */
#include "dialogs.hpp"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace caselift {

QString QtDialogs::open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
    // Cancelling gives a null QString, which the window's isEmpty() test catches before a choice
    // is replaced.
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtDialogs::save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QStringList QtDialogs::open_files(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

void QtDialogs::critical(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

// exec() runs its own event loop until the dialog closes, so a dialog on the caller's stack
// outlives its use; the result code is dropped.
void QtDialogs::show_modal(QDialog& dialog) { dialog.exec(); }

}  // namespace caselift

// What the window's report dialogs (the comparison of cases, ...) share: the
// path fields filled by file dialogs, the warnings of a choice not made, and
// the run itself, with the wait cursor and the progress display, that ends in
// the success dialog or in the error dialog with its trace, as the window's
// own report does.
//
// A dialog keeps its choices in its fields and never reads a path back from
// the widgets, which only show what the file dialogs returned; it remembers
// nothing once closed.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <QDialog>
#include <QString>
#include <QWidget>

#include "base/error.hpp"
#include "base/export.h"
#include "gui/dialogs.hpp"
#include "gui/progress_display.hpp"

class QDialogButtonBox;
class QFormLayout;
class QLineEdit;
class QPushButton;

namespace caselift {

// The error dialog's text: `head` (its own line, then an empty line), the
// failure's message, an empty line, then the trace of where it arose.
CASELIFT_GUI_API QString failure_text(const QString& head, const Error& failure);

// A message of the reports layer (which begins in lower case, to follow a
// prefix) as the first words of a dialog's text.
CASELIFT_GUI_API QString sentence(std::string_view text);

// The file dialogs' filters for a case and for a workbook.
CASELIFT_GUI_API QString case_filter();
CASELIFT_GUI_API QString workbook_filter();

// A path chosen through a file dialog: a read-only field that shows it in the
// platform's form, and the button that opens the dialog. The object names are
// NAME_label (the field) and NAME_button.
class CASELIFT_GUI_API PathField final : public QWidget {
    Q_OBJECT

public:
    enum class Kind {
        Open,  // a file to read, through the open dialog
        Save,  // a workbook to write, through the save dialog; it always ends in ".xlsx"
    };

    PathField(const QString& name, Kind kind, const QString& button_text, const QString& caption, const QString& filter,
              const QString& placeholder, Dialogs& dialogs);

    // The path as the dialog returned it (or as set), or nothing yet.
    const std::optional<QString>& path() const { return path_; }
    void set_path(const QString& path);
    // No path again: the field shows its placeholder.
    void clear();

    // A workbook's place proposed from a case's path: nothing where none can be.
    using Proposal = std::optional<std::filesystem::path> (*)(std::string_view case_path);
    // Until the user chooses a path here, the path `proposal` makes of
    // `source`'s path (in the platform's form), at once and whenever the user
    // chooses one there: the workbook beside the case, as the command line
    // names it.
    void follow(PathField& source, Proposal proposal);

    QLineEdit* field() const { return field_; }
    QPushButton* button() const { return button_; }

signals:
    // The user chose a path in the dialog (not sent by set_path).
    void chosen();

public slots:
    // Opens the dialog where the path is, or Qt's default place; a cancelled
    // dialog changes nothing.
    void browse();

private:
    Kind kind_;
    QString caption_;
    QString filter_;
    Dialogs& dialogs_;
    QLineEdit* field_;
    QPushButton* button_;
    std::optional<QString> path_;
    bool chosen_by_user_ = false;
};

// A modal report dialog: a form of choices over the button that runs the
// report (the dialog's default, so Enter runs it) and «Закрыть». A dialog
// adds its rows to form() and answers run_requested(); run() does the rest.
// The object names are run_button and close_button.
class CASELIFT_GUI_API ReportDialog : public QDialog {
    Q_OBJECT

public:
    ~ReportDialog() override;

protected:
    ReportDialog(QWidget* parent, Dialogs& dialogs, const QString& title, const QString& run_text);

    QFormLayout* form() const { return form_; }
    Dialogs& dialogs() const { return dialogs_; }
    // A choice not made: the warning «Внимание» with `text`.
    void warn(const QString& text);

    // The run: `work`, which puts up the wait cursor and the progress display
    // over the form through `display` (busy, show, idle), then the success
    // dialog «Успехо» with the text `work` returns, after which the dialog
    // closes; or, for any failure, the error dialog «Ошибка» headed
    // `failure_head`, after which the dialog stays open with its choices, to
    // be corrected and run again. Neither opens over the display or the
    // cursor.
    void run(const QString& failure_head, const std::function<QString(BusyDisplay& display)>& work);

protected slots:
    // The run button: check the choices, then run().
    virtual void run_requested() = 0;

private:
    Dialogs& dialogs_;
    QFormLayout* form_;
    QWidget* form_widget_;
    QDialogButtonBox* buttons_;
};

}  // namespace caselift

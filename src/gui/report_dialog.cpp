/*
 * Builds the path fields and the modal frame that report dialogs share. A PathField holds the path
 * itself and mirrors it in a read-only line edit; a choice made in browse() emits chosen, which
 * follow() uses to fill a dependent field with a proposal until the user picks a path there.
 * ReportDialog puts a form over a run button and a close button. The run button only calls
 * run_requested(), from which a derived class passes its work to run(), and run() shows the result
 * and accepts the dialog on success alone.
 */
#include "report_dialog.hpp"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/text.hpp"
#include "native_path.hpp"

namespace caselift {

QString failure_text(const QString& head, const Error& failure) {
    return head + QStringLiteral("\n\n") + from_utf8(failure.message()) + QStringLiteral("\n\n") +
           from_utf8(failure.trace());
}

QString sentence(std::string_view text) {
    QString shown = from_utf8(text);
    // An empty text has no first character to change, so it is returned as it is.
    if (!shown.isEmpty()) shown[0] = shown[0].toUpper();
    return shown;
}

QString case_filter() { return QStringLiteral("HYSYS Files (*.hsc);;All Files (*)"); }
QString workbook_filter() { return QStringLiteral("Excel Files (*.xlsx);;All Files (*)"); }

PathField::PathField(const QString& name, Kind kind, const QString& button_text, const QString& caption,
                     const QString& filter, const QString& placeholder, Dialogs& dialogs)
    : kind_(kind),
      caption_(caption),
      filter_(filter),
      dialogs_(dialogs),
      field_(new QLineEdit),
      button_(new QPushButton(button_text)) {
    setObjectName(name);
    field_->setObjectName(name + QStringLiteral("_label"));
    field_->setPlaceholderText(placeholder);
    // Read-only: the run takes the path the dialog returned, so the field
    // must never show another one.
    field_->setReadOnly(true);
    field_->setMinimumWidth(360);
    button_->setObjectName(name + QStringLiteral("_button"));
    // Enter runs the dialog's report wherever the focus is; Space presses
    // the focused button.
    button_->setAutoDefault(false);
    connect(button_, &QPushButton::clicked, this, &PathField::browse);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field_);
    layout->addWidget(button_);
    setLayout(layout);
    // Focus given to the field as a whole goes to its button, so the keyboard reaches the file
    // dialog and not the read-only text.
    setFocusProxy(button_);
}

void PathField::set_path(const QString& path) {
    path_ = path;
    // Only the shown text is converted; path_ keeps the path as given, and browse() and follow()
    // work from path_.
    field_->setText(native_path(path));
}

void PathField::clear() {
    path_.reset();
    field_->clear();
}

void PathField::follow(PathField& source, Proposal proposal) {
    const auto propose = [this, &source, proposal] {
        // chosen_by_user_ is not reset by clear(), so a single choice made here ends the proposals
        // for the life of the field.
        if (chosen_by_user_ || !source.path()) return;
        if (const auto proposed = proposal(to_utf8(native_path(*source.path()))))
            set_path(from_utf8(utf8_of(*proposed)));
    };
    // With `this` as the context, Qt drops the connection when either field is destroyed, so the
    // captured references are not used after that.
    connect(&source, &PathField::chosen, this, propose);
    // Run once now, because a path the source already holds will send no signal for this
    // connection.
    propose();
}

void PathField::browse() {
    // The open dialog starts in the chosen file's folder; the save dialog at
    // the chosen workbook, its name filled in.
    QString start;
    if (path_) start = kind_ == Kind::Open ? QFileInfo(*path_).absolutePath() : *path_;
    QString chosen = kind_ == Kind::Open ? dialogs_.open_file(window(), caption_, start, filter_)
                                         : dialogs_.save_file(window(), caption_, start, filter_);
    if (chosen.isEmpty()) return;
    set_path(kind_ == Kind::Save ? with_workbook_suffix(chosen) : chosen);
    chosen_by_user_ = true;
    // Sent after set_path(), because a field that follows this one reads the new path through
    // path() as soon as the signal arrives.
    emit this->chosen();
}

ReportDialog::ReportDialog(QWidget* parent, Dialogs& dialogs, const QString& title, const QString& run_text)
    : QDialog(parent),
      dialogs_(dialogs),
      form_(new QFormLayout),
      form_widget_(new QWidget),
      buttons_(new QDialogButtonBox) {
    setWindowTitle(title);
    setModal(true);
    form_->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form_widget_->setObjectName(QStringLiteral("form"));
    form_widget_->setLayout(form_);

    auto* run_button = buttons_->addButton(run_text, QDialogButtonBox::AcceptRole);
    run_button->setObjectName(QStringLiteral("run_button"));
    run_button->setDefault(true);
    auto* close_button = buttons_->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    close_button->setObjectName(QStringLiteral("close_button"));
    close_button->setAutoDefault(false);
    // The run button checks before it closes anything: only a run that
    // succeeded accepts the dialog.
    connect(run_button, &QPushButton::clicked, this, &ReportDialog::run_requested);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout;
    layout->addWidget(form_widget_);
    layout->addWidget(buttons_);
    setLayout(layout);
}

ReportDialog::~ReportDialog() = default;

void ReportDialog::warn(const QString& text) { dialogs_.warning(this, QStringLiteral("Внимание"), text); }

void ReportDialog::run(const QString& failure_head, const std::function<QString(BusyDisplay&)>& work) {
    try {
        // Declared inside the try block, so when `work` throws, the display is destroyed before
        // the handler opens the error dialog.
        BusyDisplay display(this, this, [this] { return form_widget_->geometry(); });
        const QString success = work(display);
        // On success the display is still alive at this point, so it is put to rest by hand before
        // the success dialog opens.
        display.idle();
        dialogs_.information(this, QStringLiteral("Успехо"), success);
    } catch (...) {
        dialogs_.critical(this, QStringLiteral("Ошибка"), failure_text(failure_head, current_error()));
        return;
    }
    accept();
}

}  // namespace caselift

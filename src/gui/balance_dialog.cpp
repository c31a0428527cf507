/*
 * Collects a case, an optional template and a workbook path, then builds the balance report from
 * them. The constructor wires the fields so that the workbook follows the case and the default
 * button follows the template choice. run_requested reads the template, checks the inputs as a
 * whole and hands the work to the base class's run, whose callback passes progress to the display
 * and returns the success text. A check that fails warns and returns, leaving the choices in place
 * for another try.
 */
#include "balance_dialog.hpp"

#include <string>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>

#include "base/text.hpp"
#include "native_path.hpp"
#include "reports/balance_report.hpp"
#include "reports/balance_template.hpp"

namespace caselift {

BalanceDialog::BalanceDialog(QWidget* parent, Dialogs& dialogs, const std::optional<QString>& window_case)
    : ReportDialog(parent, dialogs, QStringLiteral("Материальный баланс"), QStringLiteral("Построить")),
      case_(new PathField(QStringLiteral("case"), PathField::Kind::Open, QStringLiteral("Обзор..."),
                          QStringLiteral("Выбрать кейс"), case_filter(), QStringLiteral("Путь к файлу .hsc"), dialogs)),
      template_(new PathField(QStringLiteral("template"), PathField::Kind::Open, QStringLiteral("Обзор..."),
                              QStringLiteral("Выбрать шаблон баланса"),
                              QStringLiteral("JSON Files (*.json);;All Files (*)"),
                              QStringLiteral("Шаблон по умолчанию"), dialogs)),
      default_template_(new QPushButton(QStringLiteral("По умолчанию"))),
      workbook_(new PathField(QStringLiteral("workbook"), PathField::Kind::Save, QStringLiteral("Файл отчета..."),
                              QStringLiteral("Сохранить книгу баланса"), workbook_filter(),
                              QStringLiteral("Путь к файлу .xlsx"), dialogs)) {
    setObjectName(QStringLiteral("balance_dialog"));

    default_template_->setObjectName(QStringLiteral("template_default_button"));
    // Enter builds the balance wherever the focus is; Space presses the
    // focused button.
    default_template_->setAutoDefault(false);
    // No template is chosen at first, so there is nothing to go back from; choosing one enables
    // the button, and use_default_template disables it again.
    default_template_->setEnabled(false);
    connect(default_template_, &QPushButton::clicked, this, &BalanceDialog::use_default_template);
    connect(template_, &PathField::chosen, this, [this] { default_template_->setEnabled(true); });
    auto* template_row = new QHBoxLayout;
    template_row->addWidget(template_);
    template_row->addWidget(default_template_);

    form()->addRow(QStringLiteral("Кейс:"), case_);
    form()->addRow(QStringLiteral("Шаблон:"), template_row);
    form()->addRow(QStringLiteral("Книга баланса:"), workbook_);

    if (window_case && !window_case->isEmpty()) case_->set_path(*window_case);
    // The workbook field gets the case field to follow and the function that proposes a workbook
    // name for it.
    workbook_->follow(*case_, reports::proposed_balance_workbook);
    // With the case chosen the balance can be built as it stands.
    if (case_->path()) findChild<QPushButton*>(QStringLiteral("run_button"))->setFocus();
    else
        case_->button()->setFocus();
}

void BalanceDialog::use_default_template() {
    template_->clear();
    // Done after the clearing, so the button ends up disabled whatever signals clear sends.
    default_template_->setEnabled(false);
    // The button just pressed is now disabled and cannot hold the keyboard focus, so the focus
    // goes to the template field's own button.
    template_->button()->setFocus();
}

void BalanceDialog::run_requested() {
    if (!case_->path()) {
        warn(QStringLiteral("Пожалуйста, выберите кейс"));
        return;
    }
    // Read again at every run, so that a template corrected since the last
    // one is taken as it now is.
    std::optional<std::string> template_path;
    // Left empty, template_path means the default template, both for the reading below and for
    // balance_refusal.
    if (template_->path()) template_path = to_utf8(native_path(*template_->path()));
    reports::BalanceTemplate balance_template;
    try {
        balance_template = template_path ? reports::read_balance_template(path_from_utf8(*template_path))
                                         : reports::default_balance_template();
    } catch (const reports::TemplateError& e) {
        // A TemplateError is something the user can correct in the file, so its message is shown
        // as a plain warning. Other exceptions go to the error dialog below with their details.
        // This handler must come first, since the catch-all would take both.
        warn(from_utf8(e.message()));
        return;
    } catch (...) {
        dialogs().critical(this, QStringLiteral("Ошибка"),
                           failure_text(QStringLiteral("Ошибка при чтении шаблона баланса:"), current_error()));
        return;
    }
    if (!workbook_->path()) {
        warn(QStringLiteral("Пожалуйста, укажите путь для сохранения книги баланса"));
        return;
    }

    // The core gets the paths in the form the dialog shows, so its messages,
    // the success dialog and the workbook name them as the user knows them.
    reports::BalanceRequest request;
    request.case_path = to_utf8(native_path(*case_->path()));
    request.workbook_path = to_utf8(native_path(*workbook_->path()));
    // The request holds only a pointer to the local template, and the callback below captures the
    // request by reference. Both must live until the report is done, so run has to finish the work
    // before it returns.
    request.balance_template = &balance_template;
    // Looks at the three paths together, after each has been settled on its own and before the run
    // begins.
    if (const auto refusal =
            reports::balance_refusal(request.case_path, template_path, path_from_utf8(request.workbook_path))) {
        warn(sentence(*refusal));
        return;
    }

    // The first argument heads the error message if the work fails; the callback's return value is
    // the text shown on success.
    run(QStringLiteral("Ошибка при построении баланса:"), [&](BusyDisplay& display) {
        ReportHooks hooks;
        hooks.busy = [&display] { display.busy(); };
        hooks.idle = [&display] { display.idle(); };
        hooks.progress = [&display](const ReportProgress& progress) { display.show(progress); };
        const reports::BalanceOutcome outcome = reports::run_balance_report(request, hooks);
        QString text = from_utf8(reports::kBalanceWritten) + QStringLiteral("\n") + from_utf8(outcome.workbook_path);
        const auto notes = outcome.notes();
        // The extra line break sets the notes apart. With two notes the text has five lines: the
        // heading, the workbook path, a blank line and the notes.
        if (!notes.empty()) text += QStringLiteral("\n");
        for (const std::string& line : notes) text += QStringLiteral("\n") + from_utf8(line);
        return text;
    });
}

}  // namespace caselift

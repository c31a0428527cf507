// «Материальный баланс…»: the material balance of one case, as
// caselift-report --balance makes it, from the window.
//
// The choices: the case (the window's case when it has one), the template
// (the shipped default until another file is chosen; «По умолчанию» goes
// back to it) and the workbook, proposed beside the case as the command line
// names it until the user chooses another. «Построить» checks them in that
// order — the template is read whole then, so a fault in it is said with its
// file and line before the simulator is reached — then runs the balance with
// the progress display (the step, «N из M») and lists in the success dialog
// what the simulator did not have and where the workbook went; a failure
// ends in the error dialog with its trace, and the dialog stays open.
//
// Object names: balance_dialog; case (case_label, case_button), template
// (template_label, template_button), template_default_button, workbook
// (workbook_label, workbook_button), run_button, close_button.
#pragma once

#include <optional>

#include <QString>

#include "base/export.h"
#include "gui/report_dialog.hpp"

class QPushButton;

namespace caselift {

class CASELIFT_GUI_API BalanceDialog final : public ReportDialog {
    Q_OBJECT

public:
    // `window_case` is the window's choice.
    BalanceDialog(QWidget* parent, Dialogs& dialogs, const std::optional<QString>& window_case);

public slots:
    // Back to the shipped template.
    void use_default_template();

protected slots:
    void run_requested() override;

private:
    PathField* case_;
    PathField* template_;
    QPushButton* default_template_;
    PathField* workbook_;
};

}  // namespace caselift

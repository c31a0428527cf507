// «Сравнить кейсы…»: the comparison of a base case with one or more changed
// cases, as caselift-report --compare makes it, from the window.
//
// The choices: the base case (the window's case when it has one), the
// changed cases in the order they are compared (added several at once,
// removed, moved up and down), the pressure unit (the window's), the
// tolerance in percent and the workbook, proposed beside the base case as
// the command line names it until the user chooses another. «Сравнить»
// checks them in that order, then reads the cases one at a time with the
// progress display («Кейс i из n — step: N из M»), writes the workbook and
// tells what differs in the success dialog; a failure ends in the error
// dialog with its trace, and the dialog stays open.
//
// Object names: base (base_label, base_button), changed_list, add_button,
// remove_button, up_button, down_button, unit_combo, tolerance_edit,
// workbook (workbook_label, workbook_button), run_button, close_button.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "base/export.h"
#include "gui/report_dialog.hpp"

class QComboBox;
class QListWidget;
class QPushButton;

namespace caselift {

class CASELIFT_GUI_API ComparisonDialog final : public ReportDialog {
    Q_OBJECT

public:
    // `window_case` and `window_unit` are the window's choices.
    ComparisonDialog(QWidget* parent, Dialogs& dialogs, const std::optional<QString>& window_case,
                     const QString& window_unit);

    // The changed cases as the dialogs returned them, in order.
    QStringList changed_cases() const;

public slots:
    void add_cases();
    void remove_case();
    void move_up();
    void move_down();

protected slots:
    void run_requested() override;

private:
    void move_current(int by);
    void update_buttons();

    PathField* base_;
    QListWidget* changed_;
    QPushButton* remove_;
    QPushButton* up_;
    QPushButton* down_;
    QComboBox* unit_;
    QLineEdit* tolerance_;
    PathField* workbook_;
};

}  // namespace caselift

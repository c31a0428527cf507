// The application's main window: the three choices a report needs (the case
// file, the pressure unit, the report path) and the button that makes the
// report.
//
// The window keeps the choices in its fields and never reads widget text
// back: the line edits only show what the dialogs returned, and the unit
// reaches `pressure_unit` only through the combo box's signal.
//
// Every widget a user acts on or reads carries an object name, so tests and
// tools find it without its Russian caption: file_group, file_caption,
// file_label, browse_button; pressure_group, pressure_caption,
// pressure_combo; report_group, report_caption, report_label, report_button;
// create_button; while a report runs, progress_display (progress_display.hpp).
// The menu bar holds reports_menu («Отчеты») with compare_action («Сравнить
// кейсы…», comparison_dialog.hpp) and balance_action («Материальный
// баланс…», balance_dialog.hpp).
//
// Paths are shown, and handed to the report, in the platform's own form
// (native_path.hpp); the fields keep them as the dialogs returned them.
#pragma once

#include <memory>
#include <optional>

#include <QMainWindow>
#include <QRect>
#include <QString>

#include "base/export.h"
#include "gui/dialogs.hpp"
#include "simulation/caselift.hpp"

class QAction;
class QComboBox;
class QLineEdit;

namespace caselift {

class CASELIFT_GUI_API HYSYSImporterGUI : public QMainWindow {
    Q_OBJECT

public:
    HYSYSImporterGUI();
    ~HYSYSImporterGUI() override;

    // Puts `dialogs` in place of Qt's own dialogs (the window's one seam; a
    // null pointer brings Qt's back).
    void set_dialogs(std::unique_ptr<Dialogs> dialogs);

    // The importer of the most recent report whose connection succeeded.
    std::unique_ptr<Caselift> hysys_importer;
    // The case path exactly as the open dialog returned it.
    std::optional<QString> selected_file;
    // The report path; once set it always ends in ".xlsx".
    std::optional<QString> selected_report_file;
    // One of the combo box's items; handed to the importer.
    QString pressure_unit;

    // Owned by the window's widget tree.
    QLineEdit* file_label = nullptr;
    QComboBox* pressure_combo = nullptr;
    QLineEdit* report_label = nullptr;
    QAction* compare_action = nullptr;
    QAction* balance_action = nullptr;

public slots:
    void browse_file();
    void browse_report_file();
    void on_pressure_changed(const QString& unit);
    void create_report();
    // «Сравнить кейсы…»: the comparison dialog, from the window's case and
    // unit; the window's choices stay as they were.
    void compare_cases();
    // «Материальный баланс…»: the balance dialog, from the window's case;
    // the window's choices stay as they were.
    void build_balance();

private:
    void initUI();
    // Where the progress display goes while a report runs.
    QRect progress_area() const;

    std::unique_ptr<Dialogs> dialogs_;
};

}  // namespace caselift

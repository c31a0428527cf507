/*
 * Collects a base case, an ordered list of changed cases, a pressure unit and a tolerance, and
 * writes a workbook comparing them. Each list entry carries two forms of its path: the native one
 * as visible text, and the one from the file dialog as item data, which changed_cases reads back.
 * The methods that edit the list finish with update_buttons, so the buttons match the current row
 * and the number of entries. run_requested checks the inputs one by one, puts them into a request
 * with the base first, and hands the work to the base class's run.
 */
#include "comparison_dialog.hpp"

#include <cstddef>
#include <string>
#include <string_view>

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/text.hpp"
#include "native_path.hpp"
#include "reports/comparison_run.hpp"
#include "simulation/labels.hpp"

namespace caselift {

namespace {

// The button is returned without a parent and gets one through the layout it is placed in.
QPushButton* list_button(const QString& text, const char* name) {
    auto* button = new QPushButton(text);
    button->setObjectName(QString::fromLatin1(name));
    // Enter runs the comparison wherever the focus is; Space presses the
    // focused button.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

ComparisonDialog::ComparisonDialog(QWidget* parent, Dialogs& dialogs, const std::optional<QString>& window_case,
                                   const QString& window_unit)
    : ReportDialog(parent, dialogs, QStringLiteral("Сравнение кейсов"), QStringLiteral("Сравнить")),
      base_(new PathField(QStringLiteral("base"), PathField::Kind::Open, QStringLiteral("Обзор..."),
                          QStringLiteral("Выбрать базовый кейс"), case_filter(), QStringLiteral("Путь к файлу .hsc"),
                          dialogs)),
      changed_(new QListWidget),
      remove_(list_button(QStringLiteral("Удалить"), "remove_button")),
      up_(list_button(QStringLiteral("Вверх"), "up_button")),
      down_(list_button(QStringLiteral("Вниз"), "down_button")),
      unit_(new QComboBox),
      tolerance_(new QLineEdit),
      workbook_(new PathField(QStringLiteral("workbook"), PathField::Kind::Save, QStringLiteral("Файл отчета..."),
                              QStringLiteral("Сохранить книгу сравнения"), workbook_filter(),
                              QStringLiteral("Путь к файлу .xlsx"), dialogs)) {
    setObjectName(QStringLiteral("comparison_dialog"));

    changed_->setObjectName(QStringLiteral("changed_list"));
    changed_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A local is enough here: unlike the other three buttons this one is never disabled, so
    // update_buttons does not need it.
    auto* add = list_button(QStringLiteral("Добавить..."), "add_button");
    connect(add, &QPushButton::clicked, this, &ComparisonDialog::add_cases);
    connect(remove_, &QPushButton::clicked, this, &ComparisonDialog::remove_case);
    connect(up_, &QPushButton::clicked, this, &ComparisonDialog::move_up);
    connect(down_, &QPushButton::clicked, this, &ComparisonDialog::move_down);
    // Covers selection by mouse or keyboard; changes made by the dialog's own methods call
    // update_buttons themselves.
    connect(changed_, &QListWidget::currentRowChanged, this, &ComparisonDialog::update_buttons);
    auto* list_buttons = new QVBoxLayout;
    for (QPushButton* button : {add, remove_, up_, down_}) list_buttons->addWidget(button);
    list_buttons->addStretch();
    auto* list_row = new QHBoxLayout;
    list_row->addWidget(changed_);
    list_row->addLayout(list_buttons);

    unit_->setObjectName(QStringLiteral("unit_combo"));
    for (const std::string_view unit : labels::kPressureUnits) unit_->addItem(from_utf8(unit));
    // Must come after the list is filled. A unit that is not in the list changes nothing, so the
    // first entry stays selected.
    unit_->setCurrentText(window_unit);
    unit_->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    tolerance_->setObjectName(QStringLiteral("tolerance_edit"));
    // The default goes in as text and is parsed again at each run, just like a value the user
    // types.
    tolerance_->setText(QString::number(reports::kDefaultTolerancePercent));
    tolerance_->setMaximumWidth(120);

    form()->addRow(QStringLiteral("Базовый кейс:"), base_);
    form()->addRow(QStringLiteral("Измененные кейсы:"), list_row);
    form()->addRow(QStringLiteral("Единицы давления:"), unit_);
    form()->addRow(QStringLiteral("Допуск, %:"), tolerance_);
    form()->addRow(QStringLiteral("Книга сравнения:"), workbook_);

    if (window_case && !window_case->isEmpty()) base_->set_path(*window_case);
    workbook_->follow(*base_, reports::proposed_comparison_workbook);
    // The list is still empty and its current row is -1, so this disables the remove and move
    // buttons from the start.
    update_buttons();
    // The first thing to do: choose the base, or with one, add a changed case.
    if (base_->path()) add->setFocus();
    else
        base_->button()->setFocus();
}

// Reads the stored path, not the visible text, and keeps the order of the list, which becomes the
// order of the comparison.
QStringList ComparisonDialog::changed_cases() const {
    QStringList cases;
    for (int i = 0; i < changed_->count(); ++i) cases.push_back(changed_->item(i)->data(Qt::UserRole).toString());
    return cases;
}

void ComparisonDialog::add_cases() {
    // The file dialog opens in the base case's folder; without a base it is given an empty start
    // folder.
    const QString start = base_->path() ? QFileInfo(*base_->path()).absolutePath() : QString();
    const QStringList chosen =
        dialogs().open_files(this, QStringLiteral("Добавить измененные кейсы"), start, case_filter());
    for (const QString& path : chosen) {
        // Constructing the item with the list as its parent appends it and makes the list its
        // owner.
        auto* item = new QListWidgetItem(native_path(path), changed_);
        item->setData(Qt::UserRole, path);
    }
    // The last case added becomes current, ready to be moved or removed. If nothing was chosen,
    // the current row stays where it was.
    if (!chosen.isEmpty()) changed_->setCurrentRow(changed_->count() - 1);
    update_buttons();
}

void ComparisonDialog::remove_case() {
    const int row = changed_->currentRow();
    if (row < 0) return;
    // takeItem gives up the list's ownership, so the item must be deleted here. Only the entry
    // goes; the case file is not touched.
    delete changed_->takeItem(row);
    // Needed because the buttons depend on the count as well as the row. Removing the first of two
    // cases leaves row 0 of 1, where both move buttons must be off.
    update_buttons();
}

void ComparisonDialog::move_up() { move_current(-1); }
void ComparisonDialog::move_down() { move_current(+1); }

void ComparisonDialog::move_current(int by) {
    const int row = changed_->currentRow();
    const int to = row + by;
    // The row has to be tested by itself: with nothing selected it is -1, and moving down would
    // give target 0, which looks valid.
    if (row < 0 || to < 0 || to >= changed_->count()) return;
    QListWidgetItem* item = changed_->takeItem(row);
    // The target needs no correction for the item taken out. Moving B down in A, B, C gives target
    // 2; without B the list is A, C, and inserting at 2 gives A, C, B.
    changed_->insertItem(to, item);
    // Taking the item out moved the current row elsewhere. Setting it back lets repeated presses
    // carry the same case further.
    changed_->setCurrentRow(to);
    update_buttons();
}

// Without a current row all three are off. In a list of three, row 0 can only move down, row 1
// both ways and row 2 only up.
void ComparisonDialog::update_buttons() {
    const int row = changed_->currentRow();
    remove_->setEnabled(row >= 0);
    up_->setEnabled(row > 0);
    down_->setEnabled(row >= 0 && row + 1 < changed_->count());
}

void ComparisonDialog::run_requested() {
    if (!base_->path()) {
        warn(QStringLiteral("Пожалуйста, выберите базовый кейс"));
        return;
    }
    if (changed_->count() == 0) {
        warn(QStringLiteral("Пожалуйста, добавьте хотя бы один измененный кейс"));
        return;
    }
    // The trimmed text is kept beside the parsed number, because the warning for a bad value
    // quotes it.
    const std::string tolerance_text = to_utf8(tolerance_->text().trimmed());
    const auto tolerance = reports::parse_tolerance_percent(tolerance_text);
    if (!tolerance) {
        warn(sentence(reports::bad_tolerance_text(tolerance_text)));
        return;
    }
    if (!workbook_->path()) {
        warn(QStringLiteral("Пожалуйста, укажите путь для сохранения книги сравнения"));
        return;
    }

    // The core gets the paths in the form the dialog shows, so its messages,
    // the summary and the workbook name them as the user knows them.
    reports::ComparisonRequest request;
    // The base must be the first entry: the list has no other mark to tell it from the changed
    // cases.
    request.cases.push_back(to_utf8(native_path(*base_->path())));
    for (const QString& path : changed_cases()) request.cases.push_back(to_utf8(native_path(path)));
    request.pressure_unit = to_utf8(unit_->currentText());
    request.workbook = path_from_utf8(to_utf8(native_path(*workbook_->path())));
    request.options.tolerance_percent = *tolerance;
    // Checks the complete list of cases together with the workbook path, before the run begins.
    if (const auto refusal = reports::comparison_refusal(request.cases, request.workbook)) {
        warn(sentence(*refusal));
        return;
    }

    run(QStringLiteral("Ошибка при сравнении кейсов:"), [&](BusyDisplay& display) {
        // Taken inside the callback, so the time is that of the run itself and not of the checks
        // before it.
        request.options.made_at = reports::comparison_time();
        reports::ComparisonHooks hooks;
        hooks.busy = [&display] { display.busy(); };
        hooks.idle = [&display] { display.idle(); };
        // Includes the base: with two changed cases the count is 3.
        const std::size_t count = request.cases.size();
        hooks.progress = [&display, count](std::size_t number, const ReportProgress& progress) {
            // Numbers above 0 belong to a case and are shown with the count, such as 2 out of 3.
            // Number 0 is progress tied to no single case and gets the plain text.
            display.show(progress, number > 0 ? case_progress_text(number, count, progress) : progress_text(progress));
        };
        const reports::ComparisonOutcome outcome = reports::run_comparison(request, hooks);
        QString text = QStringLiteral("Книга сравнения записана:\n") + native_path(*workbook_->path());
        // The summary gets the same tolerance as the run, so its lines agree with the workbook;
        // each becomes a line of the success text.
        for (const std::string& line : reports::comparison_summary(outcome, *tolerance))
            text += QStringLiteral("\n") + from_utf8(line);
        return text;
    });
}

}  // namespace caselift

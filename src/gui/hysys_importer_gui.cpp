#include "hysys_importer_gui.hpp"

#include <string>
#include <string_view>

#include <QAction>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "balance_dialog.hpp"
#include "base/error.hpp"
#include "comparison_dialog.hpp"
#include "native_path.hpp"
#include "progress_display.hpp"
#include "report_dialog.hpp"
#include "reports/report_run.hpp"
#include "simulation/labels.hpp"

namespace caselift {

namespace {

// A button takes Enter as well as Space when it has the focus. Outside a
// dialog Qt's push buttons answer only Space; an auto-default button also
// answers Enter (in a main window there is no default button for it to
// become).
QPushButton* keyboard_button(const QString& text) {
    auto* button = new QPushButton(text);
    button->setAutoDefault(true);
    return button;
}

}  // namespace

HYSYSImporterGUI::HYSYSImporterGUI()
    : QMainWindow(nullptr),
      hysys_importer(),
      selected_file(),
      selected_report_file(),
      pressure_unit(from_utf8(labels::kDefaultPressureUnit)),
      dialogs_(std::make_unique<QtDialogs>()) {
    initUI();
}

HYSYSImporterGUI::~HYSYSImporterGUI() = default;

void HYSYSImporterGUI::set_dialogs(std::unique_ptr<Dialogs> dialogs) {
    dialogs_ = dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>();
}

void HYSYSImporterGUI::initUI() {
    setWindowTitle(QStringLiteral("Caselift"));

    // The reports beside the stream data workbook. Alt and the underlined
    // letter open the menu and choose an item; the shortcuts work from
    // anywhere in the window.
    auto* reports_menu = menuBar()->addMenu(QStringLiteral("&Отчеты"));
    reports_menu->setObjectName(QStringLiteral("reports_menu"));
    compare_action = reports_menu->addAction(QStringLiteral("&Сравнить кейсы…"));
    compare_action->setObjectName(QStringLiteral("compare_action"));
    compare_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    connect(compare_action, &QAction::triggered, this, &HYSYSImporterGUI::compare_cases);
    balance_action = reports_menu->addAction(QStringLiteral("&Материальный баланс…"));
    balance_action->setObjectName(QStringLiteral("balance_action"));
    balance_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    connect(balance_action, &QAction::triggered, this, &HYSYSImporterGUI::build_balance);

    // The window is as high again as the menu bar, so that the area below it
    // keeps the size the window had without one.
    setGeometry(100, 100, 800, 400 + menuBar()->sizeHint().height());

    auto* central_widget = new QWidget;
    setCentralWidget(central_widget);
    auto* main_layout = new QVBoxLayout;

    // The simulator's name in this title mixes scripts on purpose: Latin H,
    // Cyrillic Ы and С, Latin Y and S.
    auto* file_group = new QGroupBox(QStringLiteral(u"Выбор файла H\u042B\u0421YS симуляции"), this);
    file_group->setObjectName(QStringLiteral("file_group"));
    auto* file_layout = new QHBoxLayout;
    auto* file_caption = new QLabel(QStringLiteral("Файл:"));
    file_caption->setObjectName(QStringLiteral("file_caption"));
    file_layout->addWidget(file_caption);
    file_label = new QLineEdit;
    file_label->setObjectName(QStringLiteral("file_label"));
    file_label->setPlaceholderText(QStringLiteral("Путь к файлу .hsc"));
    file_label->setReadOnly(true);
    file_layout->addWidget(file_label);
    auto* browse_button = keyboard_button(QStringLiteral("Обзор..."));
    browse_button->setObjectName(QStringLiteral("browse_button"));
    connect(browse_button, &QPushButton::clicked, this, &HYSYSImporterGUI::browse_file);
    file_layout->addWidget(browse_button);
    file_group->setLayout(file_layout);

    auto* pressure_group = new QGroupBox(QStringLiteral("Выбор единиц давления"), this);
    pressure_group->setObjectName(QStringLiteral("pressure_group"));
    auto* pressure_layout = new QHBoxLayout;
    auto* pressure_caption = new QLabel(QStringLiteral("Единицы давления:"));
    pressure_caption->setObjectName(QStringLiteral("pressure_caption"));
    pressure_layout->addWidget(pressure_caption);
    pressure_combo = new QComboBox;
    pressure_combo->setObjectName(QStringLiteral("pressure_combo"));
    for (const std::string_view unit : labels::kPressureUnits) pressure_combo->addItem(from_utf8(unit));
    pressure_combo->setMinimumWidth(200);
    // Connected only once the items are in, so filling the list runs no slot.
    connect(pressure_combo, &QComboBox::currentTextChanged, this, &HYSYSImporterGUI::on_pressure_changed);
    pressure_layout->addWidget(pressure_combo);
    pressure_layout->addStretch();
    pressure_group->setLayout(pressure_layout);

    auto* report_group = new QGroupBox(QStringLiteral("Выбор файла отчета"), this);
    report_group->setObjectName(QStringLiteral("report_group"));
    auto* report_layout = new QHBoxLayout;
    auto* report_caption = new QLabel(QStringLiteral("Файл отчета:"));
    report_caption->setObjectName(QStringLiteral("report_caption"));
    report_layout->addWidget(report_caption);
    report_label = new QLineEdit;
    report_label->setObjectName(QStringLiteral("report_label"));
    report_label->setPlaceholderText(QStringLiteral("Путь к файлу .xlsx"));
    // Read-only like the case path: the report is always written to the path
    // chosen in the save dialog, so the field must never show another one.
    report_label->setReadOnly(true);
    report_layout->addWidget(report_label);
    auto* report_button = keyboard_button(QStringLiteral("Файл отчета..."));
    report_button->setObjectName(QStringLiteral("report_button"));
    connect(report_button, &QPushButton::clicked, this, &HYSYSImporterGUI::browse_report_file);
    report_layout->addWidget(report_button);
    report_group->setLayout(report_layout);

    auto* create_button = keyboard_button(QStringLiteral("Создать отчет"));
    create_button->setObjectName(QStringLiteral("create_button"));
    create_button->setMinimumHeight(40);
    create_button->setFont(QFont(QStringLiteral("Arial"), 11, QFont::Bold));
    connect(create_button, &QPushButton::clicked, this, &HYSYSImporterGUI::create_report);

    main_layout->addWidget(file_group);
    main_layout->addWidget(pressure_group);
    main_layout->addWidget(report_group);
    main_layout->addStretch();
    main_layout->addWidget(create_button);
    central_widget->setLayout(main_layout);

    // The first thing to do is to choose a case; the read-only path field
    // before the button would otherwise take the focus.
    browse_button->setFocus();
}

QRect HYSYSImporterGUI::progress_area() const {
    // The free space between the report group and the create button, in the
    // central widget's coordinates, as wide as the groups.
    const QRect above = findChild<QWidget*>(QStringLiteral("report_group"))->geometry();
    const QRect below = findChild<QWidget*>(QStringLiteral("create_button"))->geometry();
    return QRect(QPoint(above.left(), above.bottom() + 1), QPoint(above.right(), below.top() - 1));
}

void HYSYSImporterGUI::browse_file() {
    const QString path =
        dialogs_->open_file(this, QStringLiteral("Выбрать файл HYSYS симуляции"), QString(), case_filter());
    if (path.isEmpty()) return;
    selected_file = path;
    file_label->setText(native_path(path));
}

void HYSYSImporterGUI::browse_report_file() {
    const QString path =
        dialogs_->save_file(this, QStringLiteral("Сохранить файл отчета"), QString(), workbook_filter());
    if (path.isEmpty()) return;
    selected_report_file = with_workbook_suffix(path);
    report_label->setText(native_path(*selected_report_file));
}

void HYSYSImporterGUI::on_pressure_changed(const QString& unit) { pressure_unit = unit; }

void HYSYSImporterGUI::create_report() {
    try {
        if (!selected_file || selected_file->isEmpty()) {
            dialogs_->warning(this, QStringLiteral("Внимание"), QStringLiteral("Пожалуйста, выберите файл .hsc"));
            return;
        }
        if (!selected_report_file || selected_report_file->isEmpty()) {
            dialogs_->warning(this, QStringLiteral("Внимание"),
                              QStringLiteral("Пожалуйста, укажите путь для сохранения отчета"));
            return;
        }

        // From the notice to the outcome the event loop stays blocked, as the
        // command is meant to: the wait cursor says so, and the progress
        // display tells how far the report is (progress_display.hpp).
        BusyDisplay display(this, centralWidget(), [this] { return progress_area(); });
        ReportHooks hooks;
        hooks.before_connect = [this] {
            dialogs_->information(this, QStringLiteral("Выполнение"),
                                  QStringLiteral("Подключение к HYSYS и сбор данных..."));
        };
        hooks.busy = [&display] { display.busy(); };
        hooks.progress = [&display](const ReportProgress& progress) { display.show(progress); };
        hooks.idle = [&display] { display.idle(); };
        // The core gets the paths in the form the window shows, so its
        // messages (and the simulator) name them as the user knows them.
        run_report(
            {to_utf8(native_path(*selected_file)), to_utf8(pressure_unit), to_utf8(native_path(*selected_report_file))},
            hysys_importer, hooks);

        dialogs_->information(this, QStringLiteral("Успехо"),
                              QStringLiteral("Отчет успешно создан:\n") + native_path(*selected_report_file));
    } catch (...) {
        dialogs_->critical(this, QStringLiteral("Ошибка"),
                           failure_text(QStringLiteral("Ошибка при создании отчета:"), current_error()));
    }
}

void HYSYSImporterGUI::compare_cases() {
    try {
        ComparisonDialog dialog(this, *dialogs_, selected_file, pressure_unit);
        dialogs_->show_modal(dialog);
    } catch (...) {
        dialogs_->critical(this, QStringLiteral("Ошибка"),
                           failure_text(QStringLiteral("Ошибка при сравнении кейсов:"), current_error()));
    }
}

void HYSYSImporterGUI::build_balance() {
    try {
        BalanceDialog dialog(this, *dialogs_, selected_file);
        dialogs_->show_modal(dialog);
    } catch (...) {
        dialogs_->critical(this, QStringLiteral("Ошибка"),
                           failure_text(QStringLiteral("Ошибка при построении баланса:"), current_error()));
    }
}

}  // namespace caselift

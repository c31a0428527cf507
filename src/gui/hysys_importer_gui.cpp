#include "hysys_importer_gui.hpp"

#include <string>
#include <string_view>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "base/error.hpp"
#include "native_path.hpp"
#include "progress_display.hpp"
#include "reports/report_run.hpp"
#include "simulation/labels.hpp"

namespace caselift {

namespace {

QString from_utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// Paths and texts cross into the importer as UTF-8, so Cyrillic paths survive.
std::string to_utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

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
    setGeometry(100, 100, 800, 400);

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
    const QString path = dialogs_->open_file(this, QStringLiteral("Выбрать файл HYSYS симуляции"), QString(),
                                             QStringLiteral("HYSYS Files (*.hsc);;All Files (*)"));
    if (path.isEmpty()) return;
    selected_file = path;
    file_label->setText(native_path(path));
}

void HYSYSImporterGUI::browse_report_file() {
    QString path = dialogs_->save_file(this, QStringLiteral("Сохранить файл отчета"), QString(),
                                       QStringLiteral("Excel Files (*.xlsx);;All Files (*)"));
    if (path.isEmpty()) return;
    if (!path.endsWith(QStringLiteral(".xlsx"), Qt::CaseSensitive)) path += QStringLiteral(".xlsx");
    selected_report_file = path;
    report_label->setText(native_path(path));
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
        // display tells how far the report is. Only paint events run, each
        // there and then through repaint(): one takes the closed notice's
        // picture off the window before the simulator is first called, the
        // others show the progress (a few times a second at most). repaint()
        // runs nothing else; processEvents() would also run whatever is queued
        // (posted slot calls, timers and, unless excluded, input such as
        // another click on this very button) inside this command. The display
        // and the cursor are gone once the case is closed, so no dialog opens
        // over them.
        std::unique_ptr<ProgressDisplay> progress_display;
        ReportHooks hooks;
        hooks.before_connect = [this] {
            dialogs_->information(this, QStringLiteral("Выполнение"),
                                  QStringLiteral("Подключение к HYSYS и сбор данных..."));
        };
        hooks.busy = [this, &progress_display] {
            progress_display = std::make_unique<ProgressDisplay>(centralWidget(), progress_area());
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            repaint();
        };
        hooks.progress = [&progress_display](const ReportProgress& progress) {
            if (progress_display) progress_display->show_progress(progress);
        };
        hooks.idle = [this, &progress_display] {
            progress_display.reset();
            repaint();
            QApplication::restoreOverrideCursor();
        };
        // The core gets the paths in the form the window shows, so its
        // messages (and the simulator) name them as the user knows them.
        run_report(
            {to_utf8(native_path(*selected_file)), to_utf8(pressure_unit), to_utf8(native_path(*selected_report_file))},
            hysys_importer, hooks);

        dialogs_->information(this, QStringLiteral("Успехо"),
                              QStringLiteral("Отчет успешно создан:\n") + native_path(*selected_report_file));
    } catch (...) {
        const Error failure = current_error();
        const QString error_message = QStringLiteral("Ошибка при создании отчета:\n\n") +
                                      QString::fromStdString(failure.message()) + QStringLiteral("\n\n") +
                                      QString::fromStdString(failure.trace());
        dialogs_->critical(this, QStringLiteral("Ошибка"), error_message);
    }
}

}  // namespace caselift

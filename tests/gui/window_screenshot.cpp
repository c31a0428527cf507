// Takes pictures for the user guide. Run under an X server (e.g. xvfb-run):
//   gui_window_screenshot <out.png> <case path> <report path> [unit]
//     the main window with a case file and a report path chosen, as it opens
//     (the focus on «Обзор...»);
//   gui_window_screenshot --error-dialog <out.png> <case path> <report path>
//     the error dialog of a report on that case and path, made through Qt's
//     own message boxes: the notice is answered with OK, the error dialog is
//     taken as it shows;
//   gui_window_screenshot --progress <out.png> <case path> <report path>
//     the window while the report runs, with the composition table part
//     written (a large case shows it best); every message box is answered
//     with OK;
//   gui_window_screenshot --comparison <dialog.png> <success.png> <case path>
//                         <changed case>...
//     «Сравнить кейсы…» from the window with that case: the dialog once the
//     changed cases are added, then the success dialog of its comparison;
//   gui_window_screenshot --balance <dialog.png> <success.png> <case path>
//     «Материальный баланс…» from the window with that case: the dialog as it
//     opens (the shipped template, the workbook beside the case), then the
//     success dialog of its balance.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include "gui/hysys_importer_gui.hpp"

namespace {

// Answers the two file dialogs with the given paths; the message boxes are
// Qt's own.
class ChosenPaths final : public caselift::Dialogs {
public:
    ChosenPaths(QString case_path, QString report_path, QStringList changed_cases = {})
        : case_path_(std::move(case_path)),
          report_path_(std::move(report_path)),
          changed_cases_(std::move(changed_cases)) {}
    QString open_file(QWidget*, const QString&, const QString&, const QString&) override { return case_path_; }
    QString save_file(QWidget*, const QString&, const QString&, const QString&) override { return report_path_; }
    QStringList open_files(QWidget*, const QString&, const QString&, const QString&) override { return changed_cases_; }
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        qt_.warning(parent, title, text);
    }
    void information(QWidget* parent, const QString& title, const QString& text) override {
        qt_.information(parent, title, text);
    }
    void critical(QWidget* parent, const QString& title, const QString& text) override {
        qt_.critical(parent, title, text);
    }
    void show_modal(QDialog& dialog) override { qt_.show_modal(dialog); }

private:
    QString case_path_;
    QString report_path_;
    QStringList changed_cases_;
    caselift::QtDialogs qt_;
};

// Takes the window once its progress display has shown the composition
// table part written. The report blocks the event loop, and each update of
// the display paints it there and then: when a paint begins, the screen holds
// what the one before it painted.
class ProgressShot final : public QObject {
public:
    ProgressShot(QWidget* window, const char* out) : window_(window), out_(out) {}
    bool taken() const { return taken_; }
    bool saved() const { return saved_; }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (taken_ || event->type() != QEvent::Paint || target->objectName() != "progress_display") return false;
        if (armed_) {
            taken_ = true;
            saved_ = window_->screen()->grabWindow(window_->winId()).save(QString::fromLocal8Bit(out_));
            return false;
        }
        auto* text = target->findChild<QLabel*>(QStringLiteral("progress_text"));
        auto* bar = target->findChild<QProgressBar*>(QStringLiteral("progress_bar"));
        const double share = bar != nullptr && bar->maximum() > 0 ? double(bar->value()) / bar->maximum() : 0;
        armed_ = text != nullptr && text->text().startsWith(QStringLiteral("Запись таблицы состава")) && share > 0.2 &&
                 share < 0.9;
        return false;
    }

private:
    QWidget* window_;
    const char* out_;
    bool armed_ = false;
    bool taken_ = false;
    bool saved_ = false;
};

// Lets what was just shown reach the screen and paint.
void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
}

bool save(const QPixmap& picture, const char* path) {
    if (picture.save(QString::fromLocal8Bit(path))) return true;
    std::fputs("could not save the picture\n", stderr);
    return false;
}

}  // namespace

// A report dialog of the window, `open`ed and readied by `prepare` (such as
// the comparison's changed cases added), then the success dialog of its run.
// The run blocks in the message box; a timer running inside the box's own
// event loop takes it and answers it.
int report_dialog_pictures(const char* dialog_name, const std::function<void(QWidget&)>& prepare,
                           const std::function<void()>& open, const char* dialog_out, const char* success_out) {
    int status = 1;
    bool dialog_taken = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            watcher.stop();
            settle();
            if (box->icon() == QMessageBox::Information)
                status = save(box->screen()->grabWindow(box->winId()), success_out) ? 0 : 1;
            else
                std::fprintf(stderr, "the report failed:\n%s\n", box->text().toLocal8Bit().constData());
            box->button(QMessageBox::Ok)->click();
            return;
        }
        if (dialog_taken || modal->objectName() != QLatin1String(dialog_name)) return;
        dialog_taken = true;
        prepare(*modal);
        settle();
        if (!save(modal->screen()->grabWindow(modal->winId()), dialog_out)) return;
        // Queued: this timer does not fire again while its own slot runs,
        // and the run blocks until its message box is answered.
        QMetaObject::invokeMethod(modal->findChild<QPushButton*>(QStringLiteral("run_button")), "click",
                                  Qt::QueuedConnection);
    });
    watcher.start(200);
    open();
    watcher.stop();
    return status;
}

int main(int argc, char** argv) {
    const bool comparison = argc > 1 && std::strcmp(argv[1], "--comparison") == 0;
    if (comparison || (argc > 1 && std::strcmp(argv[1], "--balance") == 0)) {
        if (argc < (comparison ? 6 : 5)) {
            std::fputs("usage: gui_window_screenshot --comparison <dialog.png> <success.png> <case path> "
                       "<changed case>...\n"
                       "       gui_window_screenshot --balance <dialog.png> <success.png> <case path>\n",
                       stderr);
            return 2;
        }
        QApplication app(argc, argv);
        QTranslator qt_texts;
        if (qt_texts.load(QStringLiteral("qtbase_ru"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
            QApplication::installTranslator(&qt_texts);
        QStringList changed;
        for (int i = 5; i < argc; ++i) changed.push_back(QString::fromLocal8Bit(argv[i]));
        caselift::HYSYSImporterGUI window;
        window.set_dialogs(std::make_unique<ChosenPaths>(QString::fromLocal8Bit(argv[4]), QString(), changed));
        window.browse_file();
        window.show();
        window.activateWindow();
        settle();
        if (comparison)
            return report_dialog_pictures(
                "comparison_dialog",
                [](QWidget& dialog) { dialog.findChild<QPushButton*>(QStringLiteral("add_button"))->click(); },
                [&] { window.compare_cases(); }, argv[2], argv[3]);
        return report_dialog_pictures(
            "balance_dialog", [](QWidget&) {}, [&] { window.build_balance(); }, argv[2], argv[3]);
    }
    const bool error_dialog = argc > 1 && std::strcmp(argv[1], "--error-dialog") == 0;
    const bool progress = argc > 1 && std::strcmp(argv[1], "--progress") == 0;
    const int first = error_dialog || progress ? 2 : 1;
    if (argc < first + 3) {
        std::fputs("usage: gui_window_screenshot [--error-dialog | --progress] <out.png> <case path> <report path> "
                   "[unit]\n",
                   stderr);
        return 2;
    }
    const char* out = argv[first];
    QApplication app(argc, argv);
    // Qt's own texts (the message box's button) in Russian, as the program
    // shows them.
    QTranslator qt_texts;
    if (qt_texts.load(QStringLiteral("qtbase_ru"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qt_texts);
    caselift::HYSYSImporterGUI window;
    window.set_dialogs(std::make_unique<ChosenPaths>(QString::fromLocal8Bit(argv[first + 1]),
                                                     QString::fromLocal8Bit(argv[first + 2])));
    window.browse_file();
    window.browse_report_file();
    if (argc > first + 3) window.pressure_combo->setCurrentText(QString::fromLocal8Bit(argv[first + 3]));
    window.show();
    window.activateWindow();
    settle();

    if (!error_dialog && !progress) return save(window.screen()->grabWindow(window.winId()), out) ? 0 : 1;

    if (progress) {
        ProgressShot shot(&window, out);
        QApplication::instance()->installEventFilter(&shot);
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && box->isVisible()) box->button(QMessageBox::Ok)->click();
        });
        answer.start(200);
        window.create_report();
        answer.stop();
        if (!shot.taken())
            std::fputs("the report ended before its composition table showed; take a larger case\n", stderr);
        else if (!shot.saved())
            std::fputs("could not save the picture\n", stderr);
        return shot.saved() ? 0 : 1;
    }

    // The report command blocks in each message box; a timer running inside
    // the box's own event loop answers the notice and takes the error dialog.
    int status = 1;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        if (box->icon() == QMessageBox::Critical) {
            watcher.stop();
            settle();
            status = save(box->screen()->grabWindow(box->winId()), out) ? 0 : 1;
        }
        box->button(QMessageBox::Ok)->click();
    });
    watcher.start(200);
    window.create_report();
    watcher.stop();
    return status;
}

// Takes a picture of the main window with a case file and a report path
// chosen, for the user guide. Run under an X server (e.g. xvfb-run):
//   gui_window_screenshot <out.png> <case path> <report path> [unit]
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include "gui/hysys_importer_gui.hpp"

namespace {

// Answers the two file dialogs with the given paths.
class ChosenPaths final : public caselift::Dialogs {
public:
    ChosenPaths(QString case_path, QString report_path)
        : case_path_(std::move(case_path)), report_path_(std::move(report_path)) {}
    QString open_file(QWidget*, const QString&, const QString&, const QString&) override { return case_path_; }
    QString save_file(QWidget*, const QString&, const QString&, const QString&) override { return report_path_; }
    void warning(QWidget*, const QString&, const QString&) override {}
    void information(QWidget*, const QString&, const QString&) override {}
    void critical(QWidget*, const QString&, const QString&) override {}

private:
    QString case_path_;
    QString report_path_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: gui_window_screenshot <out.png> <case path> <report path> [unit]\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    caselift::HYSYSImporterGUI window;
    window.set_dialogs(std::make_unique<ChosenPaths>(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])));
    window.browse_file();
    window.browse_report_file();
    if (argc > 4) window.pressure_combo->setCurrentText(QString::fromLocal8Bit(argv[4]));
    window.show();
    // Let the window reach the screen and paint.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    const QPixmap picture = window.screen()->grabWindow(window.winId());
    if (!picture.save(QString::fromLocal8Bit(argv[1]))) {
        std::fputs("could not save the picture\n", stderr);
        return 1;
    }
    return 0;
}

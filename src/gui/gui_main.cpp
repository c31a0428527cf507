// The application's start: the Qt application, the main window and the event
// loop. The process ends here with the loop's result, so a launcher that
// called in never continues after the window has been closed.
#include "gui/gui_main.h"

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "base/os_error.hpp"
#include "hysys_importer_gui.hpp"
#include "widget_map.hpp"

extern "C" CASELIFT_GUI_API void caselift_gui_main(int argc, char** argv) {
    // Here rather than in each program that opens the window (caselift and
    // the launcher): a report saved under a file size limit ends in the
    // usual error dialog.
    caselift::ignore_file_size_signal();
    int status = 0;
    {
        // A 4K screen would otherwise show a tiny window; these must be set
        // before the application object exists.
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

        // QApplication keeps a reference to its argc for its whole life.
        int app_argc = argc;
        QApplication app(app_argc, argv);

        // Qt's own texts (file dialog buttons and captions, message box
        // buttons) in Russian, where Qt's translations are installed.
        QTranslator qt_texts;
        if (qt_texts.load(QStringLiteral("qtbase_ru"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
            QApplication::installTranslator(&qt_texts);

        // Where the widgets are, for a test that works the window from
        // outside (widget_map.hpp).
        std::unique_ptr<caselift::WidgetMap> map;
        if (const QString file = qEnvironmentVariable("CASELIFT_WIDGET_MAP"); !file.isEmpty())
            map = std::make_unique<caselift::WidgetMap>(file);

        caselift::HYSYSImporterGUI window;
        window.show();
        status = QApplication::exec();
        // The window, the translator and the application object go here, in
        // that order, before the process ends.
    }
    std::exit(status);
}

// The widget map (gui/widget_map.hpp): where the window's named widgets are on
// the screen, as a test that works the real window from outside reads it.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QMenuBar>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QTest>

#include "gui/hysys_importer_gui.hpp"
#include "gui/widget_map.hpp"
#include "xlsx_reader.hpp"

namespace caselift {
namespace {

// Each line of the map: name → rectangle; a second line of one name fails.
std::map<std::string, QRect> read_map(const std::filesystem::path& file) {
    std::map<std::string, QRect> places;
    // The file's text is taken in one go, so the result is a snapshot; the test calls this again
    // after each change on the screen.
    std::istringstream lines(testing::contents(file));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        // The name runs up to the tab, so it may hold spaces or slashes; the four numbers follow,
        // split by whitespace. "a b\t10 20 80 24" gives "a b" → QRect(10, 20, 80, 24).
        std::string name;
        int x = 0, y = 0, width = 0, height = 0;
        EXPECT_TRUE(std::getline(fields, name, '\t') && fields >> x >> y >> width >> height) << line;
        EXPECT_FALSE(name.empty()) << line;
        // On a repeated name emplace keeps the first rectangle and returns false.
        EXPECT_TRUE(places.emplace(name, QRect(x, y, width, height)).second) << "twice: " << name;
    }
    return places;
}

QRect on_screen(const QWidget& widget) { return {widget.mapToGlobal(QPoint(0, 0)), widget.size()}; }

TEST(WidgetMap, NamesEveryShownWidgetWhereItIsAndAnOpenListsItemsWhileItIsOpen) {
    testing::TempDir temp;
    const std::filesystem::path file = temp / "виджеты.txt";
    // Declared before the window, so it exists before any widget is shown and is destroyed after
    // the window.
    WidgetMap map(QString::fromStdU16String(file.u16string()));
    HYSYSImporterGUI window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Waiting this way keeps the event loop running, which a plain sleep would not.
    QTest::qWait(50);

    auto places = read_map(file);
    for (const char* name : {"browse_button", "report_button", "create_button", "file_label", "pressure_combo"}) {
        const auto* widget = window.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(widget, nullptr) << name;
        // Checked before the lookup below, since operator[] would insert an empty rectangle for an
        // absent name.
        ASSERT_EQ(places.count(name), 1u) << name;
        EXPECT_EQ(places[name], on_screen(*widget)) << name;
    }
    // The menu of the menu bar, named as its menu, inside the bar.
    ASSERT_EQ(places.count("reports_menu"), 1u);
    EXPECT_TRUE(on_screen(*window.menuBar()).contains(places["reports_menu"]));
    EXPECT_EQ(places.count("pressure_combo/bar"), 0u) << "the list is closed";

    auto* combo = window.findChild<QComboBox*>(QStringLiteral("pressure_combo"));
    combo->showPopup();
    QTest::qWait(50);
    places = read_map(file);
    // The rows are drawn in the view's viewport, so that is the area that must hold their
    // rectangles.
    const QWidget* list = combo->view()->viewport();
    for (int row = 0; row < combo->count(); ++row) {
        // An item's text goes in unescaped: "kg/cm2_g" becomes "pressure_combo/kg/cm2_g".
        const std::string name = "pressure_combo/" + combo->itemText(row).toStdString();
        ASSERT_EQ(places.count(name), 1u) << name;
        EXPECT_TRUE(on_screen(*list).contains(places[name])) << name;
        EXPECT_FALSE(places[name].isEmpty()) << name;
    }

    combo->hidePopup();
    QTest::qWait(50);
    places = read_map(file);
    EXPECT_EQ(places.count("pressure_combo/kg/cm2_g"), 0u) << "the list is closed again";
    // Shows that the item is absent from a map that still has its other entries, not from an empty
    // file.
    EXPECT_EQ(places.count("browse_button"), 1u);
}

}  // namespace
}  // namespace caselift

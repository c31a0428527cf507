// The main window: its widget tree, texts and properties, and the rules by
// which the three choices reach the window's fields.
#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "gui/hysys_importer_gui.hpp"
#include "gui/native_path.hpp"
#include "recording_dialogs.hpp"

namespace caselift {
namespace {

using testing::as_shown;
using testing::DialogCall;
using testing::DialogScript;
using testing::RecordingDialogs;

// Drives a real window through its widgets and slots, while scripted dialogs answer in place of
// Qt's. Each test gets a fresh window and its own script: it queues answers in the script, clicks
// a button or calls a slot, then compares the window's fields and texts with what was queued. The
// dialogs log each call in that script, so a test can also check which dialog opened and with what
// arguments. Answers must be set before the click that uses them.
class WindowTest : public ::testing::Test {
protected:
    // The window takes ownership of the dialogs, so the test keeps its own hold on the shared
    // script to queue answers and read the calls.
    WindowTest() { window.set_dialogs(std::make_unique<RecordingDialogs>(script)); }

    // The window's widget of that object name; a failed test when there is none.
    template <typename Widget>
    Widget* named(const char* name) const {
        // findChild searches the whole tree and matches type as well as name, so a widget with the
        // right name but another type also gives null. The helper throws because gtest's ASSERT
        // macros work only in functions that return void; gtest reports the exception as a failure
        // of the test.
        auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
        if (widget == nullptr) throw std::logic_error(std::string("the window has no widget ") + name);
        return widget;
    }
    QGroupBox* group(const char* name) const { return named<QGroupBox>(name); }
    QPushButton* button(const char* name) const { return named<QPushButton>(name); }
    // The widget at `index` of the central widget's layout, or of a group's.
    QWidget* main_item(int index) const { return window.centralWidget()->layout()->itemAt(index)->widget(); }
    // A stretch gives a null widget here, but an index past the end makes itemAt itself return
    // null and the call crash. Tests therefore assert the layout's count before they use this.
    QWidget* group_item(const char* group_name, int index) const {
        return group(group_name)->layout()->itemAt(index)->widget();
    }

    // Declared before the window, so it is built first and destroyed last.
    std::shared_ptr<DialogScript> script = std::make_shared<DialogScript>();
    HYSYSImporterGUI window;
};

TEST_F(WindowTest, StartsWithNothingChosenAndKilopascal) {
    EXPECT_EQ(window.hysys_importer, nullptr);
    EXPECT_FALSE(window.selected_file.has_value());
    EXPECT_FALSE(window.selected_report_file.has_value());
    // The field and the list hold the unit separately, so both are checked: they must agree before
    // any choice has been made.
    EXPECT_EQ(window.pressure_unit, "kPa");
    EXPECT_EQ(window.pressure_combo->currentText(), "kPa");
    EXPECT_TRUE(window.file_label->text().isEmpty());
    EXPECT_TRUE(window.report_label->text().isEmpty());
}

TEST_F(WindowTest, TitleAndGeometry) {
    EXPECT_EQ(window.windowTitle(), "Caselift");
    // Higher by the menu bar, so that the area below it keeps 800 × 400.
    const int menu_height = window.menuBar()->sizeHint().height();
    // With a height of 0 the next check would also pass for a window that adds nothing for its
    // menu bar.
    EXPECT_GT(menu_height, 0);
    // With a menu bar of 22 pixels, for example, the expected height is 422. geometry() leaves out
    // the frame that the window system draws.
    EXPECT_EQ(window.geometry(), QRect(100, 100, 800, 400 + menu_height));
}

TEST_F(WindowTest, MainLayoutHoldsThreeGroupsAStretchAndTheCreateButton) {
    // The cast gives null for any layout that is not vertical, and the assertion then stops the
    // test before the pointer is used.
    auto* layout = qobject_cast<QVBoxLayout*>(window.centralWidget()->layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 5);
    struct Group {
        const char* name;
        QString title;
    };
    // A hex escape takes in every hex digit that follows it. The Y after \xA1 is not one, so the
    // escape ends there; a letter from A to F in its place would be swallowed.
    const std::array<Group, 3> groups = {{
        // Latin H, Cyrillic Ы (U+042B) and С (U+0421), Latin Y and S.
        {"file_group", QString::fromUtf8("Выбор файла H\xD0\xAB\xD0\xA1YS симуляции")},
        {"pressure_group", "Выбор единиц давления"},
        {"report_group", "Выбор файла отчета"},
    }};
    for (int i = 0; i < 3; ++i) {
        const Group& g = groups[static_cast<std::size_t>(i)];
        // Compares pointers, so the very widget must stand at this position, not merely one with
        // the same title.
        EXPECT_EQ(main_item(i), group(g.name)) << i;
        EXPECT_EQ(group(g.name)->title(), g.title);
        EXPECT_NE(qobject_cast<QHBoxLayout*>(group(g.name)->layout()), nullptr) << i;
    }
    // A stretch is a spacer item without a widget, so it is checked through the layout and not
    // with main_item.
    EXPECT_NE(layout->itemAt(3)->spacerItem(), nullptr);
    EXPECT_EQ(main_item(4), button("create_button"));
}

TEST_F(WindowTest, CaseGroupTitleMixesLatinAndCyrillicLetters) {
    // The first two words and their spaces take 5 + 1 + 5 + 1 = 12 characters, so the name starts
    // at index 12.
    const QString name = group("file_group")->title().mid(12, 5);
    const std::array<char16_t, 5> expected = {u'H', u'\u042B', u'\u0421', u'Y', u'S'};
    ASSERT_EQ(name.size(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(name.at(i).unicode(), expected[static_cast<std::size_t>(i)]) << i;
    // The whole title again, as UTF-8 bytes: U+042B is D0 AB and U+0421 is D0 A1. Written this
    // way, a lookalike letter cannot slip into the expected text unseen.
    EXPECT_EQ(
        group("file_group")->title().toUtf8(),
        QByteArray("\xD0\x92\xD1\x8B\xD0\xB1\xD0\xBE\xD1\x80 \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\xD0\xB0 "
                   "H\xD0\xAB\xD0\xA1YS \xD1\x81\xD0\xB8\xD0\xBC\xD1\x83\xD0\xBB\xD1\x8F\xD1\x86\xD0\xB8\xD0\xB8"));
}

TEST_F(WindowTest, PathGroupsHoldCaptionReadOnlyFieldAndButton) {
    struct Row {
        const char* group;
        const char* caption_name;
        QString caption;
        QLineEdit* field;
        QString placeholder;
        const char* button_name;
        QString button;
    };
    // The rows take the window's own field pointers, so the check of position 1 also proves that
    // each pointer leads to the field shown in that group.
    const std::array<Row, 2> rows = {{
        {"file_group", "file_caption", "Файл:", window.file_label, "Путь к файлу .hsc", "browse_button", "Обзор..."},
        {"report_group", "report_caption", "Файл отчета:", window.report_label, "Путь к файлу .xlsx", "report_button",
         "Файл отчета..."},
    }};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption.toStdString());
        ASSERT_EQ(group(row.group)->layout()->count(), 3);
        EXPECT_EQ(group_item(row.group, 0), named<QLabel>(row.caption_name));
        EXPECT_EQ(named<QLabel>(row.caption_name)->text(), row.caption);
        EXPECT_EQ(group_item(row.group, 1), row.field);
        EXPECT_EQ(row.field->placeholderText(), row.placeholder);
        EXPECT_TRUE(row.field->isReadOnly());
        EXPECT_EQ(group_item(row.group, 2), button(row.button_name));
        // Three full stops, not an ellipsis character.
        EXPECT_EQ(button(row.button_name)->text(), row.button);
    }
}

TEST_F(WindowTest, TypingIntoTheReportFieldChangesNothing) {
    script->save_answers = {"/отчеты/апрель.xlsx"};
    window.browse_report_file();
    // The keys go straight to the field, which ignores them because it is read-only. A path was
    // chosen first so that there is a text which typing could have altered.
    QTest::keyClicks(window.report_label, "/other/file.xlsx");
    EXPECT_EQ(window.report_label->text(), as_shown("/отчеты/апрель.xlsx"));
    EXPECT_EQ(window.selected_report_file, QString("/отчеты/апрель.xlsx"));
}

TEST_F(WindowTest, PressureGroupOffersTheFourUnitsAtTheLeft) {
    auto* layout = group("pressure_group")->layout();
    ASSERT_EQ(layout->count(), 3);
    EXPECT_EQ(group_item("pressure_group", 0), named<QLabel>("pressure_caption"));
    EXPECT_EQ(named<QLabel>("pressure_caption")->text(), "Единицы давления:");
    EXPECT_EQ(group_item("pressure_group", 1), window.pressure_combo);
    EXPECT_EQ(named<QComboBox>("pressure_combo"), window.pressure_combo);
    // The stretch takes up the spare width, which keeps the caption and the list at the left.
    EXPECT_NE(layout->itemAt(2)->spacerItem(), nullptr);

    const QComboBox& combo = *window.pressure_combo;
    EXPECT_FALSE(combo.isEditable());
    EXPECT_EQ(combo.minimumWidth(), 200);
    const QStringList units = {"kPa", "bar", "kg/cm2", "kg/cm2_g"};
    ASSERT_EQ(combo.count(), units.size());
    for (int i = 0; i < units.size(); ++i) EXPECT_EQ(combo.itemText(i), units[i]);
}

TEST_F(WindowTest, CreateButtonIsTallAndBold) {
    const QPushButton* create = button("create_button");
    EXPECT_EQ(create->text(), "Создать отчет");
    EXPECT_EQ(create->minimumHeight(), 40);
    // family() returns the family that was asked for, not the font the system found for it, so
    // this holds on machines without Arial too.
    EXPECT_EQ(create->font().family(), "Arial");
    EXPECT_EQ(create->font().pointSize(), 11);
    EXPECT_EQ(create->font().weight(), QFont::Bold);
}

TEST_F(WindowTest, EveryChoiceOfUnitReachesTheField) {
    // Index 0 is current at the start, and choosing the current index again signals no change.
    // Starting at 1 and ending at 0 makes each of the four steps a real change.
    for (int i : {1, 3, 2, 0}) {
        window.pressure_combo->setCurrentIndex(i);
        EXPECT_EQ(window.pressure_unit, window.pressure_combo->itemText(i));
    }
    // The loop ended on kPa, so the unit has to move away to bar before choosing kPa by its text
    // tests anything.
    window.pressure_combo->setCurrentText("bar");
    window.pressure_combo->setCurrentText("kPa");
    EXPECT_EQ(window.pressure_unit, "kPa");
}

TEST_F(WindowTest, BrowseButtonTakesTheCasePathUnchanged) {
    // Any name is taken: the window does not look at the extension.
    script->open_answers = {"C:/Кейсы/установка.hsc", "/data/plant.txt"};
    button("browse_button")->click();
    // The field keeps the path exactly as the dialog gave it; only the label's text is compared
    // through as_shown.
    EXPECT_EQ(window.selected_file, QString("C:/Кейсы/установка.hsc"));
    EXPECT_EQ(window.file_label->text(), as_shown("C:/Кейсы/установка.hsc"));
    button("browse_button")->click();
    EXPECT_EQ(window.selected_file, QString("/data/plant.txt"));
    EXPECT_EQ(window.file_label->text(), as_shown("/data/plant.txt"));

    const auto opens = script->of_kind(DialogCall::Kind::Open);
    ASSERT_EQ(opens.size(), 2U);
    EXPECT_EQ(opens[0].parent, &window);
    EXPECT_EQ(opens[0].title, "Выбрать файл HYSYS симуляции");
    EXPECT_TRUE(opens[0].dir.isEmpty());
    EXPECT_EQ(opens[0].text, "HYSYS Files (*.hsc);;All Files (*)");
    // Two calls in all, so no other dialog, such as a warning about the .txt name, came up in
    // between.
    EXPECT_EQ(script->calls.size(), 2U);
}

TEST_F(WindowTest, ReportPathAlwaysEndsInXlsx) {
    struct Case {
        QString chosen;
        QString kept;
    };
    // The ending is added, never swapped, and letter case counts: april.xls becomes april.xls.xlsx
    // and april.XLSX becomes april.XLSX.xlsx. Only a path that already ends in .xlsx stays as it
    // is.
    const std::array<Case, 5> cases = {{
        {"/reports/april", "/reports/april.xlsx"},
        {"/reports/april.xls", "/reports/april.xls.xlsx"},
        {"/reports/april.XLSX", "/reports/april.XLSX.xlsx"},
        {"/reports/april.xlsx", "/reports/april.xlsx"},
        {"/отчеты/апрель", "/отчеты/апрель.xlsx"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        script->save_answers = {c.chosen};
        button("report_button")->click();
        EXPECT_EQ(window.selected_report_file, c.kept);
        EXPECT_EQ(window.report_label->text(), as_shown(c.kept));
    }
    const auto saves = script->of_kind(DialogCall::Kind::Save);
    ASSERT_FALSE(saves.empty());
    EXPECT_EQ(saves[0].parent, &window);
    EXPECT_EQ(saves[0].title, "Сохранить файл отчета");
    // The first call is the one examined, made before any report had been chosen.
    EXPECT_TRUE(saves[0].dir.isEmpty());
    EXPECT_EQ(saves[0].text, "Excel Files (*.xlsx);;All Files (*)");
}

// Enter (either key) and Space press whichever button has the focus; the
// dialog each button opens shows that its slot ran.
TEST_F(WindowTest, EnterAndSpacePressAFocusedButton) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Button {
        QPushButton* button;
        DialogCall::Kind opens;
    };
    const std::array<Button, 3> buttons = {{
        {button("browse_button"), DialogCall::Kind::Open},
        {button("report_button"), DialogCall::Kind::Save},
        {button("create_button"), DialogCall::Kind::Warning},  // nothing chosen yet
    }};
    for (const Button& b : buttons) {
        // Space presses any push button, but Qt lets Enter press only a default or auto-default
        // one, and outside a dialog auto-default starts switched off. Enter therefore works here
        // only if the window provides for it.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            SCOPED_TRACE(b.button->text().toStdString() + ", key " + std::to_string(key));
            script->calls.clear();
            // Empty answers leave both paths unchosen, so the create button still has something to
            // warn about in each of its three rounds.
            script->open_answers = {""};
            script->save_answers = {""};
            b.button->setFocus();
            QTest::keyClick(b.button, key);
            // Exactly one call: the press and release of a key must not run the slot twice.
            ASSERT_EQ(script->calls.size(), 1U);
            EXPECT_EQ(script->calls[0].kind, b.opens);
        }
    }
    // Enter anywhere else presses nothing: no button is the window's default.
    script->calls.clear();
    QTest::keyClick(window.pressure_combo, Qt::Key_Return);
    QTest::keyClick(window.file_label, Qt::Key_Return);
    EXPECT_TRUE(script->calls.empty());
}

TEST_F(WindowTest, StartsWithTheFocusOnBrowse) {
    // Before the window is shown, this is the child that will receive the focus once the window
    // becomes active.
    EXPECT_EQ(window.focusWidget(), button("browse_button"));
    window.show();
    // QApplication::focusWidget() is null until a window of the application is active, so being
    // exposed is not enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), button("browse_button"));
}

TEST_F(WindowTest, CancelledDialogsChangeNothing) {
    script->open_answers = {"", "/cases/a.hsc", ""};
    script->save_answers = {"", "/reports/a.xlsx", ""};

    window.browse_file();
    window.browse_report_file();
    EXPECT_FALSE(window.selected_file.has_value());
    // An empty answer must be dropped before the .xlsx ending is added, or a cancelled dialog
    // would leave ".xlsx" as the report path.
    EXPECT_FALSE(window.selected_report_file.has_value());
    EXPECT_TRUE(window.file_label->text().isEmpty());
    EXPECT_TRUE(window.report_label->text().isEmpty());

    window.browse_file();
    window.browse_report_file();
    window.browse_file();
    window.browse_report_file();
    // The last answer of each kind was empty again, and the paths chosen before it stay.
    EXPECT_EQ(window.selected_file, QString("/cases/a.hsc"));
    EXPECT_EQ(window.file_label->text(), as_shown("/cases/a.hsc"));
    EXPECT_EQ(window.selected_report_file, QString("/reports/a.xlsx"));
    EXPECT_EQ(window.report_label->text(), as_shown("/reports/a.xlsx"));
}

// Qt's dialogs give forward slashes; Windows shows backslashes, and other
// systems keep the path as it is, a backslash in a file name included.
TEST(NativePath, BackslashesOnWindowsOnlyThere) {
    struct Case {
        QString path;
        QString on_windows;
        QString elsewhere;
    };
    // The third path mixes both separators: on Windows only its forward slash changes, elsewhere
    // nothing does. In the fourth, a\b.hsc is a single file name outside Windows, so its backslash
    // must survive there.
    const std::array<Case, 5> cases = {{
        {"C:/Расчёты по потокам/gas_plant.hsc", "C:\\Расчёты по потокам\\gas_plant.hsc",
         "C:/Расчёты по потокам/gas_plant.hsc"},
        {"//сервер/общая/УКПГ-2 потоки.xlsx", "\\\\сервер\\общая\\УКПГ-2 потоки.xlsx",
         "//сервер/общая/УКПГ-2 потоки.xlsx"},
        {"C:\\Отчеты/апрель.xlsx", "C:\\Отчеты\\апрель.xlsx", "C:\\Отчеты/апрель.xlsx"},
        {"/home/инженер/a\\b.hsc", "\\home\\инженер\\a\\b.hsc", "/home/инженер/a\\b.hsc"},
        {"active", "active", "active"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
#ifdef _WIN32
        // A build checks only its own platform's column, so a mistake in the other one shows up
        // only when the tests run there.
        EXPECT_EQ(native_path(c.path), c.on_windows);
#else
        EXPECT_EQ(native_path(c.path), c.elsewhere);
#endif
    }
}

}  // namespace
}  // namespace caselift

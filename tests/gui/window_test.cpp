// The main window: its widget tree, texts and properties, and the rules by
// which the three choices reach the window's fields.
#include <array>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui/hysys_importer_gui.hpp"
#include "recording_dialogs.hpp"

namespace caselift {
namespace {

using testing::DialogCall;
using testing::DialogScript;
using testing::RecordingDialogs;

class WindowTest : public ::testing::Test {
protected:
    WindowTest() { window.set_dialogs(std::make_unique<RecordingDialogs>(script)); }

    // The widget at `index` of the central widget's layout.
    QWidget* main_item(int index) const { return window.centralWidget()->layout()->itemAt(index)->widget(); }
    QGroupBox* group(int index) const { return qobject_cast<QGroupBox*>(main_item(index)); }
    QWidget* group_item(int group_index, int index) const {
        return group(group_index)->layout()->itemAt(index)->widget();
    }
    QPushButton* group_button(int group_index) const {
        return qobject_cast<QPushButton*>(group_item(group_index, 2));
    }

    std::shared_ptr<DialogScript> script = std::make_shared<DialogScript>();
    HYSYSImporterGUI window;
};

TEST_F(WindowTest, StartsWithNothingChosenAndKilopascal) {
    EXPECT_EQ(window.hysys_importer, nullptr);
    EXPECT_FALSE(window.selected_file.has_value());
    EXPECT_FALSE(window.selected_report_file.has_value());
    EXPECT_EQ(window.pressure_unit, "kPa");
    EXPECT_EQ(window.pressure_combo->currentText(), "kPa");
    EXPECT_TRUE(window.file_label->text().isEmpty());
    EXPECT_TRUE(window.report_label->text().isEmpty());
}

TEST_F(WindowTest, TitleAndGeometry) {
    EXPECT_EQ(window.windowTitle(), "Caselift");
    EXPECT_EQ(window.geometry(), QRect(100, 100, 800, 400));
}

TEST_F(WindowTest, MainLayoutHoldsThreeGroupsAStretchAndTheCreateButton) {
    auto* layout = qobject_cast<QVBoxLayout*>(window.centralWidget()->layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 5);
    const std::array<QString, 3> titles = {
        // Latin H, Cyrillic Ы (U+042B) and С (U+0421), Latin Y and S.
        QString::fromUtf8("Выбор файла H\xD0\xAB\xD0\xA1YS симуляции"),
        "Выбор единиц давления",
        "Выбор файла отчета",
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(group(i), nullptr) << i;
        EXPECT_EQ(group(i)->title(), titles[static_cast<std::size_t>(i)]);
        EXPECT_NE(qobject_cast<QHBoxLayout*>(group(i)->layout()), nullptr) << i;
    }
    EXPECT_NE(layout->itemAt(3)->spacerItem(), nullptr);
    EXPECT_NE(qobject_cast<QPushButton*>(main_item(4)), nullptr);
}

TEST_F(WindowTest, CaseGroupTitleMixesLatinAndCyrillicLetters) {
    const QString name = group(0)->title().mid(12, 5);
    const std::array<char16_t, 5> expected = {u'H', u'\u042B', u'\u0421', u'Y', u'S'};
    ASSERT_EQ(name.size(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(name.at(i).unicode(), expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(group(0)->title().toUtf8(),
              QByteArray("\xD0\x92\xD1\x8B\xD0\xB1\xD0\xBE\xD1\x80 \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\xD0\xB0 "
                         "H\xD0\xAB\xD0\xA1YS \xD1\x81\xD0\xB8\xD0\xBC\xD1\x83\xD0\xBB\xD1\x8F\xD1\x86\xD0\xB8\xD0\xB8"));
}

TEST_F(WindowTest, PathGroupsHoldCaptionReadOnlyFieldAndButton) {
    struct Row {
        int group;
        QString caption;
        QLineEdit* field;
        QString placeholder;
        QString button;
    };
    const std::array<Row, 2> rows = {{
        {0, "Файл:", window.file_label, "Путь к файлу .hsc", "Обзор..."},
        {2, "Файл отчета:", window.report_label, "Путь к файлу .xlsx", "Файл отчета..."},
    }};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption.toStdString());
        ASSERT_EQ(group(row.group)->layout()->count(), 3);
        auto* caption = qobject_cast<QLabel*>(group_item(row.group, 0));
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), row.caption);
        EXPECT_EQ(group_item(row.group, 1), row.field);
        EXPECT_EQ(row.field->placeholderText(), row.placeholder);
        EXPECT_TRUE(row.field->isReadOnly());
        ASSERT_NE(group_button(row.group), nullptr);
        // Three full stops, not an ellipsis character.
        EXPECT_EQ(group_button(row.group)->text(), row.button);
    }
}

TEST_F(WindowTest, TypingIntoTheReportFieldChangesNothing) {
    script->save_answers = {"/отчеты/апрель.xlsx"};
    window.browse_report_file();
    QTest::keyClicks(window.report_label, "/other/file.xlsx");
    EXPECT_EQ(window.report_label->text(), "/отчеты/апрель.xlsx");
    EXPECT_EQ(window.selected_report_file, QString("/отчеты/апрель.xlsx"));
}

TEST_F(WindowTest, PressureGroupOffersTheFourUnitsAtTheLeft) {
    auto* layout = group(1)->layout();
    ASSERT_EQ(layout->count(), 3);
    auto* caption = qobject_cast<QLabel*>(group_item(1, 0));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "Единицы давления:");
    EXPECT_EQ(group_item(1, 1), window.pressure_combo);
    EXPECT_NE(layout->itemAt(2)->spacerItem(), nullptr);

    const QComboBox& combo = *window.pressure_combo;
    EXPECT_FALSE(combo.isEditable());
    EXPECT_EQ(combo.minimumWidth(), 200);
    const QStringList units = {"kPa", "bar", "kg/cm2", "kg/cm2_g"};
    ASSERT_EQ(combo.count(), units.size());
    for (int i = 0; i < units.size(); ++i) EXPECT_EQ(combo.itemText(i), units[i]);
}

TEST_F(WindowTest, CreateButtonIsTallAndBold) {
    auto* button = qobject_cast<QPushButton*>(main_item(4));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Создать отчет");
    EXPECT_EQ(button->minimumHeight(), 40);
    EXPECT_EQ(button->font().family(), "Arial");
    EXPECT_EQ(button->font().pointSize(), 11);
    EXPECT_EQ(button->font().weight(), QFont::Bold);
}

TEST_F(WindowTest, EveryChoiceOfUnitReachesTheField) {
    for (int i : {1, 3, 2, 0}) {
        window.pressure_combo->setCurrentIndex(i);
        EXPECT_EQ(window.pressure_unit, window.pressure_combo->itemText(i));
    }
    window.pressure_combo->setCurrentText("bar");
    window.pressure_combo->setCurrentText("kPa");
    EXPECT_EQ(window.pressure_unit, "kPa");
}

TEST_F(WindowTest, BrowseButtonTakesTheCasePathUnchanged) {
    // Any name is taken: the window does not look at the extension.
    script->open_answers = {"C:/Кейсы/установка.hsc", "/data/plant.txt"};
    group_button(0)->click();
    EXPECT_EQ(window.selected_file, QString("C:/Кейсы/установка.hsc"));
    EXPECT_EQ(window.file_label->text(), "C:/Кейсы/установка.hsc");
    group_button(0)->click();
    EXPECT_EQ(window.selected_file, QString("/data/plant.txt"));
    EXPECT_EQ(window.file_label->text(), "/data/plant.txt");

    const auto opens = script->of_kind(DialogCall::Kind::Open);
    ASSERT_EQ(opens.size(), 2U);
    EXPECT_EQ(opens[0].parent, &window);
    EXPECT_EQ(opens[0].title, "Выбрать файл HYSYS симуляции");
    EXPECT_TRUE(opens[0].dir.isEmpty());
    EXPECT_EQ(opens[0].text, "HYSYS Files (*.hsc);;All Files (*)");
    EXPECT_EQ(script->calls.size(), 2U);
}

TEST_F(WindowTest, ReportPathAlwaysEndsInXlsx) {
    struct Case {
        QString chosen;
        QString kept;
    };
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
        group_button(2)->click();
        EXPECT_EQ(window.selected_report_file, c.kept);
        EXPECT_EQ(window.report_label->text(), c.kept);
    }
    const auto saves = script->of_kind(DialogCall::Kind::Save);
    ASSERT_FALSE(saves.empty());
    EXPECT_EQ(saves[0].parent, &window);
    EXPECT_EQ(saves[0].title, "Сохранить файл отчета");
    EXPECT_TRUE(saves[0].dir.isEmpty());
    EXPECT_EQ(saves[0].text, "Excel Files (*.xlsx);;All Files (*)");
}

// Enter (either key) and Space press whichever button has the focus; the
// dialog each button opens shows that its slot ran.
TEST_F(WindowTest, EnterAndSpacePressAFocusedButton) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* create_button = qobject_cast<QPushButton*>(main_item(4));
    struct Button {
        QPushButton* button;
        DialogCall::Kind opens;
    };
    const std::array<Button, 3> buttons = {{
        {group_button(0), DialogCall::Kind::Open},
        {group_button(2), DialogCall::Kind::Save},
        {create_button, DialogCall::Kind::Warning},  // nothing chosen yet
    }};
    for (const Button& b : buttons) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            SCOPED_TRACE(b.button->text().toStdString() + ", key " + std::to_string(key));
            script->calls.clear();
            script->open_answers = {""};
            script->save_answers = {""};
            b.button->setFocus();
            QTest::keyClick(b.button, key);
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
    EXPECT_EQ(window.focusWidget(), group_button(0));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), group_button(0));
}

TEST_F(WindowTest, CancelledDialogsChangeNothing) {
    script->open_answers = {"", "/cases/a.hsc", ""};
    script->save_answers = {"", "/reports/a.xlsx", ""};

    window.browse_file();
    window.browse_report_file();
    EXPECT_FALSE(window.selected_file.has_value());
    EXPECT_FALSE(window.selected_report_file.has_value());
    EXPECT_TRUE(window.file_label->text().isEmpty());
    EXPECT_TRUE(window.report_label->text().isEmpty());

    window.browse_file();
    window.browse_report_file();
    window.browse_file();
    window.browse_report_file();
    EXPECT_EQ(window.selected_file, QString("/cases/a.hsc"));
    EXPECT_EQ(window.file_label->text(), "/cases/a.hsc");
    EXPECT_EQ(window.selected_report_file, QString("/reports/a.xlsx"));
    EXPECT_EQ(window.report_label->text(), "/reports/a.xlsx");
}

} // namespace
} // namespace caselift

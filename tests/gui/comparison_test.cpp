// The menu «Отчеты» and the comparison dialog against the stand-in
// simulator: the choices the dialog starts from, the list of changed cases,
// the checks before anything is opened, the run with its progress, and the
// dialogs that tell the outcome.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "gui/hysys_importer_gui.hpp"
#include "recording_dialogs.hpp"
#include "simulator_window_test.hpp"
#include "standin/simulator.hpp"
#include "xlsx_reader.hpp"

namespace caselift {
namespace {

namespace fs = std::filesystem;
using testing::as_shown;
using testing::fspath;
using testing::DialogCall;
using testing::named;
using testing::DialogScript;
using testing::qpath;
using testing::RecordingDialogs;
using Kind = DialogCall::Kind;

// Walks the widget's rows from the top, so the returned order is the order on screen. The tests
// compare the whole list, which makes a wrong position fail as surely as a missing entry.
QStringList list_texts(const QDialog& dialog) {
    QStringList texts;
    const auto* list = named<QListWidget>(dialog, "changed_list");
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text());
    return texts;
}

// Joins the simulator window fixture to two case files on disk and two helpers. The helpers drive
// the dialog only through its menu action and its buttons, so the tests depend on object names
// such as "add_button" and not on the dialog's class.
class ComparisonTest : public testing::SimulatorWindowTest {
protected:
    // The path members below have default initialisers, which run before this body, and they build
    // on `temp`, which the base class has already set up. The folder has to be made first, because
    // copy_file does not create missing parents.
    ComparisonTest() {
        fs::create_directories(base_case.parent_path());
        fs::copy_file(fs::path(CASELIFT_GUI_FIXTURES) / "separator.json", base_case);
        fs::copy_file(fs::path(CASELIFT_GUI_FIXTURES) / "separator_warmer.json", warmer_case);
    }

    // Opens «Сравнить кейсы…» from the menu and does `act` in the dialog.
    void in_comparison_dialog(const std::function<void(QDialog&)>& act) { in_dialog_of(window.compare_action, act); }

    // Adds `cases` to the changed cases through the dialog's file dialog.
    void add_changed(QDialog& dialog, const std::vector<fs::path>& cases) {
        // The answer is queued before the click, since the click is what asks for it. An empty
        // `cases` queues an empty list, which is how a test plays a cancelled file dialog. Each
        // call queues one answer for one click, so none is left over for a later opening.
        QStringList answer;
        for (const auto& c : cases) answer.push_back(qpath(c));
        script->several_answers.push_back(answer);
        named<QPushButton>(dialog, "add_button")->click();
    }

    fs::path base_case = temp / "кейсы/установка V-100.hsc";
    fs::path warmer_case = temp / "кейсы/теплое сырье.hsc";
    // The name expected for a workbook nobody chose: the base's folder, the base's name without
    // its extension, then "-сравнение.xlsx". The fixture never creates this file, so its presence
    // after a run means that the run wrote it.
    fs::path proposed = temp / "кейсы/установка V-100-сравнение.xlsx";
};

// Pins what a user or a script can rely on in the menu: object names, captions, shortcuts and the
// order of the items.
TEST_F(ComparisonTest, ReportsMenuOffersTheComparisonAndTheBalance) {
    const QList<QAction*> menus = window.menuBar()->actions();
    // An ASSERT and not an EXPECT, because front() on an empty list is undefined. The count also
    // fails if a second menu appears in the bar.
    ASSERT_EQ(menus.size(), 1);
    QMenu* menu = menus.front()->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), "reports_menu");
    EXPECT_EQ(menu->title(), "&Отчеты");
    struct Item {
        QAction* action;
        const char* name;
        QString text;
        QKeySequence shortcut;
    };
    // The rows stand in menu order, since the loop compares row i with the menu's action i.
    // Swapping two menu items therefore fails even if both are otherwise right.
    const std::array<Item, 2> items = {{
        {window.compare_action, "compare_action", "&Сравнить кейсы…", QKeySequence("Ctrl+Shift+C")},
        {window.balance_action, "balance_action", "&Материальный баланс…", QKeySequence("Ctrl+Shift+B")},
    }};
    // Checked before the loop so that at(i) stays in range, and so that a third item, which the
    // loop would not look at, is noticed.
    ASSERT_EQ(menu->actions().size(), 2);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        SCOPED_TRACE(item.name);
        EXPECT_EQ(menu->actions().at(static_cast<int>(i)), item.action);
        EXPECT_EQ(item.action->objectName(), item.name);
        // An ellipsis character, as a menu item that opens a dialog shows.
        EXPECT_EQ(item.action->text(), item.text);
        EXPECT_EQ(item.action->shortcut(), item.shortcut);
        EXPECT_TRUE(item.action->isEnabled());
    }

    // The area below the menu bar keeps the size the window had without one.
    window.show();
    // The layout gives the central widget its final size when the window is shown, so the size is
    // read only after the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.centralWidget()->size(), QSize(800, 400));
}

// Each item, by the menu and by its shortcut, opens its own dialog, modal
// over the window.
TEST_F(ComparisonTest, TheMenuItemsAndTheirShortcutsOpenTheirDialogsOverTheWindow) {
    // A shortcut is matched only in the active window, so this test shows the window and waits for
    // it to become active before each key press.
    window.show();
    struct Item {
        QAction* action;
        Qt::Key key;
        const char* dialog;
        QString title;
    };
    const std::array<Item, 2> items = {{
        {window.compare_action, Qt::Key_C, "comparison_dialog", "Сравнение кейсов"},
        {window.balance_action, Qt::Key_B, "balance_dialog", "Материальный баланс"},
    }};
    for (const Item& item : items) {
        SCOPED_TRACE(item.dialog);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        script->calls.clear();
        std::vector<QString> opened;
        // Runs while the dialog is open and notes its object name. The vector is new for each item
        // and captured by reference, so the hook has to be set again on each pass.
        script->in_modal = [&](QDialog& dialog) {
            EXPECT_TRUE(dialog.isModal());
            opened.push_back(dialog.objectName());
        };
        // Each item is opened twice, first by its action and then by Ctrl+Shift and its letter.
        // That is why the dialog's name is expected twice below and two modal calls are counted; a
        // shortcut that did nothing would leave one.
        item.action->trigger();
        QTest::keyClick(&window, item.key, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(opened, (std::vector<QString>{item.dialog, item.dialog}));
        const auto modals = script->of_kind(Kind::Modal);
        ASSERT_EQ(modals.size(), 2U);
        for (const DialogCall& d : modals) {
            EXPECT_EQ(d.title, item.title);
            EXPECT_EQ(d.parent, &window);
        }
    }
}

// The dialog starts from the window's case and unit, proposes the workbook
// beside the case as the command line names it, and remembers nothing of an
// earlier opening.
TEST_F(ComparisonTest, StartsFromTheWindowsChoicesAndRemembersNothing) {
    struct Case {
        const char* what;
        bool window_case;
        QString unit;
    };
    // The two rows use different units, so a dialog that began with a fixed unit, whatever it was,
    // would fail in at least one of them.
    const std::array<Case, 2> cases = {{{"a case in the window", true, "bar"}, {"no case yet", false, "kPa"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each row, because the second row needs one in which no case was ever
        // chosen.
        HYSYSImporterGUI fresh;
        // The script is shared: the window owns the recording dialogs, while the test keeps its
        // own pointer and goes on queueing answers and replacing the hook after handing them over.
        auto local = std::make_shared<DialogScript>();
        fresh.set_dialogs(std::make_unique<RecordingDialogs>(local));
        if (c.window_case) {
            local->open_answers.push_back(qpath(base_case));
            fresh.browse_file();
        }
        fresh.pressure_combo->setCurrentText(c.unit);
        // The second opening is the real check. It runs the same expectations after the first one
        // has added a case, set the tolerance to 5 and picked kg/cm2, so any choice that was kept
        // shows up as a wrong starting value.
        for (int opening = 0; opening < 2; ++opening) {
            SCOPED_TRACE(opening);
            local->in_modal = [&](QDialog& dialog) {
                EXPECT_EQ(named<QLineEdit>(dialog, "base_label")->text(),
                          c.window_case ? as_shown(qpath(base_case)) : QString());
                EXPECT_TRUE(named<QLineEdit>(dialog, "base_label")->isReadOnly());
                EXPECT_EQ(named<QLineEdit>(dialog, "workbook_label")->text(),
                          c.window_case ? as_shown(qpath(proposed)) : QString());
                EXPECT_TRUE(named<QLineEdit>(dialog, "workbook_label")->isReadOnly());
                EXPECT_EQ(named<QComboBox>(dialog, "unit_combo")->currentText(), c.unit);
                EXPECT_EQ(named<QComboBox>(dialog, "unit_combo")->count(), 4);
                // The starting tolerance is the text "1", in percent. The hook changes it to "5"
                // further down, so on the second opening this line also proves that the edit was
                // dropped.
                EXPECT_EQ(named<QLineEdit>(dialog, "tolerance_edit")->text(), "1");
                EXPECT_TRUE(list_texts(dialog).isEmpty());
                // The first thing to do has the focus.
                EXPECT_EQ(dialog.focusWidget(),
                          named<QPushButton>(dialog, c.window_case ? "add_button" : "base_button"));
                // Changed here, gone at the next opening.
                local->several_answers.push_back({qpath(warmer_case)});
                named<QPushButton>(dialog, "add_button")->click();
                named<QLineEdit>(dialog, "tolerance_edit")->setText("5");
                named<QComboBox>(dialog, "unit_combo")->setCurrentText("kg/cm2");
            };
            fresh.compare_action->trigger();
        }
        // Nor does the window take anything back from the dialog.
        EXPECT_EQ(fresh.pressure_unit, c.unit);
        EXPECT_EQ(fresh.selected_file.has_value(), c.window_case);
    }
}

// Follows the list and its current row through adding, moving and removing. The buttons act on the
// current row, so their enabled state is checked along with the texts.
TEST_F(ComparisonTest, ChangedCasesAreAddedSeveralAtOnceRemovedAndReordered) {
    choose_window_case(base_case);
    // These three files are never created. Adding a case takes only its path, and this test does
    // not press the run button.
    const fs::path a = temp / "кейсы/а.hsc", b = temp / "кейсы/б.hsc", c = temp / "кейсы/в.hsc";
    in_comparison_dialog([&](QDialog& dialog) {
        auto* remove = named<QPushButton>(dialog, "remove_button");
        auto* up = named<QPushButton>(dialog, "up_button");
        auto* down = named<QPushButton>(dialog, "down_button");
        auto* list = named<QListWidget>(dialog, "changed_list");
        EXPECT_FALSE(remove->isEnabled());
        EXPECT_FALSE(up->isEnabled());
        EXPECT_FALSE(down->isEnabled());

        add_changed(dialog, {a, b});
        add_changed(dialog, {c});
        // The cancelled dialog still counts as a call, hence three calls below for only two
        // additions.
        add_changed(dialog, {});  // cancelled: nothing changes
        const auto several = script->of_kind(Kind::OpenSeveral);
        ASSERT_EQ(several.size(), 3U);
        EXPECT_EQ(several[0].title, "Добавить измененные кейсы");
        EXPECT_EQ(several[0].parent, &dialog);
        EXPECT_EQ(several[0].text, "HYSYS Files (*.hsc);;All Files (*)");
        // The file dialog opens in the base case's folder.
        EXPECT_EQ(fspath(several[0].dir), base_case.parent_path());

        // Keeps the three texts in the order they were added, so that the later expectations can
        // be written as permutations: {0, 2, 1} means а, в, б.
        const QStringList shown = {as_shown(qpath(a)), as_shown(qpath(b)), as_shown(qpath(c))};
        EXPECT_EQ(list_texts(dialog), shown);
        EXPECT_EQ(list->currentRow(), 2) << "the last one added is current";
        EXPECT_TRUE(remove->isEnabled());
        EXPECT_TRUE(up->isEnabled());
        EXPECT_FALSE(down->isEnabled());

        // The moved entry stays current, so repeated clicks carry it along. From а, б, в with в
        // current, the first click gives а, в, б and the second в, а, б; в is then in row 0 and
        // the up button goes off.
        up->click();
        EXPECT_EQ(list_texts(dialog), (QStringList{shown[0], shown[2], shown[1]}));
        up->click();
        EXPECT_EQ(list_texts(dialog), (QStringList{shown[2], shown[0], shown[1]}));
        EXPECT_FALSE(up->isEnabled());
        // в goes back down to row 1, giving а, в, б. The removal that follows takes it from the
        // middle and leaves а, б.
        down->click();
        EXPECT_EQ(list_texts(dialog), (QStringList{shown[0], shown[2], shown[1]}));
        EXPECT_EQ(list->currentRow(), 1);
        remove->click();
        EXPECT_EQ(list_texts(dialog), (QStringList{shown[0], shown[1]}));
        // The row is set once and remove is clicked twice. After а is gone the selection has to
        // pass to б without help, or the second click would have nothing to remove.
        list->setCurrentRow(0);
        remove->click();
        remove->click();
        EXPECT_TRUE(list_texts(dialog).isEmpty());
        EXPECT_FALSE(remove->isEnabled());
    });
}

TEST_F(ComparisonTest, TheProposedWorkbookFollowsTheBaseUntilOneIsChosen) {
    // Neither this file nor its folder exists. The proposal is made from the path alone, so a name
    // is enough.
    const fs::path other_base = temp / "другие/база.hsc";
    in_comparison_dialog([&](QDialog& dialog) {
        auto* workbook = named<QLineEdit>(dialog, "workbook_label");
        script->open_answers.push_back(qpath(base_case));
        named<QPushButton>(dialog, "base_button")->click();
        EXPECT_EQ(named<QLineEdit>(dialog, "base_label")->text(), as_shown(qpath(base_case)));
        EXPECT_EQ(workbook->text(), as_shown(qpath(proposed)));

        script->open_answers.push_back(qpath(other_base));
        named<QPushButton>(dialog, "base_button")->click();
        EXPECT_EQ(workbook->text(), as_shown(qpath(temp / "другие/база-сравнение.xlsx")));

        // The save dialog opens at the proposal; the chosen name gets .xlsx.
        script->save_answers.push_back(qpath(temp / "итоги/сравнение.XLSX"));
        named<QPushButton>(dialog, "workbook_button")->click();
        const auto saves = script->of_kind(Kind::Save);
        ASSERT_EQ(saves.size(), 1U);
        EXPECT_EQ(saves[0].title, "Сохранить книгу сравнения");
        // For a save dialog the recorded `dir` holds the full proposed path, file name included,
        // where the dialog for several cases gets only a folder.
        EXPECT_EQ(fspath(saves[0].dir), temp / "другие/база-сравнение.xlsx");
        EXPECT_EQ(saves[0].text, "Excel Files (*.xlsx);;All Files (*)");
        // The extension is compared with case in mind: "сравнение.XLSX" does not count as ending
        // in .xlsx, so the result is "сравнение.XLSX.xlsx".
        EXPECT_EQ(workbook->text(), as_shown(qpath(temp / "итоги/сравнение.XLSX.xlsx")));

        // Chosen, it stays whatever base comes next; a cancelled dialog
        // changes nothing.
        script->open_answers.push_back(qpath(base_case));
        named<QPushButton>(dialog, "base_button")->click();
        // An empty answer stands for a cancelled dialog. It must not clear the workbook, nor, two
        // lines on, the base.
        script->save_answers.push_back("");
        named<QPushButton>(dialog, "workbook_button")->click();
        script->open_answers.push_back("");
        named<QPushButton>(dialog, "base_button")->click();
        EXPECT_EQ(named<QLineEdit>(dialog, "base_label")->text(), as_shown(qpath(base_case)));
        EXPECT_EQ(workbook->text(), as_shown(qpath(temp / "итоги/сравнение.XLSX.xlsx")));
    });
}

// Each missing or wrong choice gives one warning over the dialog, which
// stays open; nothing is asked of the simulator and nothing is written.
TEST_F(ComparisonTest, WrongChoicesWarnBeforeAnyCaseIsOpened) {
    // One row is one set of choices with a single thing wrong in it, so the expected text shows
    // which check answered. `base` tells whether to choose the base case in the dialog; no case is
    // chosen in the window here.
    struct Case {
        const char* what;
        bool base;
        std::vector<fs::path> changed;
        QString tolerance;
        std::optional<fs::path> workbook;
        QString warning;
    };
    // A case whose name already ends in .xlsx. Nothing is appended when it is picked as the
    // workbook, so both choices name the same file and the overwrite check has something to catch.
    const fs::path case_named_xlsx = temp / "кейсы/вариант.xlsx";
    fs::copy_file(warmer_case, case_named_xlsx);
    const std::array<Case, 7> cases = {{
        {"no base", false, {warmer_case}, "1", std::nullopt, "Пожалуйста, выберите базовый кейс"},
        {"no changed case", true, {}, "1", std::nullopt, "Пожалуйста, добавьте хотя бы один измененный кейс"},
        {"a negative tolerance",
         true,
         {warmer_case},
         "-1",
         std::nullopt,
         "Неверный допуск «-1»: нужно неотрицательное число процентов, например 1 или 0.5"},
        {"a word",
         true,
         {warmer_case},
         "много",
         std::nullopt,
         "Неверный допуск «много»: нужно неотрицательное число процентов, например 1 или 0.5"},
        {"no tolerance",
         true,
         {warmer_case},
         "  ",
         std::nullopt,
         "Неверный допуск «»: нужно неотрицательное число процентов, например 1 или 0.5"},
        {"not finite",
         true,
         {warmer_case},
         "inf",
         std::nullopt,
         "Неверный допуск «inf»: нужно неотрицательное число процентов, например 1 или 0.5"},
        {"the workbook is a changed case",
         true,
         {case_named_xlsx},
         "1",
         case_named_xlsx,
         "Книга «" + as_shown(qpath(case_named_xlsx)) + "» — это файл кейса «" + as_shown(qpath(case_named_xlsx)) +
             "»; кейс не будет перезаписан"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script->calls.clear();
        in_comparison_dialog([&](QDialog& dialog) {
            if (c.base) {
                script->open_answers.push_back(qpath(base_case));
                named<QPushButton>(dialog, "base_button")->click();
            }
            // The empty row skips the file dialog altogether, so the list is empty because nobody
            // added a case and not because a dialog was cancelled.
            if (!c.changed.empty()) add_changed(dialog, c.changed);
            // Set in every row, with the valid "1" where something else is wrong. The text of two
            // spaces is quoted as «» in its warning, so the field is trimmed before it is
            // reported.
            named<QLineEdit>(dialog, "tolerance_edit")->setText(c.tolerance);
            if (c.workbook) {
                script->save_answers.push_back(qpath(*c.workbook));
                named<QPushButton>(dialog, "workbook_button")->click();
            }
            run_expecting_warning(dialog, c.warning);
        });
        // This loop does not clear the journal between rows, so a call made for one row would also
        // fail the rows after it.
        EXPECT_TRUE(sim.journal().empty());
        EXPECT_FALSE(fs::exists(proposed));
    }
}

// «Сравнить» with the window's case as the base: both cases read and closed
// in turn, the workbook written beside the base, and the success dialog with
// the console's account of what differs; then the dialog closes.
TEST_F(ComparisonTest, WritesTheWorkbookAndTellsWhatDiffers) {
    // The base comes from the window and not from the dialog's own button. The unit is likewise
    // set in the window, and the sheets below must show it, which proves that the dialog passes on
    // what it started with.
    choose_window_case(base_case);
    window.pressure_combo->setCurrentText("bar");
    in_comparison_dialog([&](QDialog& dialog) {
        add_changed(dialog, {warmer_case});
        // A decimal comma is accepted. "0,5" percent appears as 0.5 % in the message and as the
        // fraction 0.005 in the summary sheet.
        named<QLineEdit>(dialog, "tolerance_edit")->setText("0,5");
        named<QPushButton>(dialog, "run_button")->click();
        EXPECT_FALSE(dialog.isVisible()) << "a comparison made closes the dialog";
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });

    const auto shown = messages();
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].kind, Kind::Information);
    EXPECT_EQ(shown[0].title, "Успехо");
    const QString base = as_shown(qpath(base_case)), warmer = as_shown(qpath(warmer_case));
    // The whole text is compared, so line breaks and indents count. The one difference is the
    // temperature of «Сырье»: (30 - 25) / 25 = 0.2, printed as +20.00 %. The added stream
    // «Жидкость» has its own line and is not counted among the differing values.
    EXPECT_EQ(shown[0].text, "Книга сравнения записана:\n" + as_shown(qpath(proposed)) +
                                 "\n"
                                 "\n"
                                 "Кейс 1 «" +
                                 warmer + "» против базы «" + base +
                                 "»:\n"
                                 "  Значений с отличием (допуск 0.5 %): 1\n"
                                 "  Добавлены потоки: «Жидкость»\n"
                                 "  Удалены потоки: нет\n"
                                 "  Добавлены компоненты: нет\n"
                                 "  Удалены компоненты: нет\n"
                                 "  Наибольшие изменения (поток, параметр: база → кейс, Δ %):\n"
                                 "    «Сырье», Температура, °C: 25 → 30, +20.00 %");
    // One opening for the base and one for the changed case. The equal number of closings and the
    // zero of open cases show that neither was left open in the simulator.
    EXPECT_EQ(calls_of("simulation_cases", "Open"), 2U);
    EXPECT_EQ(calls_of("case", "Close"), 2U);
    EXPECT_EQ(sim.open_case_count(), 0U);
    // The window's own report is untouched by the comparison.
    EXPECT_EQ(window.hysys_importer, nullptr);

    // `comparison` and `summary` are references into this dump, so it has to outlive them.
    const testing::XlsxDump dump(proposed, true);
    const auto& comparison = dump.sheet_at(0);
    const auto& summary = dump.sheet_at(1);
    EXPECT_EQ(comparison.at("title"), "Сравнение");
    EXPECT_EQ(summary.at("title"), "Сводка");
    // Returns a JSON null for an absent cell, so a shifted layout fails the comparison instead of
    // dereferencing a null pointer. Sheets are counted from 0, rows and columns from 1.
    const auto value = [](const nlohmann::json& sheet, int row, int col) {
        const nlohmann::json* cell = testing::XlsxDump::cell_in(sheet, row, col);
        return cell == nullptr ? nlohmann::json() : cell->at("value");
    };
    // Column 3 belongs to the base and column 4 to the changed case, each headed by the title
    // stored in the case and not by its file name.
    EXPECT_EQ(value(comparison, 1, 3), "Сепаратор V-100");
    EXPECT_EQ(value(comparison, 1, 4), "Сепаратор V-100, теплое сырье");
    EXPECT_EQ(value(comparison, 4, 1), "Сырье");
    EXPECT_EQ(value(comparison, 8, 2), "Давление, bar");
    // The number is checked together with its caption: row 8 says "bar", so the value has to be
    // converted as well, to 50.
    EXPECT_DOUBLE_EQ(value(comparison, 8, 3).get<double>(), 50.0);
    EXPECT_DOUBLE_EQ(value(summary, 1, 2).get<double>(), 0.005);
    EXPECT_EQ(value(summary, 2, 2), "bar");
}

// While the cases are read the dialog shows the wait cursor and the progress
// display, case by case; neither is left under the dialog that tells the
// outcome, whichever it is.
TEST_F(ComparisonTest, ProgressCaseByCaseAndNoneUnderTheOutcome) {
    struct Case {
        const char* what;
        fs::path changed;
        QString outcome_title;
        std::vector<QString> seen;  // texts the display showed at a simulator call
    };
    // The totals come from the fixtures: the base has 2 streams, the warmer case 3, the third
    // being «Жидкость». In the second row the base is read in full and the failure comes while
    // connecting to case 2, so no stream count is expected for that case.
    const std::array<Case, 2> cases = {{
        {"success",
         warmer_case,
         "Успехо",
         {"Кейс 1 из 2 — Подключение к HYSYS", "Кейс 1 из 2 — Чтение потоков: 0 из 2",
          "Кейс 1 из 2 — Чтение потоков: 2 из 2", "Кейс 2 из 2 — Подключение к HYSYS",
          "Кейс 2 из 2 — Чтение потоков: 0 из 3", "Кейс 2 из 2 — Чтение потоков: 3 из 3"}},
        {"the changed case is missing",
         temp / "кейсы/нет такого.hsc",
         "Ошибка",
         {"Кейс 1 из 2 — Чтение потоков: 0 из 2", "Кейс 2 из 2 — Подключение к HYSYS"}},
    }};
    // Chosen once, before the loop: the window keeps its case, and each new dialog starts from it.
    choose_window_case(base_case);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both rows read cases, so the simulator starts afresh for each. Journaling is turned on
        // after the reset, so that it holds for the run that follows.
        sim.reset();
        sim.set_journaling(true);
        script->calls.clear();
        in_comparison_dialog([&](QDialog& dialog) {
            add_changed(dialog, {c.changed});
            run_watching_progress(dialog);
        });
        expect_progress_then(c.seen, c.outcome_title);
    }
}

// A case that cannot be read ends in the error dialog with the trace, as the
// window's report does; the cases read before are closed, nothing is
// written, and the dialog stays open with its choices for another try.
TEST_F(ComparisonTest, AFailedCaseEndsInTheErrorDialogAndWritesNothing) {
    choose_window_case(base_case);
    // The folder exists and only the file is missing, so the dialog accepts the path and the
    // failure comes when the simulator is asked to open it, after the base has been read.
    const fs::path missing = temp / "кейсы/нет такого.hsc";
    in_comparison_dialog([&](QDialog& dialog) {
        add_changed(dialog, {missing});
        named<QPushButton>(dialog, "run_button")->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(list_texts(dialog), QStringList{as_shown(qpath(missing))});
    });
    const auto shown = messages();
    ASSERT_EQ(shown.size(), 1U);
    const DialogCall& error = shown[0];
    EXPECT_EQ(error.kind, Kind::Critical);
    EXPECT_EQ(error.title, "Ошибка");
    // The message nests from the outside in: what the dialog was doing, which case it was at, then
    // the connection error. The simulator's own words come last and are not pinned, hence
    // startsWith.
    const QString head = "Ошибка при сравнении кейсов:\n\nОшибка при обработке кейса «" + as_shown(qpath(missing)) +
                         "»: Не удалось подключиться к файлу HYSYS: Ошибка при подключении к HYSYS: ";
    ASSERT_TRUE(error.text.startsWith(head)) << error.text.toStdString();
    // The trace begins after a blank line, but the head contains a blank line too, right after its
    // first sentence. Searching from the end of the head skips that one and finds the gap between
    // message and trace.
    const int gap = error.text.indexOf("\n\n", head.size());
    // indexOf gives -1 when there is no gap, and the trace would then be cut from the wrong place,
    // so the test stops here.
    ASSERT_GT(gap, 0);
    const QStringList trace = error.text.mid(gap + 2).split('\n');
    // The first link is the dialog's run, named as a reader names it.
    EXPECT_TRUE(trace[0].startsWith("  comparison_dialog.cpp:")) << trace[0].toStdString();
    EXPECT_TRUE(trace[0].contains(", ComparisonDialog::run_requested: Ошибка при обработке кейса"))
        << trace[0].toStdString();
    // No link of the trace may carry the namespace, not only the first one: the trace is shown to
    // a user.
    for (const QString& line : trace) EXPECT_FALSE(line.contains("caselift::")) << line.toStdString();

    // The missing case never opened, so a second closing would be as wrong as none.
    EXPECT_EQ(calls_of("case", "Close"), 1U) << "the base, read first, was closed";
    EXPECT_EQ(sim.open_case_count(), 0U);
    EXPECT_FALSE(fs::exists(proposed));
    // The whole folder is listed, so a partial or temporary file under some other name would be
    // noticed too.
    EXPECT_EQ(testing::entries(base_case.parent_path()),
              (std::set<std::string>{"установка V-100.hsc", "теплое сырье.hsc"}));
}

}  // namespace
}  // namespace caselift

// «Материальный баланс…» against the stand-in simulator: the choices the
// dialog starts from, the workbook it proposes, the template it is built
// with, the checks before the case is opened, the run with its progress, and
// the dialogs that tell the outcome.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

#include "gui/hysys_importer_gui.hpp"
#include "recording_dialogs.hpp"
#include "reports/balance_report.hpp"
#include "reports/balance_template.hpp"
#include "simulator_window_test.hpp"
#include "xlsx_reader.hpp"

namespace caselift {
namespace {

namespace fs = std::filesystem;
using testing::as_shown;
using testing::DialogCall;
using testing::DialogScript;
using testing::fspath;
using testing::named;
using testing::qpath;
using testing::RecordingDialogs;
using Kind = DialogCall::Kind;

// A template of the user's: the two streams numbered, four rows (the
// separator's case has no vapour fraction), the mass flow in t/h.
constexpr const char* kSeparatorTemplate = R"({
  "document": {"code": "V-100-ТХ", "name": "Баланс сепаратора"},
  "streams": [{"name": "Сырье", "number": "1"}, {"name": "Газ", "number": "2"}],
  "rows": [
    {"quantity": "temperature", "unit": "C", "decimals": 1},
    {"quantity": "pressure", "unit": "MPa", "decimals": 3},
    {"quantity": "mass_flow", "unit": "t/h", "decimals": 3},
    {"quantity": "vapour_fraction", "unit": "fraction", "decimals": 4}
  ],
  "composition": [{"quantity": "mass_fractions", "unit": "%", "decimals": 2}]
}
)";

// The value of «Потоки» in the row captioned `label` and the column of
// `stream` (named in the second header row).
nlohmann::json streams_value(const nlohmann::json& sheet, const std::string& label, const std::string& stream) {
    std::int64_t row = 0, col = 0;
    for (const auto& c : sheet.at("cells")) {
        if (row == 0 && c.at("col") == 1 && c.at("value") == label) row = c.at("row");
        if (col == 0 && c.at("row") == 2 && c.at("value") == stream) col = c.at("col");
    }
    const nlohmann::json* cell = row && col ? testing::XlsxDump::cell_in(sheet, row, col) : nullptr;
    return cell == nullptr ? nlohmann::json("<no " + label + " / " + stream + ">") : cell->at("value");
}

class BalanceDialogTest : public testing::SimulatorWindowTest {
protected:
    BalanceDialogTest() {
        fs::create_directories(case_path.parent_path());
        fs::copy_file(fs::path(CASELIFT_GUI_FIXTURES) / "separator.json", case_path);
        fs::create_directories(user_template.parent_path());
        // Byte for byte, as the test reads files back: a text stream would end
        // lines in CR LF on Windows.
        std::ofstream(user_template, std::ios::binary) << kSeparatorTemplate;
    }

    // Opens «Материальный баланс…» from the menu and does `act` in the dialog.
    void in_balance_dialog(const std::function<void(QDialog&)>& act) { in_dialog_of(window.balance_action, act); }

    // Chooses `path` through the file dialog behind the button `button`.
    void choose(QDialog& dialog, const char* button, const fs::path& path, bool save = false) {
        (save ? script->save_answers : script->open_answers).push_back(qpath(path));
        named<QPushButton>(dialog, button)->click();
    }

    fs::path case_path = temp / "кейсы/установка V-100.hsc";
    fs::path proposed = temp / "кейсы/установка V-100-баланс.xlsx";
    fs::path user_template = temp / "шаблоны/сепаратор.json";
};

// The dialog starts from the window's case, the shipped template and the
// workbook beside the case, and remembers nothing of an earlier opening.
TEST_F(BalanceDialogTest, StartsFromTheWindowsCaseAndRemembersNothing) {
    for (const bool window_case : {true, false}) {
        SCOPED_TRACE(window_case ? "a case in the window" : "no case yet");
        HYSYSImporterGUI fresh;
        auto local = std::make_shared<DialogScript>();
        fresh.set_dialogs(std::make_unique<RecordingDialogs>(local));
        if (window_case) {
            local->open_answers.push_back(qpath(case_path));
            fresh.browse_file();
        }
        for (int opening = 0; opening < 2; ++opening) {
            SCOPED_TRACE(opening);
            local->in_modal = [&](QDialog& dialog) {
                EXPECT_EQ(dialog.windowTitle(), "Материальный баланс");
                EXPECT_EQ(named<QPushButton>(dialog, "run_button")->text(), "Построить");
                for (const char* field : {"case_label", "template_label", "workbook_label"})
                    EXPECT_TRUE(named<QLineEdit>(dialog, field)->isReadOnly()) << field;
                EXPECT_EQ(named<QLineEdit>(dialog, "case_label")->text(),
                          window_case ? as_shown(qpath(case_path)) : QString());
                auto* template_label = named<QLineEdit>(dialog, "template_label");
                EXPECT_EQ(template_label->text(), "");
                EXPECT_EQ(template_label->placeholderText(), "Шаблон по умолчанию");
                EXPECT_FALSE(named<QPushButton>(dialog, "template_default_button")->isEnabled());
                EXPECT_EQ(named<QLineEdit>(dialog, "workbook_label")->text(),
                          window_case ? as_shown(qpath(proposed)) : QString());
                // The first thing to do has the focus: with a case, build.
                EXPECT_EQ(dialog.focusWidget(), named<QPushButton>(dialog, window_case ? "run_button" : "case_button"));
                // Changed here, gone at the next opening.
                local->open_answers.push_back(qpath(temp / "другой.hsc"));
                named<QPushButton>(dialog, "case_button")->click();
                local->open_answers.push_back(qpath(user_template));
                named<QPushButton>(dialog, "template_button")->click();
                local->save_answers.push_back(qpath(temp / "итоги/баланс.xlsx"));
                named<QPushButton>(dialog, "workbook_button")->click();
                EXPECT_EQ(named<QLineEdit>(dialog, "template_label")->text(), as_shown(qpath(user_template)));
            };
            fresh.balance_action->trigger();
        }
        // Nor does the window take anything back from the dialog.
        EXPECT_EQ(fresh.selected_file.has_value(), window_case);
        if (window_case) {
            EXPECT_EQ(fspath(*fresh.selected_file), case_path);
        }
    }
}

TEST_F(BalanceDialogTest, TheProposedWorkbookFollowsTheCaseUntilOneIsChosen) {
    in_balance_dialog([&](QDialog& dialog) {
        auto* workbook = named<QLineEdit>(dialog, "workbook_label");
        choose(dialog, "case_button", case_path);
        const auto opens = script->of_kind(Kind::Open);
        ASSERT_EQ(opens.size(), 1U);
        EXPECT_EQ(opens[0].title, "Выбрать кейс");
        EXPECT_EQ(opens[0].text, "HYSYS Files (*.hsc);;All Files (*)");
        EXPECT_EQ(opens[0].parent, &dialog);
        EXPECT_EQ(named<QLineEdit>(dialog, "case_label")->text(), as_shown(qpath(case_path)));
        EXPECT_EQ(workbook->text(), as_shown(qpath(proposed)));

        choose(dialog, "case_button", temp / "другие/сепаратор.hsc");
        EXPECT_EQ(workbook->text(), as_shown(qpath(temp / "другие/сепаратор-баланс.xlsx")));

        // The save dialog opens at the proposal; the chosen name gets .xlsx.
        choose(dialog, "workbook_button", temp / "итоги/баланс", true);
        const auto saves = script->of_kind(Kind::Save);
        ASSERT_EQ(saves.size(), 1U);
        EXPECT_EQ(saves[0].title, "Сохранить книгу баланса");
        EXPECT_EQ(fspath(saves[0].dir), temp / "другие/сепаратор-баланс.xlsx");
        EXPECT_EQ(saves[0].text, "Excel Files (*.xlsx);;All Files (*)");
        EXPECT_EQ(workbook->text(), as_shown(qpath(temp / "итоги/баланс.xlsx")));
        // Chosen, it stays (the path field's rule, as in the comparison).
        choose(dialog, "case_button", case_path);
        EXPECT_EQ(workbook->text(), as_shown(qpath(temp / "итоги/баланс.xlsx")));
    });
}

// A chosen template is shown as its path and used; «По умолчанию» brings the
// shipped one back, and the balance is built with it.
TEST_F(BalanceDialogTest, AChosenTemplateIsUsedUntilTheDefaultIsTakenBack) {
    const fs::path broken = temp / "шаблоны/сломанный.json";
    std::ofstream(broken, std::ios::binary) << "{\n\"document\": {},\n";
    choose_window_case(case_path);
    in_balance_dialog([&](QDialog& dialog) {
        auto* template_label = named<QLineEdit>(dialog, "template_label");
        auto* back = named<QPushButton>(dialog, "template_default_button");
        choose(dialog, "template_button", broken);
        const auto opens = script->of_kind(Kind::Open);
        ASSERT_EQ(opens.size(), 2U);  // the window's case, then the template
        EXPECT_EQ(opens[1].title, "Выбрать шаблон баланса");
        EXPECT_EQ(opens[1].text, "JSON Files (*.json);;All Files (*)");
        EXPECT_EQ(template_label->text(), as_shown(qpath(broken)));
        EXPECT_TRUE(back->isEnabled());
        named<QPushButton>(dialog, "run_button")->click();
        ASSERT_EQ(messages().size(), 1U);
        EXPECT_EQ(messages()[0].kind, Kind::Warning);
        EXPECT_TRUE(messages()[0].text.startsWith("Шаблон «" + as_shown(qpath(broken)) + "», строка "))
            << messages()[0].text.toStdString();
        EXPECT_TRUE(dialog.isVisible());

        back->click();
        EXPECT_EQ(template_label->text(), "");
        EXPECT_FALSE(back->isEnabled());
        named<QPushButton>(dialog, "run_button")->click();
        ASSERT_EQ(messages().size(), 2U);
        EXPECT_EQ(messages()[1].title, "Успехо");
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_TRUE(fs::exists(proposed));
}

// Each missing or wrong choice gives one warning over the dialog, which
// stays open; nothing is asked of the simulator and nothing is written.
TEST_F(BalanceDialogTest, WrongChoicesWarnBeforeTheCaseIsOpened) {
    const fs::path bad_json = temp / "шаблоны/плохой.json", gone = temp / "шаблоны/удаленный.json";
    std::ofstream(bad_json, std::ios::binary) << "{\n\"document\": {},\n\"streams\": [\"Сырье\" \"Газ\"]\n}\n";
    const fs::path case_named_xlsx = temp / "кейсы/вариант.xlsx";
    fs::copy_file(case_path, case_named_xlsx);
    // A template whose file a save dialog would offer as a workbook.
    const fs::path template_named_xlsx = temp / "шаблоны/шаблон.xlsx";
    std::ofstream(template_named_xlsx, std::ios::binary) << kSeparatorTemplate;
    struct Case {
        const char* what;
        std::optional<fs::path> case_file;
        std::optional<fs::path> template_file;
        std::optional<fs::path> workbook;
        QString warning;
    };
    const std::array<Case, 5> cases = {{
        {"no case", std::nullopt, std::nullopt, std::nullopt, "Пожалуйста, выберите кейс"},
        {"a template with a syntax error", case_path, bad_json, std::nullopt,
         "Шаблон «" + as_shown(qpath(bad_json)) + "», строка 3: ошибка синтаксиса JSON (столбец 25)"},
        {"a template no longer there", case_path, gone, std::nullopt,
         "Шаблон «" + as_shown(qpath(gone)) + "»: файл не найден"},
        {"the workbook is the case", case_named_xlsx, std::nullopt, case_named_xlsx,
         "Книга «" + as_shown(qpath(case_named_xlsx)) + "» — это файл кейса «" + as_shown(qpath(case_named_xlsx)) +
             "»; кейс не будет перезаписан"},
        {"the workbook is the template", case_path, template_named_xlsx, template_named_xlsx,
         "Книга «" + as_shown(qpath(template_named_xlsx)) + "» — это файл шаблона «" +
             as_shown(qpath(template_named_xlsx)) + "»; шаблон не будет перезаписан"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script->calls.clear();
        in_balance_dialog([&](QDialog& dialog) {
            if (c.case_file) choose(dialog, "case_button", *c.case_file);
            if (c.template_file) choose(dialog, "template_button", *c.template_file);
            if (c.workbook) choose(dialog, "workbook_button", *c.workbook, true);
            run_expecting_warning(dialog, c.warning);
        });
        EXPECT_TRUE(sim.journal().empty());
        EXPECT_EQ(testing::entries(case_path.parent_path()),
                  (std::set<std::string>{"установка V-100.hsc", "вариант.xlsx"}));
        EXPECT_EQ(testing::contents(template_named_xlsx), kSeparatorTemplate);
    }
}

// «Построить» with the window's case: the case read once and closed, the
// workbook written where the dialog says, and the success dialog with what
// the console prints about the case; then the dialog closes.
TEST_F(BalanceDialogTest, WritesTheBalanceAndListsWhatTheSimulatorDidNotHave) {
    struct Case {
        const char* what;
        std::optional<fs::path> template_file;
        fs::path workbook;
        double mass_flow;  // of «Сырье», in the template's unit
    };
    const std::array<Case, 2> cases = {{
        {"the shipped template, the workbook proposed", std::nullopt, proposed, 1000.0},
        {"a template of the user's, a workbook chosen", user_template, temp / "итоги/баланс V-100.xlsx", 1.0},
    }};
    choose_window_case(case_path);
    fs::create_directories(temp / "итоги");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.reset();
        sim.set_journaling(true);
        script->calls.clear();
        in_balance_dialog([&](QDialog& dialog) {
            if (c.template_file) choose(dialog, "template_button", *c.template_file);
            if (c.workbook != proposed) choose(dialog, "workbook_button", c.workbook, true);
            named<QPushButton>(dialog, "run_button")->click();
            EXPECT_FALSE(dialog.isVisible()) << "a balance built closes the dialog";
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        });
        EXPECT_EQ(calls_of("simulation_cases", "Open"), 1U);
        EXPECT_EQ(calls_of("case", "Close"), 1U);
        EXPECT_EQ(sim.open_case_count(), 0U);
        EXPECT_EQ(window.hysys_importer, nullptr) << "the window's own report is untouched";

        // The console's account of the same balance, to a workbook elsewhere.
        const reports::BalanceTemplate tmpl =
            c.template_file ? reports::read_balance_template(*c.template_file) : reports::default_balance_template();
        const auto console = reports::run_balance_report({case_path.string(), (temp / "консоль.xlsx").string(), &tmpl});
        ASSERT_FALSE(console.notes().empty());
        EXPECT_EQ(console.notes()[0],
                  "В HYSYS нет члена «VapourFraction» у «Сырье», «Газ» — затронуто: Потоки: Доля пара");
        QString notes;
        for (const std::string& line : console.notes()) notes += "\n" + QString::fromStdString(line);
        const auto shown = messages();
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_EQ(shown[0].kind, Kind::Information);
        EXPECT_EQ(shown[0].title, "Успехо");
        EXPECT_EQ(shown[0].text, "Книга баланса записана:\n" + as_shown(qpath(c.workbook)) + "\n" + notes);

        const testing::XlsxDump dump(c.workbook, true);
        EXPECT_EQ(dump.json().at("sheets"), nlohmann::json({"Потоки", "Состав", "Энергетические потоки"}));
        const nlohmann::json& streams = dump.sheet_at(0);
        EXPECT_EQ(streams_value(streams, "Массовый расход", "Сырье"), c.mass_flow);
        EXPECT_EQ(streams_value(streams, "Температура", "Газ"), 20.5);
        EXPECT_EQ(streams_value(streams, "Доля пара", "Газ"), "—");
        const nlohmann::json* methane = testing::XlsxDump::cell_in(dump.sheet_at(1), 3, 1);
        ASSERT_NE(methane, nullptr);
        EXPECT_EQ(methane->at("value"), "Methane");
    }
}

// While the case is read the dialog shows the wait cursor and the progress
// display; neither is left under the dialog that tells the outcome,
// whichever it is.
TEST_F(BalanceDialogTest, ProgressWhileTheCaseIsReadAndNoneUnderTheOutcome) {
    struct Case {
        const char* what;
        fs::path case_file;
        QString outcome_title;
        std::vector<QString> seen;  // texts the display showed at a simulator call
    };
    const std::array<Case, 2> cases = {{
        {"success", case_path, "Успехо", {"Подключение к HYSYS", "Чтение потоков: 0 из 2", "Чтение потоков: 2 из 2"}},
        {"the case is missing", temp / "кейсы/нет такого.hsc", "Ошибка", {"Подключение к HYSYS"}},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script->calls.clear();
        in_balance_dialog([&](QDialog& dialog) {
            choose(dialog, "case_button", c.case_file);
            run_watching_progress(dialog);
        });
        expect_progress_then(c.seen, c.outcome_title);
    }
}

// A balance that cannot be made ends in the error dialog with the trace, as
// the window's report does: the case is closed, nothing is written (an older
// workbook stays as it was), and the dialog stays open with its choices.
TEST_F(BalanceDialogTest, AFailedBalanceEndsInTheErrorDialogAndWritesNothing) {
    const fs::path missing = temp / "кейсы/нет такого.hsc";
    const fs::path other_streams = temp / "шаблоны/другие потоки.json";
    std::ofstream(other_streams, std::ios::binary)
        << "{\"document\": {},\n\"streams\": [\"Сырье\",\n\"Жидкость\"],\n"
           "\"rows\": [{\"quantity\": \"mass_flow\", \"unit\": \"kg/h\", \"decimals\": 1}]}";
    struct Case {
        const char* what;
        fs::path case_file;
        std::optional<fs::path> template_file;
        QString message;  // after the head, up to where the message may go on
        std::size_t closed;
        const char* first_link;  // of the trace: where the failure was raised
    };
    const std::array<Case, 2> cases = {{
        {"a case that cannot be opened", missing, std::nullopt,
         "Не удалось подключиться к файлу HYSYS: Ошибка при подключении к HYSYS: ", 0,
         // The dialog's run, named as a reader names it.
         "  balance_dialog.cpp:"},
        {"a stream of the template the case does not have", case_path, other_streams,
         "Шаблон «" + as_shown(qpath(other_streams)) + "», строка 3: в кейсе нет потока «Жидкость»\n\n", 1,
         // Where the balance met the stream it could not find.
         "  material_balance.cpp:"},
    }};
    const fs::path older = temp / "кейсы/нет такого-баланс.xlsx";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.reset();
        sim.set_journaling(true);
        script->calls.clear();
        const fs::path workbook = c.case_file == missing ? older : proposed;
        std::ofstream(workbook, std::ios::binary) << "прежняя книга";
        in_balance_dialog([&](QDialog& dialog) {
            choose(dialog, "case_button", c.case_file);
            if (c.template_file) choose(dialog, "template_button", *c.template_file);
            named<QPushButton>(dialog, "run_button")->click();
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(named<QLineEdit>(dialog, "case_label")->text(), as_shown(qpath(c.case_file)));
        });
        const auto shown = messages();
        ASSERT_EQ(shown.size(), 1U);
        const DialogCall& error = shown[0];
        EXPECT_EQ(error.kind, Kind::Critical);
        EXPECT_EQ(error.title, "Ошибка");
        const QString head = "Ошибка при построении баланса:\n\n" + c.message;
        ASSERT_TRUE(error.text.startsWith(head)) << error.text.toStdString();
        const int gap = error.text.indexOf("\n\n", QString("Ошибка при построении баланса:\n\n").size());
        ASSERT_GT(gap, 0);
        const QStringList trace = error.text.mid(gap + 2).split('\n');
        EXPECT_TRUE(trace[0].startsWith(c.first_link)) << trace[0].toStdString();
        if (c.case_file == missing) {
            EXPECT_TRUE(trace[0].contains(", BalanceDialog::run_requested: ")) << trace[0].toStdString();
        }
        for (const QString& line : trace) EXPECT_FALSE(line.contains("caselift::")) << line.toStdString();

        EXPECT_EQ(calls_of("case", "Close"), c.closed);
        EXPECT_EQ(sim.open_case_count(), 0U);
        EXPECT_EQ(testing::contents(workbook), "прежняя книга");
        fs::remove(workbook);
        EXPECT_EQ(testing::entries(case_path.parent_path()), (std::set<std::string>{"установка V-100.hsc"}));
    }
}

}  // namespace
}  // namespace caselift

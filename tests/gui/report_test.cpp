// The report command against the stand-in simulator: warnings, the notice,
// the connection, the export, the close and the dialog that tells the outcome.
#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTest>

#include "automation/object.hpp"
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
using testing::DialogScript;
using testing::RecordingDialogs;
using testing::override_cursor;
using testing::qpath;
using Kind = DialogCall::Kind;

const std::string kCaseTitle = "Сепаратор V-100";

class ReportTest : public testing::SimulatorWindowTest {
protected:
    ReportTest() {
        // Cyrillic folder and file names all the way through.
        fs::create_directories(case_path.parent_path());
        fs::copy_file(fs::path(CASELIFT_GUI_FIXTURES) / "separator.json", case_path);
    }

    void choose(const fs::path& case_file, const fs::path& report_file) {
        script->open_answers.push_back(qpath(case_file));
        script->save_answers.push_back(qpath(report_file));
        window.browse_file();
        window.browse_report_file();
    }

    void click_create() {
        auto* button = window.findChild<QPushButton*>(QStringLiteral("create_button"));
        ASSERT_NE(button, nullptr);
        button->click();
    }

    // Whether the last simulator call made before dialog `d` was `member` on the case.
    bool last_call_before(const DialogCall& d, std::string_view member) const {
        if (d.journal_length == 0) return false;
        const auto& c = sim.journal().at(d.journal_length - 1);
        return c.object == "case" && automation::same_member(c.member, member);
    }

    fs::path case_path = temp / "кейсы/установка V-100.hsc";
    fs::path report_dir = temp.path();
};

void expect_message(const DialogCall& call, Kind kind, const QString& title, const QString& text,
                    const QWidget* parent) {
    EXPECT_EQ(call.kind, kind);
    EXPECT_EQ(call.title, title);
    EXPECT_EQ(call.text, text);
    EXPECT_EQ(call.parent, parent);
}

const QString kNoticeTitle = "Выполнение";
const QString kNotice = "Подключение к HYSYS и сбор данных...";
const QString kErrorHead = "Ошибка при создании отчета:\n\n";

// The critical dialog's text after its fixed first line: the message, an
// empty line, then the trace whose first link is the report command itself.
void expect_failure_text(const DialogCall& call, const QString& message_start) {
    EXPECT_EQ(call.kind, Kind::Critical);
    EXPECT_EQ(call.title, "Ошибка");
    ASSERT_TRUE(call.text.startsWith(kErrorHead + message_start)) << call.text.toStdString();
    const int gap = call.text.indexOf("\n\n", kErrorHead.size());
    ASSERT_GT(gap, 0);
    const QString message = call.text.mid(kErrorHead.size(), gap - kErrorHead.size());
    const QStringList trace = call.text.mid(gap + 2).split('\n');
    ASSERT_GE(trace.size(), 1);
    EXPECT_TRUE(trace[0].startsWith("  hysys_importer_gui.cpp:")) << trace[0].toStdString();
    // The function as a reader names it, not the compiler's signature.
    EXPECT_TRUE(trace[0].contains(", HYSYSImporterGUI::create_report: ")) << trace[0].toStdString();
    for (const QString& line : trace) EXPECT_FALSE(line.contains("caselift::")) << line.toStdString();
    // Each link names only what it added: here the command's own prefix.
    EXPECT_TRUE(trace[0].endsWith(": " + message.section(": ", 0, 0))) << trace[0].toStdString();
}

TEST_F(ReportTest, MissingChoiceGivesOneWarningAndConnectsNothing) {
    struct Case {
        const char* what;
        bool case_chosen;
        bool report_chosen;
        QString warning;
    };
    const std::array<Case, 3> cases = {{
        {"nothing chosen", false, false, "Пожалуйста, выберите файл .hsc"},
        {"only the report path", false, true, "Пожалуйста, выберите файл .hsc"},
        {"only the case file", true, false, "Пожалуйста, укажите путь для сохранения отчета"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HYSYSImporterGUI fresh;
        auto local = std::make_shared<DialogScript>();
        local->journal_length = [this] { return sim.journal().size(); };
        fresh.set_dialogs(std::make_unique<RecordingDialogs>(local));
        if (c.case_chosen) {
            local->open_answers = {qpath(case_path)};
            fresh.browse_file();
        }
        if (c.report_chosen) {
            local->save_answers = {qpath(report_dir / "отчет.xlsx")};
            fresh.browse_report_file();
        }
        const auto before = local->calls.size();
        fresh.create_report();

        ASSERT_EQ(local->calls.size(), before + 1);
        expect_message(local->calls.back(), Kind::Warning, "Внимание", c.warning, &fresh);
        EXPECT_TRUE(sim.journal().empty());
        EXPECT_EQ(sim.open_case_count(), 0U);
        EXPECT_EQ(fresh.hysys_importer, nullptr);
        EXPECT_EQ(fresh.selected_file.has_value(), c.case_chosen);
        EXPECT_EQ(fresh.selected_report_file.has_value(), c.report_chosen);
    }
}

TEST_F(ReportTest, WritesTheWorkbookAndClosesTheCaseBeforeTellingSuccess) {
    window.pressure_combo->setCurrentText("bar");
    choose(case_path, report_dir / "отчет апрель");
    const QString report = qpath(report_dir / "отчет апрель.xlsx");
    click_create();

    const auto shown = messages();
    ASSERT_EQ(shown.size(), 2U);
    expect_message(shown[0], Kind::Information, kNoticeTitle, kNotice, &window);
    EXPECT_EQ(shown[0].journal_length, 0U) << "the notice comes before the first simulator call";
    expect_message(shown[1], Kind::Information, "Успехо", "Отчет успешно создан:\n" + report, &window);
    EXPECT_TRUE(last_call_before(shown[1], "Close"));

    EXPECT_EQ(calls_of("case", "Close"), 1U);
    EXPECT_EQ(sim.visible(kCaseTitle), 0);
    EXPECT_FALSE(sim.is_open(kCaseTitle));

    const testing::XlsxDump dump(fspath(report));
    EXPECT_EQ(dump.title(), "Данные потоков");
    EXPECT_EQ(dump.value(1, 2), "Сырье");
    EXPECT_EQ(dump.value(1, 3), "Газ");
    EXPECT_EQ(dump.value(6, 1), "Давление, bar");
    EXPECT_EQ(dump.value(10, 1), "Methane");

    ASSERT_NE(window.hysys_importer, nullptr);
    EXPECT_EQ(window.hysys_importer->file_name, kCaseTitle);
    EXPECT_EQ(window.hysys_importer->pressure_unit, "bar");
    // The choices carry over to the next report.
    EXPECT_EQ(window.selected_file, qpath(case_path));
    EXPECT_EQ(window.selected_report_file, report);
    EXPECT_EQ(window.pressure_unit, "bar");
}

TEST_F(ReportTest, ConnectionFailureSkipsExportAndClose) {
    choose(report_dir / "нет такого кейса.hsc", report_dir / "отчет.xlsx");
    click_create();

    const auto shown = messages();
    ASSERT_EQ(shown.size(), 2U);
    expect_message(shown[0], Kind::Information, kNoticeTitle, kNotice, &window);
    EXPECT_EQ(shown[1].parent, &window);
    expect_failure_text(shown[1], "Не удалось подключиться к файлу HYSYS: Ошибка при подключении к HYSYS: ");
    // The trace goes on down the chain to the importer's own failure.
    EXPECT_TRUE(shown[1].text.contains("\n  ")) << shown[1].text.toStdString();
    EXPECT_TRUE(shown[1].text.contains(": Ошибка при подключении к HYSYS\n")) << shown[1].text.toStdString();

    EXPECT_EQ(calls_of("case", "Close"), 0U);
    EXPECT_EQ(window.hysys_importer, nullptr);
    EXPECT_FALSE(fs::exists(report_dir / "отчет.xlsx"));
}

TEST_F(ReportTest, FailedHideLeavesTheCaseOpenAndWritesNothing) {
    sim.inject_failure("case", "", "", "Visible", "Окно кейса недоступно");
    choose(case_path, report_dir / "отчет.xlsx");
    click_create();

    const auto shown = messages();
    ASSERT_EQ(shown.size(), 2U);
    expect_failure_text(shown[1], "Не удалось подключиться к файлу HYSYS: Ошибка при установке видимости: "
#ifdef _WIN32
                                  // Through COM the client names the member and the failure's code.
                                  "Ошибка COM при обращении к «Visible»: Окно кейса недоступно (0x80020009)\n\n");
#else
                                  "Окно кейса недоступно\n\n");
#endif
    // Nothing was asked of the simulator after the failed write of Visible.
    EXPECT_TRUE(last_call_before(shown[1], "Visible"));
    EXPECT_EQ(calls_of("case", "Close"), 0U);
    EXPECT_TRUE(sim.is_open(kCaseTitle));
    EXPECT_FALSE(fs::exists(report_dir / "отчет.xlsx"));
    // The new importer is kept although its case could not be hidden.
    ASSERT_NE(window.hysys_importer, nullptr);
    EXPECT_EQ(window.hysys_importer->file_name, kCaseTitle);
}

TEST_F(ReportTest, FailedExportClosesTheCaseBeforeTheErrorDialog) {
    const fs::path report = report_dir / "нет такой папки" / "отчет.xlsx";
    choose(case_path, report);
    click_create();

    const auto shown = messages();
    ASSERT_EQ(shown.size(), 2U);
    expect_message(shown[0], Kind::Information, kNoticeTitle, kNotice, &window);
    expect_failure_text(shown[1], "Не удалось создать отчет: Ошибка при экспорте в Excel: ");
    EXPECT_TRUE(last_call_before(shown[1], "Close"));
    EXPECT_EQ(calls_of("case", "Close"), 1U);
    EXPECT_FALSE(sim.is_open(kCaseTitle));
    EXPECT_FALSE(fs::exists(report));
}

TEST_F(ReportTest, SecondReportOpensTheCaseAgainAndKeepsItsImporter) {
    choose(case_path, report_dir / "отчет.xlsx");
    click_create();
    const Caselift* first = window.hysys_importer.get();
    ASSERT_NE(first, nullptr);
    click_create();

    const auto shown = messages();
    ASSERT_EQ(shown.size(), 4U);
    EXPECT_EQ(shown[1].title, "Успехо");
    EXPECT_EQ(shown[3].title, "Успехо");
    EXPECT_EQ(calls_of("simulation_cases", "Open"), 2U);
    EXPECT_EQ(calls_of("case", "Close"), 2U);
    ASSERT_NE(window.hysys_importer, nullptr);
    EXPECT_NE(window.hysys_importer.get(), first);
    EXPECT_EQ(sim.open_case_count(), 0U);
}

TEST_F(ReportTest, FailedConnectionKeepsTheEarlierImporter) {
    choose(case_path, report_dir / "отчет.xlsx");
    click_create();
    const Caselift* first = window.hysys_importer.get();
    ASSERT_NE(first, nullptr);

    choose(report_dir / "нет такого кейса.hsc", report_dir / "отчет.xlsx");
    click_create();

    const auto shown = messages();
    ASSERT_EQ(shown.size(), 4U);
    EXPECT_EQ(shown[3].kind, Kind::Critical);
    EXPECT_EQ(window.hysys_importer.get(), first);
    EXPECT_EQ(window.hysys_importer->file_name, kCaseTitle);
}

// While the simulator works (connecting, hiding, exporting, closing) the
// window shows the wait cursor and the progress display, which tells the step
// and how far it is; every dialog opens without either, whatever the outcome,
// and none is left behind.
TEST_F(ReportTest, WaitCursorAndProgressWhileTheSimulatorWorksAndNeitherUnderADialog) {
    struct Case {
        const char* what;
        fs::path case_file;
        fs::path report_file;
        bool hide_fails;
        QString outcome_title;
        QString shown_last;  // what the display showed at the last simulator call
    };
    const std::array<Case, 4> cases = {{
        {"success", case_path, report_dir / "отчет.xlsx", false, "Успехо", "Сохранение книги"},
        {"connection fails", report_dir / "нет такого кейса.hsc", report_dir / "отчет.xlsx", false, "Ошибка",
         "Подключение к HYSYS"},
        {"hiding fails", case_path, report_dir / "отчет.xlsx", true, "Ошибка", "Подключение к HYSYS"},
        {"export fails", case_path, report_dir / "нет такой папки" / "отчет.xlsx", false, "Ошибка", "Сохранение книги"},
    }};
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.reset();
        sim.set_journaling(true);
        if (c.hide_fails) sim.inject_failure("case", "", "", "Visible", "Окно кейса недоступно");
        std::vector<std::optional<Qt::CursorShape>> during_calls;
        std::vector<QString> shown;  // the display's text at each call, "" when there was none
        std::size_t export_calls = 0;
        sim.set_call_observer([&](const standin::Call& call) {
            during_calls.push_back(override_cursor());
            auto* display = window.findChild<QWidget*>(QStringLiteral("progress_display"));
            auto* text = window.findChild<QLabel*>(QStringLiteral("progress_text"));
            shown.push_back(display != nullptr && display->isVisible() && text != nullptr ? text->text() : "");
            if (call.object == "property") ++export_calls;
        });
        choose(c.case_file, c.report_file);
        script->calls.clear();
        click_create();

        const auto shown_dialogs = messages();
        ASSERT_EQ(shown_dialogs.size(), 2U);
        EXPECT_EQ(shown_dialogs[1].title, c.outcome_title);
        for (const DialogCall& d : shown_dialogs) {
            EXPECT_EQ(d.cursor, std::nullopt) << d.title.toStdString();
            EXPECT_FALSE(d.progress_shown) << d.title.toStdString();
        }
        ASSERT_FALSE(during_calls.empty());
        for (const auto& cursor : during_calls) EXPECT_EQ(cursor, Qt::WaitCursor);
        for (const QString& text : shown) EXPECT_FALSE(text.isEmpty()) << "a simulator call without the display";
        EXPECT_EQ(shown.back(), c.shown_last);
        if (c.outcome_title == "Успехо") {
            EXPECT_GT(export_calls, 0U) << "the export ran under the wait cursor";
            // Each counted step shows where it starts: two streams, two
            // components, so four cells.
            for (const QString& text : {QString("Чтение потоков: 0 из 2"), QString("Запись таблицы состава: 0 из 4")})
                EXPECT_NE(std::find(shown.begin(), shown.end(), text), shown.end()) << text.toStdString();
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("progress_display")), nullptr);
    }
    // A missing choice ends in a warning before any of it.
    HYSYSImporterGUI fresh;
    auto local = std::make_shared<DialogScript>();
    fresh.set_dialogs(std::make_unique<RecordingDialogs>(local));
    fresh.create_report();
    ASSERT_EQ(local->calls.size(), 1U);
    EXPECT_EQ(local->calls[0].kind, Kind::Warning);
    EXPECT_EQ(local->calls[0].cursor, std::nullopt);
    EXPECT_FALSE(local->calls[0].progress_shown);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// While the report runs only paint events reach the window, each painted
// there and then: the window once before the first simulator call (so the
// closed notice does not stay on it), then the progress display as the report
// goes on. Nothing else runs: a call queued before the click (as a second
// click would be) and input waiting for the window are handled only once the
// command has ended.
TEST_F(ReportTest, OnlyPaintsWhileTheReportRunsAndNothingQueued) {
    struct Watcher : QObject {
        QWidget* window = nullptr;
        int window_paints = 0;
        int display_paints = 0;
        int keys = 0;
        bool eventFilter(QObject* target, QEvent* event) override {
            if (event->type() == QEvent::Paint && target == window) ++window_paints;
            if (event->type() == QEvent::Paint && target->objectName() == "progress_display") ++display_paints;
            if (event->type() == QEvent::KeyPress) ++keys;
            return false;
        }
    } watcher;
    watcher.window = &window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QCoreApplication::instance()->installEventFilter(&watcher);

    choose(case_path, report_dir / "отчет.xlsx");
    bool queued_ran = false;
    QMetaObject::invokeMethod(
        &window, [&] { queued_ran = true; }, Qt::QueuedConnection);
    QCoreApplication::postEvent(window.file_label, new QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier));
    struct AtCall {
        int window_paints;
        int display_paints;
        bool queued_ran;
        int keys;
    };
    std::vector<AtCall> at_calls;
    sim.set_call_observer([&](const standin::Call&) {
        at_calls.push_back({watcher.window_paints, watcher.display_paints, queued_ran, watcher.keys});
    });
    const int before = watcher.window_paints;
    click_create();

    ASSERT_EQ(messages().size(), 2U);
    EXPECT_EQ(messages()[1].title, "Успехо");
    ASSERT_FALSE(at_calls.empty());
    EXPECT_GT(at_calls.front().window_paints, before) << "painted before the first simulator call";
    EXPECT_GE(at_calls.back().display_paints, 2) << "the progress display painted as the report went on";
    for (const AtCall& at : at_calls) {
        EXPECT_FALSE(at.queued_ran);
        EXPECT_EQ(at.keys, 0);
    }
    EXPECT_FALSE(queued_ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(queued_ran) << "the queued call was posted and runs once the command is over";
    EXPECT_EQ(watcher.keys, 1) << "the key waited for the command to end";
    QCoreApplication::instance()->removeEventFilter(&watcher);
}

// Paths chosen as Qt's dialogs give them (forward slashes) reach the user and
// the simulator in the platform's own form: the case the simulator opens, the
// success dialog and a failure's text.
TEST_F(ReportTest, PathsReachTheDialogsAndTheSimulatorInThePlatformsForm) {
    const QString qt_case = QDir::fromNativeSeparators(qpath(case_path));
    const fs::path missing = report_dir / "нет такой папки";
    const QString qt_report = QDir::fromNativeSeparators(qpath(report_dir / "отчет.xlsx"));
    const QString qt_missing_report = QDir::fromNativeSeparators(qpath(missing / "отчет.xlsx"));
    struct Case {
        const char* what;
        QString report;
        QString outcome_title;
        QString shown;  // a part of the outcome's text
    };
    const std::array<Case, 2> cases = {{
        {"success", qt_report, "Успехо", "Отчет успешно создан:\n" + as_shown(qt_report)},
        {"missing folder", qt_missing_report, "Ошибка", "«" + as_shown(qt_missing_report) + "»"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.reset();
        sim.set_journaling(true);
        script->calls.clear();
        script->open_answers.push_back(qt_case);
        script->save_answers.push_back(c.report);
        window.browse_file();
        window.browse_report_file();
        click_create();

        const auto shown = messages();
        ASSERT_EQ(shown.size(), 2U);
        EXPECT_EQ(shown[1].title, c.outcome_title);
        EXPECT_TRUE(shown[1].text.contains(c.shown)) << shown[1].text.toStdString();
        std::vector<std::string> opened;
        for (const auto& call : sim.journal())
            if (call.object == "simulation_cases" && automation::same_member(call.member, "Open"))
                opened.push_back(call.args.at(0).as_text());
        EXPECT_EQ(opened, std::vector<std::string>{as_shown(qt_case).toStdString()});
    }
}

TEST_F(ReportTest, AnyFailureEndsInTheErrorDialog) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        QString message;
    };
    const std::array<Case, 2> cases = {{
        {"a standard exception", [] { throw std::runtime_error("сбой окна сообщения"); }, "сбой окна сообщения"},
        {"something that is no exception class", [] { throw 42; }, "Неизвестная ошибка"},
    }};
    choose(case_path, report_dir / "отчет.xlsx");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script->calls.clear();
        script->fail_next_message = c.fail;  // the notice fails
        ASSERT_NO_THROW(window.create_report());
        const auto shown = messages();
        ASSERT_EQ(shown.size(), 2U);
        expect_failure_text(shown[1], c.message + "\n\n");
        EXPECT_TRUE(sim.journal().empty());
    }
}

}  // namespace
}  // namespace caselift

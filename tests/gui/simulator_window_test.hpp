// What the window's tests against the stand-in simulator share: the
// simulator journaling from a clean state (and reset again afterwards), a
// window whose dialogs are recorded with the number of simulator calls made
// before each, a scratch folder, widgets found by name, and what a progress
// display showed while the simulator was called.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "automation/object.hpp"
#include "gui/hysys_importer_gui.hpp"
#include "recording_dialogs.hpp"
#include "standin/simulator.hpp"
#include "xlsx_reader.hpp"

namespace caselift::testing {

// The child of `parent` named `name`; the test fails loudly without it.
template <typename Widget>
Widget* named(const QWidget& parent, const char* name) {
    auto* widget = parent.findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) throw std::logic_error(std::string("no widget ") + name);
    return widget;
}

class SimulatorWindowTest : public ::testing::Test {
protected:
    SimulatorWindowTest() {
        sim.reset();
        sim.set_journaling(true);
        script->journal_length = [this] { return sim.journal().size(); };
        window.set_dialogs(std::make_unique<RecordingDialogs>(script));
    }
    ~SimulatorWindowTest() override {
        sim.set_call_observer(nullptr);
        sim.reset();
        sim.set_journaling(false);
    }

    // The message boxes opened, without the file dialogs and modal dialogs.
    std::vector<DialogCall> messages() const {
        std::vector<DialogCall> out;
        for (const auto& c : script->calls)
            if (c.kind == DialogCall::Kind::Warning || c.kind == DialogCall::Kind::Information ||
                c.kind == DialogCall::Kind::Critical)
                out.push_back(c);
        return out;
    }

    std::size_t calls_of(std::string_view object, std::string_view member) const {
        std::size_t n = 0;
        for (const auto& c : sim.journal())
            if (c.object == object && automation::same_member(c.member, member)) ++n;
        return n;
    }

    // `case_file` chosen in the window's open dialog.
    void choose_window_case(const std::filesystem::path& case_file) {
        script->open_answers.push_back(qpath(case_file));
        window.browse_file();
    }

    // Triggers `action` and does `act` in the modal dialog it opens.
    void in_dialog_of(QAction* action, const std::function<void(QDialog&)>& act) {
        script->in_modal = act;
        action->trigger();
        script->in_modal = nullptr;
    }

    // Presses `dialog`'s run button, which must only warn, once, with
    // `text`, and leave the dialog open.
    void run_expecting_warning(QDialog& dialog, const QString& text) const {
        named<QPushButton>(dialog, "run_button")->click();
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        const auto shown = messages();
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_EQ(shown[0].kind, DialogCall::Kind::Warning);
        EXPECT_EQ(shown[0].title, "Внимание");
        EXPECT_EQ(shown[0].text, text);
        EXPECT_EQ(shown[0].parent, &dialog);
    }

    // Presses `dialog`'s run button and records, at each simulator call
    // the run makes, the progress text the dialog shows ("" when none is
    // visible) and the override cursor; the display is gone once it returns.
    void run_watching_progress(QDialog& dialog) {
        progress_seen.clear();
        cursors_seen.clear();
        sim.set_call_observer([this, &dialog](const standin::Call&) {
            auto* text = dialog.findChild<QLabel*>(QStringLiteral("progress_text"));
            progress_seen.push_back(text != nullptr && text->isVisible() ? text->text() : QString());
            cursors_seen.push_back(override_cursor());
        });
        named<QPushButton>(dialog, "run_button")->click();
        sim.set_call_observer(nullptr);
        EXPECT_EQ(dialog.findChild<QWidget*>(QStringLiteral("progress_display")), nullptr);
    }

    // After run_watching_progress: the simulator was called, every time
    // under the progress display and the wait cursor, and the display showed
    // each of `texts` at some call; then the one dialog titled `outcome`
    // opened with neither left under it.
    void expect_progress_then(const std::vector<QString>& texts, const QString& outcome) const {
        const auto shown = messages();
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_EQ(shown[0].title, outcome);
        EXPECT_FALSE(shown[0].progress_shown);
        EXPECT_EQ(shown[0].cursor, std::nullopt);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        ASSERT_FALSE(progress_seen.empty());
        for (const QString& text : progress_seen)
            EXPECT_FALSE(text.isEmpty()) << "a simulator call without the display";
        for (const auto& cursor : cursors_seen) EXPECT_EQ(cursor, Qt::WaitCursor);
        for (const QString& text : texts)
            EXPECT_NE(std::find(progress_seen.begin(), progress_seen.end(), text), progress_seen.end())
                << text.toStdString();
    }

    standin::Simulator& sim = standin::Simulator::instance();
    std::shared_ptr<DialogScript> script = std::make_shared<DialogScript>();
    TempDir temp;
    HYSYSImporterGUI window;
    std::vector<QString> progress_seen;
    std::vector<std::optional<Qt::CursorShape>> cursors_seen;
};

}  // namespace caselift::testing

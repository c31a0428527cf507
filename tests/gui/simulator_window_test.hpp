// What the window's tests against the stand-in simulator share: the
// simulator journaling from a clean state (and reset again afterwards), a
// window whose dialogs are recorded with the number of simulator calls made
// before each, a scratch folder, widgets found by name, and what a progress
// display showed while the simulator was called.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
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

    // From now on, at each simulator call: the progress text `widget` shows
    // ("" when none is visible) and the override cursor.
    void watch_progress(const QWidget& widget) {
        progress_seen.clear();
        cursors_seen.clear();
        sim.set_call_observer([this, &widget](const standin::Call&) {
            auto* text = widget.findChild<QLabel*>(QStringLiteral("progress_text"));
            progress_seen.push_back(text != nullptr && text->isVisible() ? text->text() : QString());
            cursors_seen.push_back(override_cursor());
        });
    }
    void stop_watching_progress() { sim.set_call_observer(nullptr); }

    // The simulator was called, every time under the progress display and
    // the wait cursor, and the display showed each of `texts` at some call.
    void expect_progress_showed(const std::vector<QString>& texts) const {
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

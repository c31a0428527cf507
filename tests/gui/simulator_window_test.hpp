// What the window's tests against the stand-in simulator share: the
// simulator journaling from a clean state (and reset again afterwards), a
// window whose dialogs are recorded with the number of simulator calls made
// before each, and a scratch folder.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "automation/object.hpp"
#include "gui/hysys_importer_gui.hpp"
#include "recording_dialogs.hpp"
#include "standin/simulator.hpp"
#include "xlsx_reader.hpp"

namespace caselift::testing {

class SimulatorWindowTest : public ::testing::Test {
protected:
    SimulatorWindowTest() {
        sim.reset();
        sim.set_journaling(true);
        script->journal_length = [this] { return sim.journal().size(); };
        window.set_dialogs(std::make_unique<RecordingDialogs>(script));
    }
    ~SimulatorWindowTest() override {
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

    standin::Simulator& sim = standin::Simulator::instance();
    std::shared_ptr<DialogScript> script = std::make_shared<DialogScript>();
    TempDir temp;
    HYSYSImporterGUI window;
};

}  // namespace caselift::testing

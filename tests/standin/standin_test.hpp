// Shared by the stand-in simulator's tests: a clean simulator for every test
// and short ways to open cases and capture failure texts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "automation/object.hpp"
#include "base/error.hpp"
#include "standin/simulator.hpp"

namespace caselift::standin::testing {

using automation::Object;
using automation::Value;

inline std::string fixture(const std::string& name) { return std::string(CASELIFT_CASES) + "/" + name; }

// The text of the failure `f` raises, or "(no failure)".
inline std::string failure_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return "(no failure)";
}

// The path as UTF-8 text, as the program hands paths to the simulator.
inline std::string utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }

    static Simulator& sim() { return Simulator::instance(); }
    static Object app() { return sim().application(); }

    // Opens a case through the automation members, as the program does.
    static Object open(const std::string& path) {
        return app().get_object("SimulationCases").call("Open", {path}).as_object();
    }
    static Object open_fixture(const std::string& name) { return open(fixture(name)); }

    static Object stream(const Object& c, const std::string& name) {
        return c.get_object("Flowsheet").get_object("MaterialStreams").call("Item", {name}).as_object();
    }
    static Value value_of(const Object& c, const std::string& stream_name, const std::string& property,
                          const std::string& unit) {
        return stream(c, stream_name).get_object(property).call("GetValue", {unit});
    }
    static std::vector<std::string> names(const Object& collection) {
        std::vector<std::string> out;
        for (const Value& v : collection.elements()) out.push_back(v.as_object().get("name").as_text());
        return out;
    }

private:
    static void clean() {
        sim().set_journaling(false);
        sim().reset();
    }
};

}  // namespace caselift::standin::testing

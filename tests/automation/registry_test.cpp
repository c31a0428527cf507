/*
 * Creates automation objects by ProgID and checks either which server answered or the exact
 * failure text. A test registers a factory through a ScopedServer, create_object finds it by name,
 * and the label read back from the object shows which registration was used. Registrations are
 * visible to the whole program while their ScopedServer lives, so each test keeps its own within a
 * scope and later tests rely on it being gone.
 */
#include "automation/registry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace caselift::automation {
namespace {

// A server that answers every read with its own label.
class Labelled final : public Dispatch {
public:
    explicit Labelled(std::string label) : label_(std::move(label)) {}
    // The member name is ignored, so label_of could ask for any name and get the same answer.
    Value get(std::string_view) override { return Value(label_); }
    void put(std::string_view, const Value&) override {}
    Value call(std::string_view, std::span<const Value>) override { return {}; }
    std::vector<Value> elements() override { return {}; }

private:
    std::string label_;
};

// The lambda copies the label because callers pass a literal, and the temporary string made from
// it is gone before the factory first runs.
ServerFactory serving(const std::string& label) {
    return [label] { return Object(std::make_shared<Labelled>(label)); };
}

std::string label_of(std::string_view progid) { return create_object(progid).get("label").as_text(); }

// Success comes back as a text too, so a creation that wrongly succeeds shows up as a plain
// mismatch in EXPECT_EQ.
std::string failure_text(std::string_view progid) {
    try {
        (void)create_object(progid);
    } catch (const Error& e) {
        // A copy, since the Windows branch shortens it at the first " (". A ProgID containing that
        // sequence would be cut as well, so the tests use none.
        std::string text = e.message();
#ifdef _WIN32
        // COM adds its own detail in parentheses after the common words.
        if (const auto detail = text.find(" ("); detail != std::string::npos) text.resize(detail);
#endif
        return text;
    }
    return "(no failure)";
}

TEST(ScopedServer, ServesItsProgIdInAnyLetterCaseUntilDestroyed) {
    {
        const ScopedServer server("Test.Server", serving("A"));
        EXPECT_EQ(label_of("Test.Server"), "A");
        EXPECT_EQ(label_of("TEST.SERVER"), "A");
        EXPECT_EQ(label_of("test.server"), "A");
    }
    EXPECT_EQ(failure_text("Test.Server"), "Сервер автоматизации «Test.Server» не зарегистрирован");
}

TEST(ScopedServer, NestedRegistrationsRestoreTheOneTheyReplaced) {
    const ScopedServer outer("Test.Nested", serving("outer"));
    {
        // The three spellings differ only in letter case, so each registration must hide the
        // previous one instead of standing beside it.
        const ScopedServer middle("TEST.NESTED", serving("middle"));
        EXPECT_EQ(label_of("Test.Nested"), "middle");
        {
            const ScopedServer inner("test.nested", serving("inner"));
            EXPECT_EQ(label_of("Test.Nested"), "inner");
        }
        // Ending the inner scope brings back "middle", not "outer": each destructor undoes one
        // level, in reverse order of construction.
        EXPECT_EQ(label_of("Test.Nested"), "middle");
    }
    EXPECT_EQ(label_of("Test.Nested"), "outer");
}

TEST(ScopedServer, EachCreationCallsTheFactoryAgain) {
    int made = 0;
    // The factory holds a reference to the counter, which is therefore declared first and outlives
    // the registration.
    const ScopedServer server("Test.Counting", [&made] {
        ++made;
        return Object(std::make_shared<Labelled>("x"));
    });
    const Object a = create_object("Test.Counting");
    const Object b = create_object("Test.Counting");
    EXPECT_EQ(made, 2);
    // Both objects answer "x", so the difference can't come from their contents. Keeping both
    // alive also rules out a reused address.
    EXPECT_FALSE(a == b);
}

TEST(CreateObject, FailsForAProgIdNobodyServes) {
    EXPECT_EQ(failure_text("Excel.Application"), "Сервер автоматизации «Excel.Application» не зарегистрирован");
    EXPECT_EQ(failure_text(""), "Сервер автоматизации «» не зарегистрирован");
}

TEST(CreateObject, FailsWhenTheFactoryGivesNoObject) {
    // The factory runs without error but returns an empty handle. The caller gets the same failure
    // as for an unknown ProgID, never an empty Object.
    const ScopedServer server("Test.Empty", [] { return Object(); });
    EXPECT_EQ(failure_text("Test.Empty"), "Сервер автоматизации «Test.Empty» не зарегистрирован");
}

TEST(CreateObject, ARegisteredServerTakesPrecedenceOverTheSimulator) {
    const ScopedServer server("HYSYS.Application", serving("test double"));
    EXPECT_EQ(label_of("HYSYS.Application"), "test double");
}

#ifndef _WIN32
// This test program is not linked to the stand-in simulator: the object must
// come from the library loaded from beside the core library.
TEST(CreateObject, LoadsTheStandinSimulatorForHysys) {
    const Object app = create_object("hysys.application");
    ASSERT_TRUE(app);
    // The second spelling must reach the very same application, unlike registered factories, which
    // make a new object per call.
    EXPECT_EQ(create_object("HYSYS.Application"), app);  // one shared application per process

    const Object opened =
        app.get_object("SimulationCases").call("Open", {std::string(CASELIFT_CASES) + "/gas_plant.json"}).as_object();
    EXPECT_EQ(opened.get_object("Title").get("Value").as_text(), "Газоперерабатывающая установка");
    // Opening a case also makes it the active one, so its title can be read by this second route.
    EXPECT_EQ(app.get_object("ActiveDocument").get_object("Title").get("Value").as_text(),
              "Газоперерабатывающая установка");
    (void)opened.call("Close", {});
    // The application is shared by the process, so closing the case above also keeps it from
    // leaking into later tests.
    try {
        (void)app.get("ActiveDocument");
        FAIL() << "no case is open";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Приложение HYSYS: нет открытого кейса (член «ActiveDocument»)");
    }
}
#endif

}  // namespace
}  // namespace caselift::automation

// Injected failures (from the case file and through the API), the journal
// and the call counter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin_test.hpp"
#include "xlsx_reader.hpp"

namespace caselift::standin::testing {
namespace {

using Injection = StandinTest;

// The failing case and a second, healthy one are open together. Each failing access is paired with
// a neighbour that differs in one respect, such as the case, the stream or the property, and that
// must still work.
TEST_F(Injection, FailuresFromTheCaseFileHitOnlyTheSelectedMembers) {
    const Object c = open_fixture("failures.json");
    const Object other = open_fixture("gas_plant.json");

    EXPECT_EQ(failure_of([&] { c.put("Visible", 0); }), "Окно кейса недоступно");
    // A put that fails has no effect: the window's visibility stays unset rather than becoming 0.
    EXPECT_EQ(sim().visible("Сбойный кейс"), std::nullopt);
    other.put("Visible", 0);  // another case's objects are not affected
    EXPECT_EQ(sim().visible("Газоперерабатывающая установка"), 0);

    EXPECT_EQ(failure_of([&] { (void)stream(c, "S1").get("ComponentMassFractionValue"); }),
              "Состав потока S1 не рассчитан");
    EXPECT_EQ(stream(c, "S2").get("ComponentMassFractionValue").as_array().size(), 2u);
    // The same stream still gives its temperature, so the failure belongs to the member and not to
    // the whole of S1.
    EXPECT_EQ(stream(c, "S1").get_object("Temperature").call("GetValue", {"C"}).as_double(), 25.0);

    EXPECT_EQ(failure_of([&] { (void)value_of(c, "S2", "Temperature", "C"); }), "Температура потока S2 не рассчитана");
    // Property names are matched without regard to case, and the failure does not depend on the
    // unit asked for. A caller cannot get round it by another spelling or by kelvins.
    EXPECT_EQ(failure_of([&] { (void)value_of(c, "S2", "TEMPERATURE", "K"); }), "Температура потока S2 не рассчитана");
    EXPECT_EQ(value_of(c, "S2", "Pressure", "kPa").as_double(), 202.65);
    EXPECT_EQ(value_of(c, "S1", "Temperature", "C").as_double(), 25.0);

    EXPECT_EQ(failure_of([&] { (void)c.get_object("Flowsheet").get_object("Operations").elements(); }),
              "Список операций недоступен");
    EXPECT_EQ(names(c.get_object("Flowsheet").get_object("EnergyStreams")), std::vector<std::string>{"Q-1"});
    // Failing members do not close the case.
    EXPECT_TRUE(sim().is_open("Сбойный кейс"));
}

// Failures of application-level objects belong to no case object, yet they come from a case file.
// They take effect once that file is open, so its own opening succeeds although it forbids Open,
// and they end when it is closed.
TEST_F(Injection, ACaseFilesApplicationFailuresLastWhileTheCaseIsOpen) {
    caselift::testing::TempDir dir;
    const auto path = dir / "app.json";
    write_file(path, R"({"title": "A", "property_package": "PR", "components": [], "material_streams": [],
        "failures": [{"object": "application", "member": "ActiveDocument", "message": "Нет активного документа"},
                     {"object": "simulation_cases", "member": "Open", "message": "Открытие запрещено"}]})");
    const Object c = open(utf8(path));
    EXPECT_EQ(failure_of([] { (void)app().get("ActiveDocument"); }), "Нет активного документа");
    EXPECT_EQ(failure_of([] { (void)open_fixture("empty.json"); }), "Открытие запрещено");
    (void)c.call("Close", {});
    // Still a failure, but now the simulator's own: no case is open any more, and the injected
    // text is gone.
    EXPECT_EQ(failure_of([] { (void)app().get("ActiveDocument"); }),
              "Приложение HYSYS: нет открытого кейса (член «ActiveDocument»)");
    EXPECT_EQ(open_fixture("empty.json").get_object("Title").get("Value").as_text(), "Пустой кейс");
}

TEST_F(Injection, AFailingCloseLeavesTheCaseOpen) {
    // The arguments are the kind of object, its name, the property, the member and the message.
    // The failure is set before any case is open and applies to the one opened afterwards.
    sim().inject_failure("case", "", "", "Close", "Кейс занят");
    const Object c = open_fixture("gas_plant.json");
    EXPECT_EQ(failure_of([&] { (void)c.call("Close", {}); }), "Кейс занят");
    // The failure strikes before Close does its work, so the case must not be left half closed.
    EXPECT_TRUE(sim().is_open("Газоперерабатывающая установка"));
}

TEST_F(Injection, FailuresThroughTheApiSelectByNamePropertyAndMember) {
    const Object c = open_fixture("failures.json");
    const Object g = open_fixture("gas_plant.json");
    // A selector that is given must match. This failure needs the stream, the property and the
    // member, so the pressure of another stream and the temperature of the same one are still
    // readable.
    sim().inject_failure("property", "Сырой газ", "Pressure", "GetValue", "Давление не рассчитано");
    sim().inject_failure("component", "", "", "name", "Имя компонента недоступно");
    sim().inject_failure("solver", "", "", "", "Решатель недоступен");  // any member
    // A title is selected by the name of its case, so of the two open cases only one loses its
    // title.
    sim().inject_failure("title", "Сбойный кейс", "", "Value", "Заголовок недоступен");

    EXPECT_EQ(failure_of([&] { (void)value_of(g, "Сырой газ", "Pressure", "kPa"); }), "Давление не рассчитано");
    EXPECT_EQ(value_of(g, "Вода", "Pressure", "kPa").as_double(), 6450.0);
    EXPECT_EQ(value_of(g, "Сырой газ", "Temperature", "C").as_double(), 35.0);
    // The component failure names neither a case nor a component, so it hits both cases.
    for (const Object& k : {c, g}) {
        EXPECT_EQ(failure_of([&] {
                      (void)names(k.get_object("Flowsheet").get_object("FluidPackage").get_object("Components"));
                  }),
                  "Имя компонента недоступно");
    }
    // The name of the member is arbitrary: the injected failure answers whichever is asked for.
    EXPECT_EQ(failure_of([&] { (void)g.get_object("Solver").get("Anything"); }), "Решатель недоступен");
    EXPECT_EQ(failure_of([&] { (void)c.get_object("Title").get("Value"); }), "Заголовок недоступен");
    EXPECT_EQ(g.get_object("Title").get("Value").as_text(), "Газоперерабатывающая установка");
    // The API's failures apply to application-level objects too.
    sim().inject_failure("application", "", "", "SimulationCases", "Сервер занят");
    EXPECT_EQ(failure_of([] { (void)app().get("SimulationCases"); }), "Сервер занят");

    // reset drops the injected failures, so the case is opened again and the pressure and the
    // three components that failed above can be read.
    sim().reset();
    const Object again = open_fixture("gas_plant.json");
    EXPECT_EQ(value_of(again, "Сырой газ", "Pressure", "kPa").as_double(), 6500.0);
    EXPECT_EQ(names(again.get_object("Flowsheet").get_object("FluidPackage").get_object("Components")).size(), 3u);
}

// The check is made when the failure is set up. A misspelt kind would otherwise match nothing, and
// a test would wait for a failure that never comes.
TEST_F(Injection, TheApiRefusesAnUnknownKindOrProperty) {
    EXPECT_EQ(failure_of([] { sim().inject_failure("pump", "", "", "name", "m"); }),
              "Неизвестный вид объекта «pump» для внедрения сбоя");
    EXPECT_EQ(failure_of([] { sim().inject_failure("property", "", "Enthalpy", "GetValue", "m"); }),
              "Неизвестное свойство «Enthalpy» для внедрения сбоя");
}

TEST_F(Injection, TheJournalRecordsEachAccessWhenOn) {
    const Object c = open_fixture("failures.json");
    // Fetched before the journal is switched on, so the steps leading to the stream list are
    // missing from the expected entries and the first one is Item.
    const Object streams = c.get_object("Flowsheet").get_object("MaterialStreams");
    EXPECT_TRUE(sim().journal().empty());  // off by default

    // From here to the switch-off the statements make ten accesses. elements() shows up as
    // _NewEnum, and a chain such as Flowsheet, FluidPackage, Components gives an entry for each
    // step.
    sim().set_journaling(true);
    const Object s = streams.call("Item", {"S2"}).as_object();
    // Spelt in lower case on purpose. The journal keeps the member as the caller wrote it, while
    // the property object that comes back is recorded under its proper name, Temperature.
    const Object t = s.get_object("temperature");
    (void)failure_of([&] { (void)t.call("GetValue", {"C"}); });  // failing calls are recorded too
    (void)s.get_object("Pressure").call("GetValue", {"kPa"});
    (void)c.get_object("Flowsheet").get_object("FluidPackage").get_object("Components").elements();
    (void)failure_of([&] { c.put("Visible", 0); });
    sim().set_journaling(false);
    (void)s.get("name");  // not recorded

    struct Expected {
        const char* object;
        const char* name;
        const char* property;
        const char* member;
        std::vector<Value> args;
    };
    const std::vector<Expected> expected = {
        {"material_streams", "", "", "Item", {"S2"}},
        {"material_stream", "S2", "", "temperature", {}},
        {"property", "S2", "Temperature", "GetValue", {"C"}},
        {"material_stream", "S2", "", "Pressure", {}},
        {"property", "S2", "Pressure", "GetValue", {"kPa"}},
        {"case", "Сбойный кейс", "", "Flowsheet", {}},
        {"flowsheet", "", "", "FluidPackage", {}},
        {"fluid_package", "", "", "Components", {}},
        {"components", "", "", "_NewEnum", {}},
        {"case", "Сбойный кейс", "", "Visible", {0}},
    };
    const auto& journal = sim().journal();
    // Fatal, because the loop indexes the journal by the expected entries and would run past the
    // end of a shorter one.
    ASSERT_EQ(journal.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Call& got = journal[i];
        const Expected& want = expected[i];
        EXPECT_EQ(got.object, want.object) << i;
        EXPECT_EQ(got.name, want.name) << i;
        EXPECT_EQ(got.property, want.property) << i;
        EXPECT_EQ(got.member, want.member) << i;
        ASSERT_EQ(got.args.size(), want.args.size()) << i;
        for (std::size_t a = 0; a < want.args.size(); ++a) {
            // The kinds must agree before the values are read. The expected arguments are only
            // texts and whole numbers, so whatever is not a text is compared as an integer; a row
            // with another kind needs a branch of its own.
            ASSERT_EQ(got.args[a].kind(), want.args[a].kind()) << i;
            if (want.args[a].kind() == Value::Kind::Text) EXPECT_EQ(got.args[a].as_text(), want.args[a].as_text());
            else
                EXPECT_EQ(got.args[a].as_int(), want.args[a].as_int());
        }
    }
    sim().clear_journal();
    EXPECT_TRUE(sim().journal().empty());
}

// The numbers on the right are the running count. Getting the application object costs nothing;
// each member access on an object counts one, so the line with Flowsheet, Operations and the
// enumeration takes the count from 4 to 7. Failing calls count as well, including the second Close
// on a case already closed.
TEST_F(Injection, EveryAccessIsCountedWhetherItSucceedsOrNot) {
    EXPECT_EQ(sim().call_count(), 0u);
    const Object cases = app().get_object("SimulationCases");                        // 1
    const Object c = cases.call("Open", {fixture("gas_plant.json")}).as_object();    // 2
    (void)failure_of([&] { (void)c.get("Nonsense"); });                              // 3
    (void)failure_of([&] { (void)cases.call("Open", {fixture("missing.json")}); });  // 4
    (void)c.get_object("Flowsheet").get_object("Operations").elements();             // 5, 6, 7
    (void)c.call("Close", {});                                                       // 8
    (void)failure_of([&] { (void)c.call("Close", {}); });                            // 9
    EXPECT_EQ(sim().call_count(), 9u);
    // The counter works while the journal is off, so the two do not depend on each other.
    EXPECT_TRUE(sim().journal().empty());
    sim().reset();
    EXPECT_EQ(sim().call_count(), 0u);
}

}  // namespace
}  // namespace caselift::standin::testing

// The simulator's members as the program calls them, and how misuse fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "standin/state.hpp"
#include "standin_test.hpp"
#include "xlsx_reader.hpp"

namespace caselift::standin::testing {
namespace {

using Members = StandinTest;

// The expected texts and numbers are the contents of the gas_plant.json fixture, so a change to
// that file must be matched here. The test goes down from the case through its flowsheet to single
// streams, then reads one stream in detail.
TEST_F(Members, TheCaseReadsThroughTheMembersTheProgramCalls) {
    const Object c = open_fixture("gas_plant.json");
    EXPECT_EQ(c.get_object("Title").get("Value").as_text(), "Газоперерабатывающая установка");
    const Object fs = c.get_object("Flowsheet");
    const Object fluid = fs.get_object("FluidPackage");
    EXPECT_EQ(fluid.get("PropertyPackageName").as_text(), "Peng-Robinson");
    // The names are compared as an ordered vector, so this fixes the order in which a collection
    // lists its elements as well as which ones it holds.
    EXPECT_EQ(names(fluid.get_object("Components")), (std::vector<std::string>{"H2O", "Nitrogen", "CO2"}));
    EXPECT_EQ(names(fs.get_object("MaterialStreams")),
              (std::vector<std::string>{"Сырой газ", "Осушенный газ", "Вода"}));
    EXPECT_EQ(names(fs.get_object("EnergyStreams")), (std::vector<std::string>{"Q-100", "Q-101"}));
    EXPECT_EQ(names(fs.get_object("Operations")), (std::vector<std::string>{"V-100", "E-100"}));
    // Only the presence of the solver object is checked: the handle converts to true. The misuse
    // test below shows that asking it for CanSolve fails as an unknown member.
    EXPECT_TRUE(c.get_object("Solver"));

    const Object s = stream(c, "Осушенный газ");
    EXPECT_EQ(s.get("name").as_text(), "Осушенный газ");
    // In the units the program asks for, values come back exactly as stored.
    const std::vector<std::pair<const char*, const char*>> asked = {
        {"MassFlow", "kg/h"}, {"MolarFlow", "kgmole/h"}, {"ActualVolumeFlow", "m3/h"},
        {"Temperature", "C"}, {"Pressure", "kPa"},       {"MassDensity", "kg/m3"},
    };
    // Parallel to `asked`: entry i is the value expected for property i, so both lists must change
    // together. Index 3, for example, asks Temperature in C and expects 30.5. The comparison is
    // exact, with no tolerance, so even a conversion that rounds in the last digit would fail it.
    const std::vector<double> stored = {51948.0, 2597.1, 848.3, 30.5, 6450.0, 61.24};
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const Value v = s.get_object(asked[i].first).call("GetValue", {asked[i].second});
        EXPECT_EQ(v.kind(), Value::Kind::Double);
        EXPECT_EQ(v.as_double(), stored[i]) << asked[i].first;
    }
    // The Value gets a name of its own because `fractions` below is bound by reference to what
    // as_array returns. Were that a reference into a temporary Value, it would dangle after the
    // statement.
    const Value fraction_value = s.get("ComponentMassFractionValue");
    const auto& fractions = fraction_value.as_array();
    // An ASSERT, not an EXPECT, since the lines below index the sequence and must not run on a
    // shorter one. The stream has as many fractions as the fluid package has components, three,
    // and they add up to 0 + 0.02002 + 0.97998 = 1.
    ASSERT_EQ(fractions.size(), 3u);
    EXPECT_EQ(fractions[0].as_double(), 0.0);
    EXPECT_EQ(fractions[1].as_double(), 0.02002);
    EXPECT_EQ(fractions[2].as_double(), 0.97998);
}

// Letter case is varied at each level: application, case collection, case, flowsheet, stream
// collection, stream and property object, and for reads, writes and method calls alike. Only
// member names are varied; the stream name passed to Item is given exactly as stored.
TEST_F(Members, MemberNamesMatchInAnyLetterCase) {
    const Object c = open_fixture("gas_plant.json");
    for (const char* title : {"Title", "TITLE", "title"})
        EXPECT_EQ(c.get_object(title).get("vALUE").as_text(), "Газоперерабатывающая установка") << title;
    const Object streams = c.get_object("flowsheet").get_object("MATERIALSTREAMS");
    const Object s = streams.call("item", {"Вода"}).as_object();
    EXPECT_EQ(s.get("NAME").as_text(), "Вода");
    EXPECT_EQ(s.get_object("massdensity").call("getvalue", {"kg/m3"}).as_double(), 985.1);
    EXPECT_EQ(s.get("componentmassfractionvalue").as_array().size(), 3u);
    EXPECT_EQ(c.get_object("FLOWSHEET").get_object("fluidpackage").get("propertypackagename").as_text(),
              "Peng-Robinson");
    // Visible can be written but not read through the case, so its effect is checked on the
    // simulator, which looks it up by the case's title.
    c.put("VISIBLE", 1);
    EXPECT_EQ(sim().visible("Газоперерабатывающая установка"), 1);
    (void)c.call("close", {});
    EXPECT_FALSE(sim().is_open("Газоперерабатывающая установка"));
    EXPECT_EQ(app()
                  .get_object("simulationcases")
                  .call("OPEN", {fixture("empty.json")})
                  .as_object()
                  .get_object("Title")
                  .get("Value")
                  .as_text(),
              "Пустой кейс");
}

// Comparing two Objects asks whether they stand for the same simulator object, not whether their
// contents are alike. `listed` is held to the end, and the identity is claimed only for that time.
TEST_F(Members, AStreamLookedUpAgainIsTheSameObjectWhileHeld) {
    const Object c = open_fixture("gas_plant.json");
    const Object streams = c.get_object("Flowsheet").get_object("MaterialStreams");
    // Elements are counted from zero, so at(1) is the second stream, «Осушенный газ», the one
    // looked up by name below. A shorter list would make at() throw instead of reading past the
    // end.
    const Object listed = streams.elements().at(1).as_object();
    // Through another collection object too: the stream is one object.
    const Object looked_up =
        c.get_object("Flowsheet").get_object("MaterialStreams").call("Item", {"Осушенный газ"}).as_object();
    EXPECT_EQ(looked_up, listed);
    EXPECT_EQ(streams.call("Item", {"Осушенный газ"}).as_object(), listed);
    EXPECT_FALSE(streams.call("Item", {"Вода"}).as_object() == listed);
    // Its values are still read afresh.
    EXPECT_EQ(looked_up.get("ComponentMassFractionValue").as_array().size(), 3u);
    // Another case of the same file has streams of its own.
    const Object other = open_fixture("gas_plant.json");
    // Both streams have the same name and the same values, since they come from one file. They
    // must still differ, which rules out a comparison by name or content.
    EXPECT_FALSE(stream(other, "Осушенный газ") == listed);
}

// Each kind of wrong use has its own wording: an unknown member, reading what is only written or
// the reverse, calling a property, reading a method, a wrong number of arguments, a wrong argument
// type and a name not found.
TEST_F(Members, MisuseFailsWithATextNamingTheMember) {
    const Object c = open_fixture("gas_plant.json");
    const Object streams = c.get_object("Flowsheet").get_object("MaterialStreams");
    const Object s = stream(c, "Сырой газ");
    const Object t = s.get_object("Temperature");
    // The closures capture the handles above by reference and run only in the loop after the
    // table, so those handles must be declared before it and stay alive until the loop is done.
    struct Case {
        std::function<void()> misuse;
        const char* text;
    };
    // Types are matched strictly. Visible takes an integer, so both the text "0" and the value
    // true are refused rather than converted, and the message tells an integer argument such as 1
    // from a fractional one such as 2.0. Counts are reported as wanted and given: GetValue with C
    // and K gives 1 and 2.
    const std::vector<Case> cases = {
        {[&] { (void)app().get("Documents"); }, "Приложение HYSYS: неизвестный член «Documents»"},
        {[&] { (void)app().call("Quit", {}); }, "Приложение HYSYS: неизвестный член «Quit»"},
        {[&] { app().put("ActiveDocument", c); }, "Приложение HYSYS: член «ActiveDocument» доступен только для чтения"},
        {[&] { (void)app().get_object("SimulationCases").get("Open"); },
         "Коллекция кейсов: член «Open» — метод, его нужно вызывать, а не читать или записывать"},
        {[&] { (void)app().get_object("SimulationCases").call("Open", {}); },
         "Коллекция кейсов: член «Open» принимает аргументов: 1, передано: 0"},
        {[&] { (void)app().get_object("SimulationCases").call("Open", {1}); },
         "Коллекция кейсов: аргумент члена «Open» должен быть текстом, передано значение вида «целое число»"},
        {[&] { (void)c.call("Save", {}); }, "Кейс «Газоперерабатывающая установка»: неизвестный член «Save»"},
        {[&] { c.put("Title", "Другой"); },
         "Кейс «Газоперерабатывающая установка»: член «Title» доступен только для чтения"},
        {[&] { (void)c.call("Title", {}); },
         "Кейс «Газоперерабатывающая установка»: член «Title» — свойство, его нельзя вызвать как метод"},
        {[&] { (void)c.get("Visible"); },
         "Кейс «Газоперерабатывающая установка»: член «Visible» доступен только для записи"},
        {[&] { c.put("Visible", "0"); },
         "Кейс «Газоперерабатывающая установка»: члену «Visible» нужно целое число, передано значение вида «текст»"},
        {[&] { c.put("Visible", true); }, "Кейс «Газоперерабатывающая установка»: члену «Visible» нужно целое число, "
                                          "передано значение вида «логическое значение»"},
        {[&] { (void)c.call("Close", {1}); },
         "Кейс «Газоперерабатывающая установка»: член «Close» принимает аргументов: 0, передано: 1"},
        {[&] { (void)c.get_object("Title").get("Text"); },
         "Заголовок кейса «Газоперерабатывающая установка»: неизвестный член «Text»"},
        {[&] { (void)c.get_object("Solver").get("CanSolve"); },
         "Решатель кейса «Газоперерабатывающая установка»: неизвестный член «CanSolve»"},
        {[&] { (void)c.get_object("Flowsheet").get("Streams"); },
         "Схема кейса «Газоперерабатывающая установка»: неизвестный член «Streams»"},
        {[&] { (void)streams.call("Item", {"Нет такого"}); },
         "Коллекция материальных потоков: поток «Нет такого» не найден (член «Item»)"},
        {[&] { (void)streams.call("Item", {0}); },
         "Коллекция материальных потоков: аргумент члена «Item» должен быть текстом, "
         "передано значение вида «целое число»"},
        {[&] { (void)streams.get("Count"); }, "Коллекция материальных потоков: неизвестный член «Count»"},
        {[&] { (void)s.get("VapourFraction"); }, "Материальный поток «Сырой газ»: неизвестный член «VapourFraction»"},
        {[&] { s.put("name", "Другой"); }, "Материальный поток «Сырой газ»: член «name» доступен только для чтения"},
        {[&] { (void)s.elements(); },
         "Материальный поток «Сырой газ»: объект не является коллекцией (член «_NewEnum»)"},
        {[&] {
             (void)t.call("GetValue", {"C", "K"});
         },
         "Свойство Temperature потока «Сырой газ»: член «GetValue» принимает аргументов: 1, передано: 2"},
        {[&] { (void)t.call("GetValue", {2.0}); },
         "Свойство Temperature потока «Сырой газ»: аргумент члена «GetValue» должен быть текстом, "
         "передано значение вида «число»"},
        {[&] { (void)t.get("Value"); }, "Свойство Temperature потока «Сырой газ»: неизвестный член «Value»"},
        {[&] { (void)c.get_object("Flowsheet").get_object("Operations").elements().at(0).as_object().get("Type"); },
         "Операция «V-100»: неизвестный член «Type»"},
        {[&] { (void)c.get_object("Flowsheet").get_object("Operations").call("Item", {"V-100"}); },
         "Коллекция операций: неизвестный член «Item»"},
        {[&] {
             (void)c.get_object("Flowsheet")
                 .get_object("FluidPackage")
                 .get_object("Components")
                 .elements()
                 .at(2)
                 .as_object()
                 .get("MolecularWeight");
         },
         "Компонент «CO2»: неизвестный член «MolecularWeight»"},
    };
    // The whole text is compared, so the object's description, the member name and the counts are
    // all fixed. On a mismatch the index is printed, counted from zero: 0 is the read of
    // Documents.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(failure_of(cases[i].misuse), cases[i].text) << i;
    // None of it disturbed the case.
    EXPECT_TRUE(sim().is_open("Газоперерабатывающая установка"));
    // The table tries twice to write Visible with a wrong type. No value on record afterwards
    // shows that a refused write leaves no trace.
    EXPECT_EQ(sim().visible("Газоперерабатывающая установка"), std::nullopt);
}

// Three cases are opened and closed out of order. Closing the second leaves the third active;
// closing the third then goes back to the first, passing over the closed second. So the choice
// depends on the order of opening among the cases still open, not on the one opened just before.
TEST_F(Members, ActiveDocumentIsTheLatestCaseStillOpen) {
    const std::string none = "Приложение HYSYS: нет открытого кейса (член «ActiveDocument»)";
    // Goes through the application anew on each call, so each check sees the case active at that
    // moment and not a handle taken earlier.
    auto active_title = [] { return app().get_object("ActiveDocument").get_object("Title").get("Value").as_text(); };
    // Asked before anything is opened. The same text is expected at the end, once the last case is
    // closed, so having had cases makes no difference.
    EXPECT_EQ(failure_of([] { (void)app().get("ActiveDocument"); }), none);

    const Object first = open_fixture("gas_plant.json");
    const Object second = open_fixture("empty.json");
    const Object third = open_fixture("edge_cases.json");
    EXPECT_EQ(active_title(), "Plant");
    (void)second.call("Close", {});
    EXPECT_EQ(active_title(), "Plant");
    (void)third.call("Close", {});
    EXPECT_EQ(active_title(), "Газоперерабатывающая установка");
    // The adopted case is the same case: closing it through ActiveDocument closes `first`.
    (void)app().get_object("ActiveDocument").call("Close", {});
    // `first` came from opening the file, while the close went through a handle got from
    // ActiveDocument. The close reaches both, because being closed belongs to the case and not to
    // a handle.
    EXPECT_EQ(failure_of([&] { (void)first.get("Title"); }),
              "Кейс «Газоперерабатывающая установка» закрыт: обращение к члену «Title» невозможно");
    EXPECT_EQ(failure_of([] { (void)app().get("ActiveDocument"); }), none);
    EXPECT_EQ(sim().open_case_count(), 0u);
}

// Handles are taken at several depths before the close: flowsheet, stream, property object and
// component collection. After it, each of them fails with the title of the case, not with its own
// description as in the misuse test.
TEST_F(Members, ASecondCloseAndEveryMemberOfAClosedCaseFail) {
    const Object c = open_fixture("gas_plant.json");
    const Object fs = c.get_object("Flowsheet");
    const Object s = stream(c, "Вода");
    const Object p = s.get_object("Pressure");
    const Object comps = fs.get_object("FluidPackage").get_object("Components");
    (void)c.call("Close", {});
    EXPECT_FALSE(sim().is_open("Газоперерабатывающая установка"));

    // The common start of the messages; each check adds the member it asked for, spelled as it was
    // asked.
    const std::string closed = "Кейс «Газоперерабатывающая установка» закрыт: обращение к члену ";
    EXPECT_EQ(failure_of([&] { (void)c.call("Close", {}); }), closed + "«Close» невозможно");
    EXPECT_EQ(failure_of([&] { c.put("Visible", 0); }), closed + "«Visible» невозможно");
    EXPECT_EQ(failure_of([&] { (void)fs.get("MaterialStreams"); }), closed + "«MaterialStreams» невозможно");
    EXPECT_EQ(failure_of([&] { (void)s.get("name"); }), closed + "«name» невозможно");
    EXPECT_EQ(failure_of([&] { (void)p.call("GetValue", {"kPa"}); }), closed + "«GetValue» невозможно");
    // Listing a collection has no member name of its own in the call, so the message calls it
    // _NewEnum, just as when an object that is no collection is listed.
    EXPECT_EQ(failure_of([&] { (void)comps.elements(); }), closed + "«_NewEnum» невозможно");
}

// The simulator is asked by title, and here two open cases share one, so the answer for Visible
// comes from the one opened last. Writing 0 to `a` therefore leaves the answer empty; after 1 and
// then 0 are written to `b` the answer is 0, the last value written.
TEST_F(Members, EachOpenIsANewCaseAndVisibleIsRecordedPerCase) {
    const Object a = open_fixture("gas_plant.json");
    const Object b = open_fixture("gas_plant.json");
    EXPECT_EQ(sim().open_case_count(), 2u);
    EXPECT_EQ(sim().visible("Газоперерабатывающая установка"), std::nullopt);

    a.put("Visible", 0);
    EXPECT_EQ(sim().visible("Газоперерабатывающая установка"), std::nullopt);  // b is the most recent
    b.put("Visible", 1);
    b.put("Visible", 0);
    EXPECT_EQ(sim().visible("Газоперерабатывающая установка"), 0);
    // Any integer is recorded as given: 7 comes back as 7 and is not reduced to 1 or to a truth
    // value. The 64-bit type shows that an integer wider than int is accepted too.
    b.put("Visible", std::int64_t{7});
    (void)b.call("Close", {});
    // Still known after the close; and closing one leaves the other open.
    EXPECT_EQ(sim().visible("Газоперерабатывающая установка"), 7);
    // With one title the two questions get answers from different cases: the recorded 7 belongs to
    // the closed `b`, while the title counts as open because `a` still is.
    EXPECT_TRUE(sim().is_open("Газоперерабатывающая установка"));
    EXPECT_EQ(sim().open_case_count(), 1u);
    EXPECT_EQ(a.get_object("Title").get("Value").as_text(), "Газоперерабатывающая установка");
    EXPECT_EQ(sim().visible("Нет такого"), std::nullopt);
    EXPECT_FALSE(sim().is_open("Нет такого"));
}

TEST_F(Members, AClosedCaseIsFreedOnceItsHandlesAreGone) {
    // A batch of reports opens and closes case after case in one process:
    // the simulator must not keep them.
    std::weak_ptr<const CaseModel> data;
    {
        // The handles live in an inner block so that they are destroyed before the last two
        // checks. Moved outside it, they would keep the data alive and the check for its release
        // would fail.
        const Object c = open_fixture("gas_plant.json");
        // Taken while the case is open and last in the simulator's list. A weak pointer watches
        // the data without owning it, so the test itself does not prolong its life.
        data = sim().state().cases.back()->model;
        const Object s = stream(c, "Вода");
        (void)c.call("Close", {});
        EXPECT_FALSE(data.expired());  // the handles still hold it, and fail cleanly
        EXPECT_EQ(failure_of([&] { (void)s.get("name"); }),
                  "Кейс «Газоперерабатывающая установка» закрыт: обращение к члену «name» невозможно");
    }
    // Expired means that no shared owner is left anywhere, so neither the simulator nor the closed
    // case's objects still hold the data.
    EXPECT_TRUE(data.expired());
    EXPECT_TRUE(sim().state().cases.empty());
}

TEST_F(Members, FractionsAreSharedAndPassedAsStored) {
    const Object c = open_fixture("edge_cases.json");
    // Two reads hand over the same sequence: nothing is copied per read.
    const Value first = stream(c, "Rounding").get("ComponentMassFractionValue");
    // The stream is looked up separately for each read, and its temporary handle is gone once the
    // statement ends. The two Values must hold the same array, not merely equal ones, and stay
    // readable without the stream.
    const Value again = stream(c, "Rounding").get("ComponentMassFractionValue");
    EXPECT_TRUE(first.shares_array_with(again));
    EXPECT_EQ(first.as_array().size(), 3u);  // shorter than the five components

    const Value text_value = stream(c, "Text fraction").get("ComponentMassFractionValue");
    const auto& text = text_value.as_array();
    ASSERT_EQ(text.size(), 3u);
    // A text among the fractions is neither refused nor turned into a number. Likewise a null,
    // checked below, becomes an empty value in its place, so the positions of the other entries do
    // not shift.
    EXPECT_EQ(text[1].kind(), Value::Kind::Text);
    EXPECT_EQ(text[1].as_text(), "н/д");
    const Value null_value = stream(c, "Null fraction").get("ComponentMassFractionValue");
    const auto& null = null_value.as_array();
    ASSERT_EQ(null.size(), 3u);
    EXPECT_TRUE(null[1].is_empty());
    // Seven entries against five components, as three above: the sequence is neither cut nor
    // padded to the number of components.
    EXPECT_EQ(stream(c, "Long fractions").get("ComponentMassFractionValue").as_array().size(), 7u);
    // A stream without fractions gives an empty sequence and no failure, unlike a single property
    // without a value, which fails when read, as the next test shows.
    EXPECT_TRUE(stream(c, "Sparse").get("ComponentMassFractionValue").as_array().empty());
}

TEST_F(Members, APropertyStoredAsNullOrLeftOutCannotBeRead) {
    const Object c = open_fixture("edge_cases.json");
    EXPECT_EQ(failure_of([&] { (void)value_of(c, "No temperature", "Temperature", "C"); }),
              "Свойство Temperature потока «No temperature»: значение недоступно");
    // Asking in another unit gives the same failure: with no stored value there is nothing to
    // convert.
    EXPECT_EQ(failure_of([&] { (void)value_of(c, "No temperature", "Temperature", "K"); }),
              "Свойство Temperature потока «No temperature»: значение недоступно");
    EXPECT_EQ(value_of(c, "No temperature", "Pressure", "kPa").as_double(), 250.0);
    // "Sparse" gives only its pressure; every other property is missing.
    EXPECT_EQ(value_of(c, "Sparse", "Pressure", "kPa").as_double(), 500.0);
    for (const char* property : {"MassFlow", "MolarFlow", "ActualVolumeFlow", "Temperature", "MassDensity"}) {
        // The unit kg/h does not fit Temperature or MassDensity, yet the message is about the
        // missing value. A missing value is thus reported ahead of an unsuitable unit.
        EXPECT_EQ(failure_of([&] { (void)value_of(c, "Sparse", property, "kg/h"); }),
                  std::string("Свойство ") + property + " потока «Sparse»: значение недоступно");
    }
}

TEST_F(Members, AStreamNameGivenTwiceIsFoundAsTheFirst) {
    const Object c = open_fixture("edge_cases.json");
    const auto listed = names(c.get_object("Flowsheet").get_object("MaterialStreams"));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Rounding"), 2);
    // The list keeps both streams, but a lookup by name stops at the first: 0.125 is the mass flow
    // of the earlier «Rounding». The second can be reached only through the list.
    EXPECT_EQ(value_of(c, "Rounding", "MassFlow", "kg/h").as_double(), 0.125);
}

// The collections themselves still exist and can be listed; a caller gets zero elements and no
// failure.
TEST_F(Members, AnEmptyCaseHasEmptyCollections) {
    const Object c = open_fixture("empty.json");
    const Object fs = c.get_object("Flowsheet");
    EXPECT_TRUE(fs.get_object("FluidPackage").get_object("Components").elements().empty());
    EXPECT_TRUE(fs.get_object("MaterialStreams").elements().empty());
    EXPECT_TRUE(fs.get_object("EnergyStreams").elements().empty());
    EXPECT_TRUE(fs.get_object("Operations").elements().empty());
}

TEST_F(Members, ResetForgetsCasesAndOldHandlesFail) {
    const Object c = open_fixture("gas_plant.json");
    c.put("Visible", 0);
    sim().reset();
    EXPECT_EQ(sim().open_case_count(), 0u);
    // Here reset differs from a close, after which the last value of Visible stays known. A handle
    // kept from before fails with the same text as on a closed case.
    EXPECT_EQ(sim().visible("Газоперерабатывающая установка"), std::nullopt);
    EXPECT_EQ(failure_of([&] { (void)c.get("Flowsheet"); }),
              "Кейс «Газоперерабатывающая установка» закрыт: обращение к члену «Flowsheet» невозможно");
    EXPECT_EQ(failure_of([] { (void)app().get("ActiveDocument"); }),
              "Приложение HYSYS: нет открытого кейса (член «ActiveDocument»)");
}

// Components, energy streams and a stream's further members, from a case
// file that gives some of them: what a field gives is served, a member whose
// field is absent is unknown to that element, as to a simulator without it.
class NewMembers : public StandinTest {
protected:
    // Overriding SetUp replaces the base fixture's, so that one has to be called explicitly, and
    // before the case is opened.
    void SetUp() override {
        StandinTest::SetUp();
        // What is left out matters as much as what is given. Stream A has no mass_flow, mass
        // enthalpy or component molar flows, the first component and Q-100 are bare names, and B
        // is marked as not solved. Adding one of these fields would turn a failure expected below
        // into a value.
        write_file(dir / "members.json", R"({"title": "M", "property_package": "PR",
            "components": ["H2O", {"name": "Methane", "molecular_weight": 16.043}],
            "material_streams": [
              {"name": "A", "vapour_fraction": 0.75, "heat_flow": -3600.0, "molar_fractions": [0.1, 0.9],
               "component_mass_flows": [1.5, null]},
              {"name": "B", "solved": false, "mass_flow": 10.0, "temperature": null, "vapour_fraction": 1.0,
               "component_molar_flows": [1.0]}],
            "energy_streams": ["Q-100", {"name": "W-100", "heat_flow": 7200.0}]})");
        c = open(utf8(dir / "members.json"));
    }

    // Declared before `c`, so it is destroyed after it: the case handle is released while the
    // directory object still exists.
    caselift::testing::TempDir dir;
    Object c;
};

TEST_F(NewMembers, WhatTheCaseFileGivesIsServed) {
    const Object a = stream(c, "A");
    EXPECT_EQ(a.get_object("VapourFraction").call("GetValue", {""}).as_double(), 0.75);
    // Heat flow is stored per hour and asked for per second, which divides it by 3600: -3600
    // becomes -1 kW, sign kept, and the 7200 of W-100 below becomes 2 kW.
    EXPECT_EQ(a.get_object("HeatFlow").call("GetValue", {"kW"}).as_double(), -1.0);
    EXPECT_EQ(a.get("ComponentMolarFractionValue").stored_numbers()->size(), 2u);
    // Taken by value and not by reference, because the Value it comes from is a temporary that
    // ends with this statement.
    const auto flows = a.get("ComponentMassFlowValue").as_array();
    ASSERT_EQ(flows.size(), 2u);
    EXPECT_TRUE(flows[1].is_empty());  // passed on as the file has it

    const auto components = c.get_object("Flowsheet").get_object("FluidPackage").get_object("Components").elements();
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[1].as_object().get("name").as_text(), "Methane");
    EXPECT_EQ(components[1].as_object().get_object("MolecularWeight").call("GetValue", {""}).as_double(), 16.043);

    const Object energy = c.get_object("Flowsheet").get_object("EnergyStreams");
    EXPECT_EQ(energy.elements().size(), 2u);
    const Object w = energy.call("Item", {"W-100"}).as_object();
    EXPECT_EQ(w.get("name").as_text(), "W-100");
    EXPECT_EQ(w.get_object("HeatFlow").call("GetValue", {"kW"}).as_double(), 2.0);
}

TEST_F(NewMembers, AMemberWithoutItsFieldIsUnknownToThatElement) {
    const Object energy = c.get_object("Flowsheet").get_object("EnergyStreams");
    const auto components = c.get_object("Flowsheet").get_object("FluidPackage").get_object("Components").elements();
    // Absence shows in two ways. An optional member without its field is unknown, so get_object
    // itself fails. MassFlow of stream A also has no field, yet its property object is handed out
    // and only GetValue fails. The last entry has a value but asks for it in a unit that does not
    // apply.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { (void)stream(c, "A").get_object("MassEnthalpy"); },
         "Материальный поток «A»: неизвестный член «MassEnthalpy»"},
        {[&] { (void)stream(c, "A").get("ComponentMolarFlowValue"); },
         "Материальный поток «A»: неизвестный член «ComponentMolarFlowValue»"},
        {[&] { (void)components[0].as_object().get_object("MolecularWeight"); },
         "Компонент «H2O»: неизвестный член «MolecularWeight»"},
        {[&] { (void)energy.call("Item", {"Q-100"}).as_object().get_object("HeatFlow"); },
         "Энергетический поток «Q-100»: неизвестный член «HeatFlow»"},
        {[&] { (void)energy.call("Item", {"Q-999"}); },
         "Коллекция энергетических потоков: поток «Q-999» не найден (член «Item»)"},
        // The six of the stream data workbook every stream has: no field, no value.
        {[&] { (void)stream(c, "A").get_object("MassFlow").call("GetValue", {"kg/h"}); },
         "Свойство MassFlow потока «A»: значение недоступно"},
        {[&] { (void)components[1].as_object().get_object("MolecularWeight").call("GetValue", {"kg/h"}); },
         "Свойство MolecularWeight компонента «Methane»: неизвестная единица измерения «kg/h»"},
    };
    for (const auto& [call, text] : cases) EXPECT_EQ(failure_of(call), text);

    // What the element tells a COM server asking about a member follows its
    // case file, so a macro reading a member the element lacks is told the
    // member does not exist, as a simulator without it would.
    using automation::MemberKind;
    // These answers must agree with the failures above: the members reported there as unknown are
    // Missing here, and those the file gives are properties.
    EXPECT_EQ(stream(c, "A").member_kind("VapourFraction"), MemberKind::Property);
    EXPECT_EQ(stream(c, "A").member_kind("MassEnthalpy"), MemberKind::Missing);
    EXPECT_EQ(components[1].as_object().member_kind("MolecularWeight"), MemberKind::Property);
    EXPECT_EQ(components[0].as_object().member_kind("MolecularWeight"), MemberKind::Missing);
}

// A stream that is not solved gives the simulator's empty value for every
// value it has, in any unit and in every element of its sequences, one per
// component.
TEST_F(NewMembers, AnUnsolvedStreamGivesTheEmptyValueEverywhere) {
    // Stream B covers the ways a value can be stored: a number for its mass flow and vapour
    // fraction, null for its temperature, and for the sequences one entry or no field at all.
    const Object b = stream(c, "B");
    // The file gives 10 kg/h, which a solved stream would return as 0.01 t/h. The empty value
    // replaces it and is not converted either: scaling -32767 to t/h would give -32.767, which a
    // caller could not recognise.
    for (const char* unit : {"kg/h", "t/h"})
        EXPECT_EQ(b.get_object("MassFlow").call("GetValue", {unit}).as_double(), -32767.0) << unit;
    // In a stream that counts as solved a null temperature makes the read fail; here it gives the
    // empty value, and without the shift of 273.15 from C to K.
    EXPECT_EQ(b.get_object("Temperature").call("GetValue", {"K"}).as_double(), -32767.0);
    EXPECT_EQ(b.get_object("VapourFraction").call("GetValue", {""}).as_double(), -32767.0);
    // Neither sequence has two entries in the file: the mass fractions are left out and the molar
    // flows have one. Both come back with two, one for H2O and one for Methane.
    for (const char* sequence : {"ComponentMassFractionValue", "ComponentMolarFlowValue"})
        EXPECT_EQ(*b.get(sequence).stored_numbers(), (std::vector<double>{-32767.0, -32767.0})) << sequence;
    // Being unsolved adds no members: one whose field is absent stays unknown and does not turn
    // into an empty value.
    EXPECT_EQ(failure_of([&] { (void)b.get_object("MassEnthalpy"); }),
              "Материальный поток «B»: неизвестный член «MassEnthalpy»");
}

// What a COM server that cannot tell a property read from a method call by
// its flags asks each object: its member table's answer, given without
// touching the member (no call counted) and also on a closed case.
TEST_F(Members, EachObjectTellsWhatItsMembersAre) {
    using automation::MemberKind;
    const Object c = open_fixture("gas_plant.json");
    const Object fs = c.get_object("Flowsheet");
    const Object streams = fs.get_object("MaterialStreams");
    const Object s = stream(c, "Сырой газ");
    const Object components = fs.get_object("FluidPackage").get_object("Components");
    const Object component = components.elements().at(0).as_object();
    // The same name can differ from object to object: Item is a method of the stream collection
    // but missing from the components. Names in other letter case are included, as they must be
    // matched here just as in real calls.
    const struct {
        Object object;
        const char* member;
        MemberKind kind;
    } cases[] = {
        {app(), "SimulationCases", MemberKind::Property},
        {app(), "ActiveDocument", MemberKind::Property},
        {app(), "Quit", MemberKind::Missing},
        {app().get_object("SimulationCases"), "Open", MemberKind::Method},
        {c, "Title", MemberKind::Property},
        {c, "Visible", MemberKind::Property},  // written only, still a property
        {c, "Close", MemberKind::Method},
        {c, "Save", MemberKind::Missing},
        {streams, "Item", MemberKind::Method},
        {streams, "Count", MemberKind::Missing},
        {s, "MassFlow", MemberKind::Property},
        {s, "NAME", MemberKind::Property},
        {s, "componentmassfractionvalue", MemberKind::Property},
        {s.get_object("Pressure"), "GetValue", MemberKind::Method},
        {s.get_object("Pressure"), "Value", MemberKind::Missing},
        {components, "Item", MemberKind::Missing},
        {component, "name", MemberKind::Property},
    };
    // Read only after the table is built, since building it makes calls of its own to get the
    // objects. Between here and the second reading only member_kind is asked.
    const std::uint64_t calls = sim().call_count();
    for (const auto& [object, member, kind] : cases) EXPECT_EQ(object.member_kind(member), kind) << member;
    EXPECT_EQ(sim().call_count(), calls);

    (void)c.call("Close", {});
    EXPECT_EQ(c.member_kind("Title"), MemberKind::Property);
    // A handle that holds no object has no member table to consult. It answers Unknown, which is
    // kept apart from Missing, the answer of an object that does not have the member.
    EXPECT_EQ(Object().member_kind("Title"), MemberKind::Unknown);
}

}  // namespace
}  // namespace caselift::standin::testing

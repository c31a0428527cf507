/*
 * Checks the values that automation calls pass around: their kinds, typed reads, array storage and
 * sharing, then empty object handles and member name comparison. Most tests are tables of cases
 * run in a loop, with the row index printed on a mismatch. Accesses expected to fail are wrapped
 * in callables and handed to message_of, whose result is compared with the full message, so
 * rewording an error means changing the tables here. The tests share no state and can run in any
 * order.
 */
#include "automation/object.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "failure_text.hpp"

namespace caselift::automation {
namespace {

// A minimal object so Object-valued Values can be built.
class Nothing final : public Dispatch {
public:
    Value get(std::string_view) override { return {}; }
    void put(std::string_view, const Value&) override {}
    Value call(std::string_view, std::span<const Value>) override { return {}; }
    std::vector<Value> elements() override { return {}; }
};

using caselift::testing::message_of;

TEST(Value, EachConstructorGivesItsKind) {
    const Object obj(std::make_shared<Nothing>());
    struct Case {
        Value value;
        Value::Kind kind;
    };
    // The literal "кПа" guards overload choice: a pointer converts to bool more readily than to a
    // string class, so without a constructor fit for literals it would become Bool. The shift
    // gives 1099511627776, which doesn't fit 32 bits yet is still Int. An empty list of numbers is
    // an Array, not Empty.
    const std::vector<Case> cases = {
        {Value(), Value::Kind::Empty},
        {Value(true), Value::Kind::Bool},
        {Value(7), Value::Kind::Int},
        {Value(std::int64_t{1} << 40), Value::Kind::Int},
        {Value(0.5), Value::Kind::Double},
        {Value("кПа"), Value::Kind::Text},
        {Value(std::string("kPa")), Value::Kind::Text},
        {Value(std::string_view("kPa")), Value::Kind::Text},
        {Value(obj), Value::Kind::Object},
        {Value(std::vector<Value>{1.0, 2.0}), Value::Kind::Array},
        {Value::numbers({1.0, 2.0}), Value::Kind::Array},
        {Value::numbers({}), Value::Kind::Array},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].value.kind(), cases[i].kind) << "case " << i;
        // Only the Empty kind counts as empty; an array without elements does not.
        EXPECT_EQ(cases[i].value.is_empty(), cases[i].kind == Value::Kind::Empty) << "case " << i;
    }
}

TEST(Value, TypedAccessGivesTheHeldValue) {
    EXPECT_TRUE(Value(true).as_bool());
    EXPECT_EQ(Value(std::int64_t{-5}).as_int(), -5);
    // 0.25 is exact in binary, so plain equality is enough here.
    EXPECT_EQ(Value(0.25).as_double(), 0.25);
    EXPECT_EQ(Value(3).as_double(), 3.0);  // a whole number passes as a number, as VARIANT coercion would
    EXPECT_EQ(Value("Сырой газ").as_text(), "Сырой газ");
    const Object obj(std::make_shared<Nothing>());
    EXPECT_EQ(Value(obj).as_object(), obj);
    // The array has a name so that whatever as_array refers to stays alive while items is in use.
    const Value array(std::vector<Value>{1.5, "x"});
    const auto& items = array.as_array();
    // ASSERT stops the test on a wrong size, because the indexing below would otherwise run past
    // the end.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].as_double(), 1.5);
    EXPECT_EQ(items[1].as_text(), "x");
}

TEST(Value, TypedAccessOfTheWrongKindFailsNamingBothKinds) {
    struct Case {
        std::function<void()> access;
        const char* text;
    };
    // Widening goes one way: an Int reads as a number, but 1.0 does not read as an integer even
    // though it is whole, a Bool is not a number, and the text "1.5" is not parsed. An empty Value
    // fails too and does not default to zero. The last row holds the right kind with an empty
    // handle inside, so it gets a message of its own instead of the one naming two kinds.
    const std::vector<Case> cases = {
        {[] { (void)Value("1.5").as_double(); }, "Ожидалось значение вида «число», получено «текст»"},
        {[] { (void)Value().as_double(); }, "Ожидалось значение вида «число», получено «пусто»"},
        {[] { (void)Value(true).as_double(); }, "Ожидалось значение вида «число», получено «логическое значение»"},
        {[] { (void)Value(1.0).as_int(); }, "Ожидалось значение вида «целое число», получено «число»"},
        {[] { (void)Value(1).as_bool(); }, "Ожидалось значение вида «логическое значение», получено «целое число»"},
        {[] { (void)Value(2.0).as_text(); }, "Ожидалось значение вида «текст», получено «число»"},
        {[] { (void)Value("obj").as_object(); }, "Ожидалось значение вида «объект», получено «текст»"},
        {[] { (void)Value(std::vector<Value>{}).as_text(); }, "Ожидалось значение вида «текст», получено «массив»"},
        {[] { (void)Value(0.1).as_array(); }, "Ожидалось значение вида «массив», получено «число»"},
        {[] { (void)Value(Object()).as_object(); }, "Получена пустая ссылка на объект"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(message_of(cases[i].access), cases[i].text) << i;
}

TEST(Value, CopiesShareOneArray) {
    // Runs once for an array of Values and once for plain numbers, since sharing has to hold for
    // both ways of storing an array.
    for (const Value& a : {Value(std::vector<Value>{0.1, 0.2, 0.7}), Value::numbers({0.1, 0.2, 0.7})}) {
        const Value b = a;  // NOLINT(performance-unnecessary-copy-initialization)
        EXPECT_TRUE(a.shares_array_with(b));
        // Equal contents in a separately built array do not count as shared; the check is about
        // storage, not equality.
        EXPECT_FALSE(a.shares_array_with(Value::numbers({0.1, 0.2, 0.7})));
    }
    // Scalars have no array to share, so even equal ones give false.
    EXPECT_FALSE(Value(0.1).shares_array_with(Value(0.1)));
    // A null ArrayRef reads as an empty sequence rather than crashing.
    EXPECT_TRUE(Value(ArrayRef{}).as_array().empty());
}

TEST(Value, AnArrayOfNumbersReadsAsAnArrayOfDoubles) {
    // The whole number -3.0 must stay a Double and not turn into an Int, and 1e-300 would become
    // zero if the numbers passed through float.
    const std::vector<double> input = {0.25, -3.0, 1e-300};
    const Value numbers = Value::numbers(input);
    const auto& elements = numbers.as_array();
    ASSERT_EQ(elements.size(), 3u);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        EXPECT_EQ(elements[i].kind(), Value::Kind::Double) << i;
        EXPECT_EQ(elements[i].as_double(), input[i]) << i;
    }
    EXPECT_TRUE(Value::numbers({}).as_array().empty());
    // Kept as the numbers themselves; an array of Values is not, whatever it holds.
    ASSERT_NE(numbers.stored_numbers(), nullptr);
    EXPECT_EQ(*numbers.stored_numbers(), input);
    EXPECT_EQ(Value(std::vector<Value>{0.25}).stored_numbers(), nullptr);
    // A lone number is no array, so the result is a null pointer, not a failure. Callers must test
    // for null before using it.
    EXPECT_EQ(Value(0.25).stored_numbers(), nullptr);
}

TEST(Value, ElementsReadAsNumbers) {
    const Value numbers = Value::numbers({0.5, 2.0});
    const Value mixed(std::vector<Value>{0.5, 2, "x"});
    EXPECT_EQ(numbers.array_size(), 2u);
    EXPECT_EQ(mixed.array_size(), 3u);
    // A null array reference counts as zero elements, in line with how as_array reads it.
    EXPECT_EQ(Value(ArrayRef{}).array_size(), 0u);
    EXPECT_EQ(numbers.number_at(1), 2.0);
    EXPECT_EQ(mixed.number_at(0), 0.5);
    EXPECT_EQ(mixed.number_at(1), 2.0);  // a whole number, as as_double takes it
    // Indexes start at zero, so an index equal to the size is the first invalid one: 2 for two
    // elements, 3 for three. That message gives the index and the size, while a bad element or a
    // Value that is not an array is reported by kind. The lambdas refer to the local arrays and
    // must run before this test returns.
    const std::vector<std::pair<std::function<void()>, const char*>> failures = {
        {[&] { (void)mixed.number_at(2); }, "Ожидалось значение вида «число», получено «текст»"},
        {[&] { (void)numbers.number_at(2); }, "Нет элемента 2 в массиве из 2 элементов"},
        {[&] { (void)mixed.number_at(3); }, "Нет элемента 3 в массиве из 3 элементов"},
        {[] { (void)Value(0.5).array_size(); }, "Ожидалось значение вида «массив», получено «число»"},
        {[] { (void)Value("x").number_at(0); }, "Ожидалось значение вида «массив», получено «текст»"},
    };
    for (std::size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(message_of(failures[i].first), failures[i].second) << i;
}

TEST(Object, AnEmptyHandleFailsOnEveryUse) {
    const Object empty;
    EXPECT_FALSE(empty);
    // Each operation must fail before reaching an object, with one common message that doesn't
    // depend on the member or its arguments.
    const std::vector<std::function<void()>> uses = {
        [&] { (void)empty.get("Title"); }, [&] { (void)empty.get_object("Title"); },
        [&] { empty.put("Visible", 0); },  [&] { (void)empty.call("Close", {}); },
        [&] { (void)empty.elements(); },
    };
    for (std::size_t i = 0; i < uses.size(); ++i)
        EXPECT_EQ(message_of(uses[i]), "Обращение к пустой ссылке на объект") << i;
}

TEST(Object, GetObjectRequiresAnObject) {
    class Texts final : public Dispatch {
    public:
        // The read itself succeeds and gives text, so the failure comes from the conversion to an
        // object, worded just as as_object words it.
        Value get(std::string_view) override { return Value("не объект"); }
        void put(std::string_view, const Value&) override {}
        Value call(std::string_view, std::span<const Value>) override { return {}; }
        std::vector<Value> elements() override { return {}; }
    };
    const Object o(std::make_shared<Texts>());
    EXPECT_EQ(message_of([&] { (void)o.get_object("Flowsheet"); }),
              "Ожидалось значение вида «объект», получено «текст»");
}

TEST(SameMember, FoldsAsciiLetterCaseOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // The rows around letters catch folding that merely ignores bit 0x20: "@" is 0x40 and "`" is
    // 0x60, just below the letters, and "[" comes right after "Z". In UTF-8 "И" and "и" end in
    // 0x98 and 0xB8, which differ by that same bit, so a careless fold would match them too.
    // "Titl" checks that a prefix is not a match, and "Iten" that the last character is compared.
    const std::vector<Case> cases = {
        {"name", "Name", true},
        {"GetValue", "GETVALUE", true},
        {"ComponentMassFractionValue", "componentmassfractionvalue", true},
        {"_NewEnum", "_newenum", true},
        {"", "", true},
        {"Item", "Items", false},
        {"Item", "Iten", false},
        {"Title", "Titl", false},
        {"A1", "a1", true},
        {"[", "{", false},  // '[' and '{' differ by the case bit but are not letters
        {"@", "`", false},
        {"Имя", "имя", false},  // Cyrillic is not folded: member names are ASCII
    };
    for (const auto& c : cases) EXPECT_EQ(same_member(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace caselift::automation

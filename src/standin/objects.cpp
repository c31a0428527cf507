/*
 * Serves the tree of automation objects that a client walks from the application down to single
 * property values. Each class gives a member table and overrides that act on a table index; the
 * base StandinObject takes a member name, reports the access to the simulator state, turns the
 * name into that index and hands it to the override. Objects of a case hold a shared pointer to
 * its CaseState and plain references into its model, so the pointer must live as long as the
 * references. The application and the collection of cases stand above all cases and carry a null
 * pointer instead. Material streams are handed out through a cache in the case state; other
 * objects are made anew on each read.
 */
#include "standin/objects.hpp"

#include <array>
#include <cstddef>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "standin/state.hpp"

namespace caselift::standin {

namespace {

using automation::Object;
using automation::Value;

// How a member may be used. An entry has exactly one of these, and resolve refuses the other two,
// so a member cannot be both readable and writable.
enum class Access { Read, Write, Method };

// One row of a member table. Its position is what read, write and invoke receive, so reordering a
// table means changing the index checks in that class too.
struct Member {
    std::string_view name;
    Access access;
    std::size_t arity = 0;  // methods only; a method's one argument is always a text
};

Simulator::State& state() { return Simulator::instance().state(); }

// Puts a name in quotation marks after a noun: "поток" and "S1" give "поток «S1»".
std::string with_name(std::string_view what, std::string_view name) {
    std::string s{what};
    s += " «";
    s += name;
    s += "»";
    return s;
}

std::string member_text(std::string_view member) { return with_name("член", member); }

// What every stand-in object shares: the entry through State::enter, the
// member table lookup and the failure texts for misuse.
class StandinObject : public automation::Dispatch {
public:
    // The access is reported before the name is looked up, so the state sees a call even when the
    // member turns out to be unknown. The same order holds for put, call and elements.
    Value get(std::string_view member) final {
        enter(member, {});
        return read(resolve(member, Access::Read, 0));
    }

    // The value is shown to the state as a span of one argument, without a copy.
    void put(std::string_view member, const Value& value) final {
        enter(member, std::span<const Value>(&value, 1));
        write(resolve(member, Access::Write, 1), value);
    }

    // resolve checks the argument count against the table first, so invoke may rely on it, as
    // text_argument does when it takes the first argument.
    Value call(std::string_view member, std::span<const Value> args) final {
        enter(member, args);
        return invoke(resolve(member, Access::Method, args.size()), args);
    }

    // Going through a collection has no table entry; it is reported under the fixed name
    // "_NewEnum", which is the name a failure rule must give to hit it. A class that returns true
    // from is_collection must also override enumerate.
    std::vector<Value> elements() final {
        static constexpr std::string_view kEnum = "_NewEnum";
        enter(kEnum, {});
        if (!is_collection()) fail("объект не является коллекцией (член «_NewEnum»)");
        return enumerate();
    }

    // From the member table alone: asking is no access to the member.
    automation::MemberKind member_kind(std::string_view member) const noexcept final {
        // The pointer difference is the table index, which works because members() returns the
        // same static array on each call. A member listed in the table but left out of this
        // element's case data counts as missing.
        const Member* m = find(member);
        if (m == nullptr || !has(static_cast<std::size_t>(m - members().data())))
            return automation::MemberKind::Missing;
        return m->access == Access::Method ? automation::MemberKind::Method : automation::MemberKind::Property;
    }

protected:
    // `owner` is null for objects that belong to no case.
    StandinObject(Kind kind, std::shared_ptr<CaseState> owner) : kind_(kind), owner_(std::move(owner)) {}

    Kind kind() const noexcept { return kind_; }
    const std::shared_ptr<CaseState>& owner() const noexcept { return owner_; }
    // Dereferences the owner unchecked, so a class built with a null owner must not call it, not
    // even from describe().
    const CaseModel& model() const noexcept { return *owner_->model; }

    // The object in failure texts, with a capital letter: "Материальный поток «Сырой газ»".
    virtual std::string describe() const = 0;
    virtual std::span<const Member> members() const = 0;
    // For the journal and failure injection.
    virtual std::string_view name() const noexcept { return {}; }
    // Empty means the object is not a property; PropertyObject gives the member name it was read
    // from.
    virtual std::string_view property() const noexcept { return {}; }

    // Called only with the index of a member of the matching access.
    virtual Value read(std::size_t) { unreachable(); }
    virtual void write(std::size_t, const Value&) { unreachable(); }
    virtual Value invoke(std::size_t, std::span<const Value>) { unreachable(); }
    virtual bool is_collection() const noexcept { return false; }
    // Whether this object has the member of its table at `index`: an element
    // whose case file leaves a field out does not.
    virtual bool has(std::size_t) const noexcept { return true; }
    virtual std::vector<Value> enumerate() { unreachable(); }

    // Builds "<object>: <problem>" and throws. The default argument is evaluated at the call, so
    // the error carries the place that called fail, not this function.
    [[noreturn]] void fail(std::string_view problem,
                           std::source_location where = std::source_location::current()) const {
        std::string text = describe();
        text += ": ";
        text += problem;
        throw Error(std::move(text), where);
    }

    // The text argument of a one-argument method.
    const std::string& text_argument(std::span<const Value> args, std::string_view member) const {
        // Needs at least one argument, which holds for methods whose table entry has arity 1.
        const Value& v = args.front();
        if (v.kind() != Value::Kind::Text) {
            std::string problem = "аргумент члена «";
            problem += member;
            problem += "» должен быть текстом, передано значение вида «";
            problem += Value::kind_name(v.kind());
            problem += "»";
            fail(problem);
        }
        // Refers to the caller's argument, so the result must not be kept after the call ends.
        return v.as_text();
    }

private:
    // Reached when a table lists a member but the class does not override the matching read, write
    // or invoke.
    [[noreturn]] void unreachable() const { fail("внутренняя ошибка: член без реализации"); }

    void enter(std::string_view member, std::span<const Value> args) const {
        state().enter(owner_.get(), kind_, name(), property(), member, args);
    }

    // The member's entry in the table, or nullptr.
    const Member* find(std::string_view member) const noexcept {
        // A copy of the span, not of the table: the returned pointer aims into the static array
        // and stays valid after this function ends.
        const auto table = members();
        // The program spells members as the tables do, so an exact match is
        // looked for first; letter case is folded only when that finds none.
        for (const Member& m : table)
            if (m.name == member) return &m;
        for (const Member& m : table)
            if (automation::same_member(m.name, member)) return &m;
        return nullptr;
    }

    // Turns a name into a table index or fails, checking in turn that the name is known, that the
    // use fits and that the argument count matches. It looks at the table only; whether a given
    // element really has the member is left to Element::read.
    std::size_t resolve(std::string_view member, Access wanted, std::size_t arg_count) const {
        const Member* found = find(member);
        if (found == nullptr) fail("неизвестный " + member_text(member));
        const Member& m = *found;
        // The order decides the text. Once methods are ruled out on both sides, a Read entry here
        // means an attempted write, such as putting "Title" on a case, and what remains is reading
        // a Write entry, such as "Visible".
        if (m.access != wanted) {
            if (m.access == Access::Method)
                fail(member_text(member) + " — метод, его нужно вызывать, а не читать или записывать");
            if (wanted == Access::Method) fail(member_text(member) + " — свойство, его нельзя вызвать как метод");
            if (m.access == Access::Read) fail(member_text(member) + " доступен только для чтения");
            fail(member_text(member) + " доступен только для записи");
        }
        // Properties skip this check: get and put pass fixed counts of 0 and 1, and their arity
        // stays 0.
        if (wanted == Access::Method && arg_count != m.arity)
            fail(member_text(member) + " принимает аргументов: " + std::to_string(m.arity) +
                 ", передано: " + std::to_string(arg_count));
        return static_cast<std::size_t>(found - members().data());
    }

    Kind kind_;
    // Shared ownership keeps the case data in place while a client still holds any object made
    // from it.
    std::shared_ptr<CaseState> owner_;
};

// Makes a new T and wraps it for return. Two reads of one member therefore give two distinct
// objects, which is why material streams go through stream_object instead.
template <class T, class... Args>
Value object(Args&&... args) {
    return Value(Object(std::make_shared<T>(std::forward<Args>(args)...)));
}

// The members an element of `owner` may have, each a property to read: its
// name, then its owner's table. An element that lacks one of the table's
// members refuses it as it refuses a member it never had.
template <Owner kOwner>
constexpr auto element_members() {
    // Built at compile time. Row r of the owner's table lands at index r + 1 because "name" takes
    // index 0: "Temperature" is row 3 and so index 4. Element::has and Element::read undo the
    // shift by subtracting 1. For material streams the 20 rows give 21 entries.
    std::array<Member, 1 + members_of(kOwner).size()> out{};
    out[0] = {"name", Access::Read};
    for (std::size_t i = 0; i < members_of(kOwner).size(); ++i)
        out[1 + i] = {members_of(kOwner)[i].member, Access::Read};
    return out;
}
// These three arrays have static storage, so the spans that members() returns to them never
// dangle.
constexpr auto kStreamMemberList = element_members<Owner::MaterialStream>();
constexpr auto kComponentMemberList = element_members<Owner::Component>();
constexpr auto kEnergyStreamMemberList = element_members<Owner::EnergyStream>();
constexpr Member kNameOnly[] = {{"name", Access::Read}};

// "потока «Сырой газ»", "компонента «Methane»", ...
std::string of_element(Owner owner, std::string_view name) {
    switch (owner) {
    case Owner::MaterialStream: return with_name("потока", name);
    case Owner::Component: return with_name("компонента", name);
    case Owner::EnergyStream: return with_name("энергетического потока", name);
    }
    return {};
}

// ----------------------------------------------------------------- streams

class PropertyObject final : public StandinObject {
public:
    // `row` indexes both the owner's table and the element's data without a bounds check.
    // Element::read creates this object only after has() has confirmed the row.
    PropertyObject(std::shared_ptr<CaseState> owner, const ElementModel& element, Owner element_owner, std::size_t row)
        : StandinObject(Kind::Property, std::move(owner)),
          element_(element),
          info_(members_of(element_owner)[row]),
          data_(element.members[row]),
          owner_(element_owner) {}

private:
    static constexpr Member kMembers[] = {{"GetValue", Access::Method, 1}};
    std::span<const Member> members() const override { return kMembers; }
    std::string_view name() const noexcept override { return element_.name; }
    std::string_view property() const noexcept override { return info_.member; }
    std::string describe() const override {
        std::string s = "Свойство ";
        s += info_.member;
        s += " ";
        s += of_element(owner_, element_.name);
        return s;
    }

    // Fails in two separate cases: the element has the member but no number for it, or the unit is
    // unknown for this quantity.
    Value invoke(std::size_t, std::span<const Value> args) override {
        const std::string& unit = text_argument(args, "GetValue");
        const auto& stored = data_.number;
        if (!stored) fail("значение недоступно");
        // Conversion comes before the test for the two special numbers, so an unknown unit is
        // refused even for a value that is not computed. For those numbers the converted result is
        // dropped: a stored -32767 comes back as -32767 whatever the unit.
        const auto value = convert(info_.quantity, *stored, unit);
        if (!value) fail(with_name("неизвестная единица измерения", unit));
        // The simulator's empty value is the same in every unit.
        return Value(*stored == kNotComputed || *stored == kHidden ? *stored : *value);
    }

    // This and the next two are references, into the case model and the constant tables; the case
    // state held by the base keeps the model's part alive.
    const ElementModel& element_;
    const MemberInfo& info_;
    const MemberData& data_;
    // Which member table the element uses. It shares its name with the base's private pointer to
    // the case state, which is reached here through owner().
    Owner owner_;
};

// What a material stream, a component and an energy stream share: a name
// and the members of their owner's table, found by name.
template <Owner kOwner>
class Element : public StandinObject {
public:
    Element(Kind kind, std::shared_ptr<CaseState> state_owner, const ElementModel& element)
        : StandinObject(kind, std::move(state_owner)), element_(element) {}

protected:
    std::span<const Member> members() const override {
        if constexpr (kOwner == Owner::MaterialStream) return kStreamMemberList;
        else if constexpr (kOwner == Owner::Component)
            return kComponentMemberList;
        else
            return kEnergyStreamMemberList;
    }
    std::string_view name() const noexcept override { return element_.name; }

    // The data may hold fewer rows than the table. With 5 rows, index 5 is row 4 and is looked at,
    // while index 6 is row 5 and is missing.
    bool has(std::size_t index) const noexcept override {
        if (index == 0) return true;
        const std::size_t row = index - 1;
        return row < element_.members.size() && element_.members[row].present;
    }

    // Gives the name as text, a sequence as its stored array, and anything else as a property
    // object. A property without a number still yields an object; the failure comes later, from
    // GetValue.
    Value read(std::size_t index) override {
        if (index == 0) return Value(element_.name);
        const std::size_t row = index - 1;
        const MemberInfo& info = members_of(kOwner)[row];
        // resolve has accepted the name because the table lists it, so an absent member must be
        // refused here, with the same wording as an unknown one.
        if (!has(index)) fail("неизвестный " + member_text(info.member));
        const MemberData& data = element_.members[row];
        if (info.sequence) return data.sequence;  // shares the array, never copies it
        return object<PropertyObject>(owner(), element_, kOwner, row);
    }

    const ElementModel& element_;
};

// Made only by MaterialStreams::stream_object, so that holders of one stream share one object.
class MaterialStream final : public Element<Owner::MaterialStream> {
public:
    MaterialStream(std::shared_ptr<CaseState> owner, const ElementModel& stream)
        : Element(Kind::MaterialStream, std::move(owner), stream) {}

private:
    std::string describe() const override { return with_name("Материальный поток", element_.name); }
};

// Lookup by name and enumeration both end in stream_object, so they give the same object for a
// stream that is still held.
class MaterialStreams final : public StandinObject {
public:
    explicit MaterialStreams(std::shared_ptr<CaseState> owner)
        : StandinObject(Kind::MaterialStreams, std::move(owner)) {}

private:
    static constexpr Member kMembers[] = {{"Item", Access::Method, 1}};
    std::span<const Member> members() const override { return kMembers; }
    std::string describe() const override { return "Коллекция материальных потоков"; }
    bool is_collection() const noexcept override { return true; }

    Value invoke(std::size_t, std::span<const Value> args) override {
        const std::string& wanted = text_argument(args, "Item");
        const ElementModel* stream = model().find_stream(wanted);
        if (stream == nullptr) fail(with_name("поток", wanted) + " не найден (член «Item»)");
        // find_stream points into the model's vector, so the subtraction gives the stream's
        // position, which is also its slot in the cache. If two streams share a name, Item reaches
        // the first, while enumeration gives both.
        return stream_object(static_cast<std::size_t>(stream - model().streams.data()));
    }

    std::vector<Value> enumerate() override {
        std::vector<Value> out;
        out.reserve(model().streams.size());
        for (std::size_t i = 0; i < model().streams.size(); ++i) out.push_back(stream_object(i));
        return out;
    }

    // The stream's object: the one still held by someone, or a new one.
    Value stream_object(std::size_t index) {
        // The cache lives in the case state, so separate MaterialStreams objects of one case share
        // it. It must not own the streams: each stream owns the case state, and the two would keep
        // each other alive for good.
        auto& known = owner()->stream_objects;
        // Sizes the cache to one slot per stream on first use; new slots are empty, and locking
        // them gives null.
        if (known.size() != model().streams.size()) known.resize(model().streams.size());
        // Null when the slot was never filled or its last holder has let go; then a new object
        // takes the slot.
        if (auto held = known[index].lock()) return Value(Object(std::move(held)));
        auto made = std::make_shared<MaterialStream>(owner(), model().streams[index]);
        // The slot must be filled before the next line moves `made` away and leaves it empty.
        known[index] = made;
        return Value(Object(std::move(made)));
    }
};

// --------------------------------------- components, energy streams, operations

class Component final : public Element<Owner::Component> {
public:
    Component(std::shared_ptr<CaseState> owner, const ElementModel& component)
        : Element(Kind::Component, std::move(owner), component) {}

private:
    std::string describe() const override { return with_name("Компонент", element_.name); }
};

class EnergyStream final : public Element<Owner::EnergyStream> {
public:
    EnergyStream(std::shared_ptr<CaseState> owner, const ElementModel& stream)
        : Element(Kind::EnergyStream, std::move(owner), stream) {}

private:
    std::string describe() const override { return with_name("Энергетический поток", element_.name); }
};

// An element that has a name and nothing else.
class NamedElement final : public StandinObject {
public:
    // Keeps a reference to the name, so it must be given the model's own string; a temporary would
    // dangle.
    NamedElement(Kind kind, std::shared_ptr<CaseState> owner, const std::string& element_name)
        : StandinObject(kind, std::move(owner)), name_(element_name) {}

private:
    std::span<const Member> members() const override { return kNameOnly; }
    std::string_view name() const noexcept override { return name_; }
    // The wording fits because operations are the one kind this class is created for.
    std::string describe() const override { return with_name("Операция", name_); }
    Value read(std::size_t) override { return Value(name_); }

    const std::string& name_;
};

// A collection of named elements, gone through in order; energy streams are
// also looked up by name.
class NameCollection final : public StandinObject {
public:
    // `kind` is what the collection itself is, `element_kind` what its elements become. `elements`
    // must be a vector of the owner's model, since only a reference is kept.
    NameCollection(Kind kind, Kind element_kind, std::shared_ptr<CaseState> owner,
                   const std::vector<ElementModel>& elements)
        : StandinObject(kind, std::move(owner)), element_kind_(element_kind), elements_(elements) {}

private:
    static constexpr Member kItem[] = {{"Item", Access::Method, 1}};
    // For components and operations the table is empty, so "Item" is refused there as unknown and
    // such collections can only be enumerated.
    std::span<const Member> members() const override {
        if (kind() == Kind::EnergyStreams) return kItem;
        return {};
    }
    std::string describe() const override {
        switch (kind()) {
        case Kind::Components: return "Коллекция компонентов";
        case Kind::EnergyStreams: return "Коллекция энергетических потоков";
        default: return "Коллекция операций";
        }
    }
    bool is_collection() const noexcept override { return true; }

    Value invoke(std::size_t, std::span<const Value> args) override {
        const std::string& wanted = text_argument(args, "Item");
        // A linear search with exact spelling; the first of several equal names wins.
        for (const ElementModel& e : elements_)
            if (e.name == wanted) return element_object(e);
        // Speaking of a stream is right here because only the energy stream collection lists
        // "Item". fail does not return, so no value is needed after it.
        fail(with_name("поток", wanted) + " не найден (член «Item»)");
    }

    std::vector<Value> enumerate() override {
        std::vector<Value> out;
        out.reserve(elements_.size());
        for (const ElementModel& e : elements_) out.push_back(element_object(e));
        return out;
    }

    // Makes a fresh object on each call, so enumerating twice gives different objects for the same
    // element.
    Value element_object(const ElementModel& e) const {
        switch (element_kind_) {
        case Kind::Component: return object<Component>(owner(), e);
        case Kind::EnergyStream: return object<EnergyStream>(owner(), e);
        default: return object<NamedElement>(element_kind_, owner(), e.name);
        }
    }

    Kind element_kind_;
    const std::vector<ElementModel>& elements_;
};

// ------------------------------------------------------------- case parts

class FluidPackage final : public StandinObject {
public:
    explicit FluidPackage(std::shared_ptr<CaseState> owner) : StandinObject(Kind::FluidPackage, std::move(owner)) {}

private:
    static constexpr Member kMembers[] = {{"PropertyPackageName", Access::Read}, {"Components", Access::Read}};
    std::span<const Member> members() const override { return kMembers; }
    std::string describe() const override { return with_name("Пакет флюида кейса", model().title); }

    // Index 0 is the package name as plain text; the other entry, "Components", is a collection
    // over the model's component list.
    Value read(std::size_t index) override {
        if (index == 0) return Value(model().property_package);
        return object<NameCollection>(Kind::Components, Kind::Component, owner(), model().components);
    }
};

class Flowsheet final : public StandinObject {
public:
    explicit Flowsheet(std::shared_ptr<CaseState> owner) : StandinObject(Kind::Flowsheet, std::move(owner)) {}

private:
    static constexpr Member kMembers[] = {
        {"FluidPackage", Access::Read},
        {"MaterialStreams", Access::Read},
        {"EnergyStreams", Access::Read},
        {"Operations", Access::Read},
    };
    std::span<const Member> members() const override { return kMembers; }
    std::string describe() const override { return with_name("Схема кейса", model().title); }

    // The cases follow the order of kMembers. The default stands for index 3, "Operations", so a
    // member added to the table needs a case of its own or it would return the operations.
    Value read(std::size_t index) override {
        switch (index) {
        case 0: return object<FluidPackage>(owner());
        case 1: return object<MaterialStreams>(owner());
        case 2: return object<NameCollection>(Kind::EnergyStreams, Kind::EnergyStream, owner(), model().energy_streams);
        default: return object<NameCollection>(Kind::Operations, Kind::Operation, owner(), model().operations);
        }
    }
};

// The title is an object rather than text: a client reads "Title" on the case and then "Value" on
// the result.
class Title final : public StandinObject {
public:
    explicit Title(std::shared_ptr<CaseState> owner) : StandinObject(Kind::Title, std::move(owner)) {}

private:
    static constexpr Member kMembers[] = {{"Value", Access::Read}};
    std::span<const Member> members() const override { return kMembers; }
    std::string_view name() const noexcept override { return model().title; }
    std::string describe() const override { return with_name("Заголовок кейса", model().title); }
    Value read(std::size_t) override { return Value(model().title); }
};

// Only stored by the program: it has no members.
class Solver final : public StandinObject {
public:
    explicit Solver(std::shared_ptr<CaseState> owner) : StandinObject(Kind::Solver, std::move(owner)) {}

private:
    std::span<const Member> members() const override { return {}; }
    std::string describe() const override { return with_name("Решатель кейса", model().title); }
};

// A handle to an open case. Several handles may exist for one case, and what they change lies in
// the shared CaseState, not in the handle.
class Case final : public StandinObject {
public:
    explicit Case(std::shared_ptr<CaseState> owner) : StandinObject(Kind::Case, std::move(owner)) {}

private:
    static constexpr Member kMembers[] = {
        {"Title", Access::Read},    {"Flowsheet", Access::Read},  {"Solver", Access::Read},
        {"Visible", Access::Write}, {"Close", Access::Method, 0},
    };
    std::span<const Member> members() const override { return kMembers; }
    std::string_view name() const noexcept override { return model().title; }
    std::string describe() const override { return with_name("Кейс", model().title); }

    // Follows the first three rows of kMembers; "Visible" and "Close" never arrive here because
    // resolve lets only Read entries through.
    Value read(std::size_t index) override {
        switch (index) {
        case 0: return object<Title>(owner());
        case 1: return object<Flowsheet>(owner());
        default: return object<Solver>(owner());
        }
    }

    // "Visible" is the one writable entry, so the index is ignored. A value that is not an integer
    // is refused before the state changes.
    void write(std::size_t, const Value& value) override {
        if (value.kind() != Value::Kind::Int) {
            std::string problem = "члену «Visible» нужно целое число, передано значение вида «";
            problem += Value::kind_name(value.kind());
            problem += "»";
            fail(problem);
        }
        owner()->visible = value.as_int();
    }

    // "Close" is the one method and takes no arguments. This handle keeps its own share of the
    // case state after the call, and the client gets an empty value.
    Value invoke(std::size_t, std::span<const Value>) override {
        state().close(owner());
        return Value();
    }
};

// ------------------------------------------------------------- application

class SimulationCases final : public StandinObject {
public:
    SimulationCases() : StandinObject(Kind::SimulationCases, nullptr) {}

private:
    static constexpr Member kMembers[] = {{"Open", Access::Method, 1}};
    std::span<const Member> members() const override { return kMembers; }
    std::string describe() const override { return "Коллекция кейсов"; }

    // The order matters: a case that cannot be loaded fails before anything is registered, and the
    // handle is made before add, so if making it throws, the state is not left with a case the
    // client never received.
    Value invoke(std::size_t, std::span<const Value> args) override {
        const auto loaded = state().load(text_argument(args, "Open"));
        Value handle = object<Case>(loaded);
        state().add(loaded);
        return handle;
    }
};

class Application final : public StandinObject {
public:
    Application() : StandinObject(Kind::Application, nullptr) {}

private:
    static constexpr Member kMembers[] = {{"ActiveDocument", Access::Read}, {"SimulationCases", Access::Read}};
    std::span<const Member> members() const override { return kMembers; }
    std::string describe() const override { return "Приложение HYSYS"; }

    // Index 1 is the collection of cases and works with none open. Index 0, "ActiveDocument", asks
    // the state on each read, fails when there is no active case, and otherwise returns a new
    // handle to the same CaseState.
    Value read(std::size_t index) override {
        if (index == 1) return object<SimulationCases>();
        auto active = state().active();
        if (!active) fail("нет открытого кейса (член «ActiveDocument»)");
        return object<Case>(std::move(active));
    }
};

}  // namespace

// The object holds no data of its own. Applications from separate calls act on the same simulator,
// because state() goes through the single Simulator instance.
automation::Object make_application() { return Object(std::make_shared<Application>()); }

}  // namespace caselift::standin

#include "standin/case_model.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "standin/case_file.hpp"

namespace caselift::standin {

namespace {

using nlohmann::json;
using automation::Value;

constexpr std::string_view kKindNames[] = {
    "application",      "simulation_cases", "case",           "title",
    "flowsheet",        "fluid_package",    "components",     "component",
    "material_streams", "material_stream",  "energy_streams", "energy_stream",
    "operations",       "operation",        "property",       "solver",
};
static_assert(std::size(kKindNames) == static_cast<std::size_t>(Kind::Solver) + 1);

// Names the file in every failure of a load.
class Reader {
public:
    explicit Reader(const std::string& path) : path_(path) {}

    [[noreturn]] void fail(std::string_view problem) const {
        std::string text = "Не удалось открыть кейс " + in_quotes(path_) + ": ";
        text += problem;
        throw Error(std::move(text));
    }

private:
    const std::string& path_;
};

// What a value in the file is, as failure texts name it.
enum class JsonKind : std::uint8_t { Null, Boolean, Number, Text, Array, Object };

std::string_view kind_text(JsonKind kind) {
    switch (kind) {
    case JsonKind::Null: return "null";
    case JsonKind::Boolean: return "логическое значение";
    case JsonKind::Number: return "число";
    case JsonKind::Text: return "текст";
    case JsonKind::Array: return "массив";
    case JsonKind::Object: return "объект";
    }
    return {};
}

// The members each kind of object in the file may have; the enumerations
// name their positions.
constexpr std::string_view kCaseFields[] = {"title",          "property_package", "components", "material_streams",
                                            "energy_streams", "operations",       "failures",   "server_faults"};
namespace case_field {
enum : std::size_t {
    Title,
    PropertyPackage,
    Components,
    MaterialStreams,
    EnergyStreams,
    Operations,
    Failures,
    ServerFaults
};
}
// An element's fields: its name, for a material stream whether it is
// solved, then its owner's members in the order of their table.
constexpr std::size_t kNameField = 0;
constexpr std::size_t kSolvedField = 1;
constexpr std::size_t first_member_field(Owner owner) { return owner == Owner::MaterialStream ? 2 : 1; }

template <Owner owner>
constexpr auto field_list() {
    constexpr std::size_t first = first_member_field(owner);
    std::array<std::string_view, first + members_of(owner).size()> out{};
    out[kNameField] = "name";
    if constexpr (first > 1) out[kSolvedField] = "solved";
    for (std::size_t i = 0; i < members_of(owner).size(); ++i) out[first + i] = members_of(owner)[i].field;
    return out;
}
constexpr auto kStreamFields = field_list<Owner::MaterialStream>();
constexpr auto kComponentFields = field_list<Owner::Component>();
constexpr auto kEnergyStreamFields = field_list<Owner::EnergyStream>();

std::span<const std::string_view> fields_of(Owner owner) {
    switch (owner) {
    case Owner::MaterialStream: return kStreamFields;
    case Owner::Component: return kComponentFields;
    case Owner::EnergyStream: return kEnergyStreamFields;
    }
    return {};
}

// An element as a case file starts it: the members every element has (the
// first rows of its table) are there, without a value yet; the others are
// missing until their field comes, and take no room until then, so a case
// of thousands of streams with only the usual fields stays as small as it
// was.
ElementModel new_element(Owner owner) {
    ElementModel element;
    const auto members = members_of(owner);
    std::size_t always = 0;
    while (always < members.size() && members[always].always) ++always;
    element.members.resize(always);
    for (MemberData& data : element.members) data.present = true;
    return element;
}

// The element's slot for member `m`, made when its field is the first past
// those the element holds.
MemberData& slot(ElementModel& element, std::size_t m) {
    if (m >= element.members.size()) element.members.resize(m + 1);
    return element.members[m];
}

constexpr bool always_members_first(std::span<const MemberInfo> members) {
    bool others = false;
    for (const MemberInfo& m : members) {
        if (m.always && others) return false;
        others = others || !m.always;
    }
    return true;
}
static_assert(always_members_first(kStreamMembers) && always_members_first(kComponentMembers) &&
              always_members_first(kEnergyStreamMembers));

constexpr std::string_view kFailureFields[] = {"object", "name", "property", "member", "message"};
namespace failure_field {
enum : std::size_t { Object, Name, Property, Member, Message };
}
constexpr std::string_view kServerFaultFields[] = {"busy_after_calls", "busy_seconds", "slow_ms", "exit_after_calls"};

// One value as the parser hands it over, before it is known where it goes.
struct Scalar {
    JsonKind kind = JsonKind::Null;
    double number = 0;
    bool flag = false;
    json::string_t* text = nullptr;  // JsonKind::Text: taken over where it is kept

    // A fraction element passes as the simulator would hand it over: a
    // number as a floating-point value, null as an empty value, text as
    // text, so that a file can show what a non-number fraction does.
    Value value() const {
        switch (kind) {
        case JsonKind::Boolean: return Value(flag);
        case JsonKind::Number: return Value(number);
        case JsonKind::Text: return Value(std::move(*text));
        default: return Value();
        }
    }
};

// Builds the case model straight from the parser's events (nlohmann's SAX
// interface), with no document of the whole file in between: a load needs
// about half the memory, and nothing is left to tear down but the model's
// own containers, whose destruction needs no memory of its own, so running
// out of memory anywhere in a load ends as an ordinary failure.
//
// The first problem with the contents (a field missing, unknown or of the
// wrong kind) is kept and the rest of the text only read for its syntax:
// broken JSON is reported before what it holds, and so are numbers out of
// range and nesting deeper than kMaxCaseDepth, which is checked before a
// level is opened: the parser keeps no more than a bit per level itself.
class CaseBuilder {
public:
    CaseModel model;
    std::string problem;  // the first problem with the contents; empty while none

    enum class Stop { None, Syntax, NumberOutOfRange, TooDeep };
    Stop stop = Stop::None;
    std::size_t position = 0;  // bytes read when the parser stopped
    std::string token;         // the last token read then

    bool null() { return scalar(Scalar{}); }
    bool boolean(bool value) { return scalar(Scalar{JsonKind::Boolean, 0, value, nullptr}); }
    bool number_integer(json::number_integer_t value) { return number(static_cast<double>(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return number(static_cast<double>(value)); }
    bool number_float(json::number_float_t value, const json::string_t&) { return number(value); }
    bool string(json::string_t& value) { return scalar(Scalar{JsonKind::Text, 0, false, &value}); }
    bool binary(json::binary_t&) { return false; }  // only binary formats have these

    bool start_object(std::size_t) { return open(JsonKind::Object); }
    bool start_array(std::size_t) { return open(JsonKind::Array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& name);

    bool parse_error(std::size_t at, const std::string& last_token, const json::exception& e) {
        // 406: a number too large for a double ("1e400").
        stop = e.id == 406 ? Stop::NumberOutOfRange : Stop::Syntax;
        position = at;
        token = last_token;
        return false;
    }

private:
    enum class Node : std::uint8_t {
        Case,          // the top-level object
        Texts,         // components, energy_streams, operations: each a name or (not operations) an object
        Streams,       // material_streams
        Element,       // a material stream, a component or an energy stream
        Fractions,     // a sequence of an element: mass_fractions, ...
        Nested,        // an array among the fractions
        Failures,      // failures
        Failure,       // one of them
        ServerFaults,  // server_faults
    };
    static bool is_array(Node node) {
        return node == Node::Texts || node == Node::Streams || node == Node::Fractions || node == Node::Nested ||
               node == Node::Failures;
    }

    // An open array or object of the file, from the case down.
    struct Frame {
        explicit Frame(Node kind) : node(kind) {}

        Node node;
        bool in_array = false;                          // where it sits: an element of an array, or
        std::string_view member;                        // the member of this name (always a known one)
        std::size_t element = 0;                        // the element at this position
        std::size_t count = 0;                          // an array: its elements so far
        std::size_t field = 0;                          // an object: the position of the member whose value comes next
        std::vector<Value> values;                      // Fractions (once not numbers only), Nested: the elements
        std::vector<ElementModel>* elements = nullptr;  // Texts: where they go
        std::optional<Owner> owner;                     // Texts, Element: whose elements (none: operations)
    };

    std::vector<Frame> frames_;
    std::size_t depth_ = 0;  // counted on after a problem too, for the depth limit
    unsigned case_fields_seen_ = 0;
    ElementModel* element_ = nullptr;  // the element being read
    bool element_named_ = false;
    // The fractions of the stream being read, while they are numbers only:
    // kept as plain numbers, the form the simulator serves them in. One
    // buffer for all streams; each stream keeps an exact copy.
    std::vector<double> numbers_;
    bool numbers_only_ = true;
    std::optional<std::string> failure_fields_[std::size(kFailureFields)];

    static void append_step(std::string& out, bool in_array, std::string_view member, std::size_t element) {
        if (in_array) {
            out += '[';
            out += std::to_string(element);
            out += ']';
        } else {
            if (!out.empty()) out += '.';
            out += member;
        }
    }

    // Where the innermost open array or object sits in the file
    // ("material_streams[2]"); only rendered for a failure.
    std::string open_path() const {
        std::string out;
        for (std::size_t i = 1; i < frames_.size(); ++i)
            append_step(out, frames_[i].in_array, frames_[i].member, frames_[i].element);
        return out;
    }

    // Where the value the parser hands over next sits
    // ("material_streams[2].temperature").
    std::string next_path() const {
        std::string out = open_path();
        const Frame& top = frames_.back();
        append_step(out, is_array(top.node), field_name(top), top.count);
        return out;
    }

    std::string member_path(std::string_view member) const {
        std::string out = open_path();
        append_step(out, false, member, 0);
        return out;
    }

    static std::string_view field_name(const Frame& frame) {
        switch (frame.node) {
        case Node::Case: return kCaseFields[frame.field];
        case Node::Element: return fields_of(*frame.owner)[frame.field];
        case Node::Failure: return kFailureFields[frame.field];
        case Node::ServerFaults: return kServerFaultFields[frame.field];
        default: return {};
        }
    }

    void found(std::string text) {
        if (problem.empty()) problem = std::move(text);
    }
    void missing(std::string_view member) { found("нет обязательного поля " + in_quotes(member_path(member))); }
    void field_problem(const std::string& path, std::string_view text) {
        found("поле " + in_quotes(path) + std::string(text));
    }
    // Always true: the parser goes on, to find any syntax error after it.
    bool wrong_kind(std::string_view expected, JsonKind got) {
        std::string text = ": ";
        text += expected;
        text += ", получено: ";
        text += kind_text(got);
        field_problem(next_path(), text);
        return true;
    }

    bool number(double value) { return scalar(Scalar{JsonKind::Number, value, false, nullptr}); }

    // The fractions so far become Values: an element that is not a number
    // has come.
    void fractions_as_values(Frame& fractions) {
        if (!numbers_only_) return;
        fractions.values.reserve(numbers_.size() + 1);
        for (const double n : numbers_) fractions.values.emplace_back(n);
        numbers_.clear();
        numbers_only_ = false;
    }

    bool scalar(const Scalar& value);
    bool open(JsonKind kind);
    bool close();
    void push(Node node) {
        Frame& top = frames_.back();
        Frame frame(node);
        frame.in_array = is_array(top.node);
        frame.member = field_name(top);
        frame.element = top.count;
        frames_.push_back(std::move(frame));
    }
    void finish(Frame& frame);
};

bool CaseBuilder::key(json::string_t& name) {
    if (!problem.empty()) return true;
    Frame& top = frames_.back();
    const auto find = [&](const auto& fields) {
        const auto it = std::find(std::begin(fields), std::end(fields), name);
        if (it == std::end(fields)) return false;
        top.field = static_cast<std::size_t>(it - std::begin(fields));
        return true;
    };
    bool known = false;
    switch (top.node) {
    case Node::Case:
        known = find(kCaseFields);
        if (known) case_fields_seen_ |= 1u << top.field;
        break;
    case Node::Element: known = find(fields_of(*top.owner)); break;
    case Node::Failure: known = find(kFailureFields); break;
    case Node::ServerFaults: known = find(kServerFaultFields); break;
    default: break;
    }
    if (!known) found("неизвестное поле " + in_quotes(member_path(name)));
    return true;
}

bool CaseBuilder::scalar(const Scalar& value) {
    if (!problem.empty()) return true;
    if (frames_.empty()) {
        found("ожидался объект JSON, получено: " + std::string(kind_text(value.kind)));
        return true;
    }
    Frame& top = frames_.back();
    const bool text = value.kind == JsonKind::Text;
    switch (top.node) {
    case Node::Case:
        switch (top.field) {
        case case_field::Title:
        case case_field::PropertyPackage:
            if (!text) return wrong_kind("ожидался текст", value.kind);
            (top.field == case_field::Title ? model.title : model.property_package) = std::move(*value.text);
            break;
        case case_field::Components:
        case case_field::EnergyStreams:
        case case_field::Operations: return wrong_kind("ожидался массив текстов", value.kind);
        case case_field::ServerFaults: return wrong_kind("ожидался объект", value.kind);
        default: return wrong_kind("ожидался массив", value.kind);
        }
        return true;
    case Node::Texts:
        if (!text) return wrong_kind("ожидался текст", value.kind);
        top.elements->push_back(top.owner ? new_element(*top.owner) : ElementModel{});
        top.elements->back().name = std::move(*value.text);
        break;
    case Node::Streams:
    case Node::Failures: return wrong_kind("ожидался объект", value.kind);
    case Node::Element: {
        const Owner owner = *top.owner;
        if (top.field == kNameField) {
            if (!text) return wrong_kind("ожидался текст", value.kind);
            element_->name = std::move(*value.text);
            element_named_ = true;
            return true;
        }
        if (owner == Owner::MaterialStream && top.field == kSolvedField) {
            if (value.kind != JsonKind::Boolean) return wrong_kind("ожидалось логическое значение", value.kind);
            element_->solved = value.flag;
            return true;
        }
        const std::size_t m = top.field - first_member_field(owner);
        MemberData& data = slot(*element_, m);
        if (members_of(owner)[m].sequence) return wrong_kind("ожидался массив", value.kind);
        if (value.kind == JsonKind::Number) data.number = value.number;
        else if (value.kind == JsonKind::Null)
            data.number = std::nullopt;
        else
            return wrong_kind("ожидалось число или null", value.kind);
        data.present = true;
        return true;
    }
    case Node::Fractions:
        if (numbers_only_ && value.kind == JsonKind::Number) {
            numbers_.push_back(value.number);
        } else {
            fractions_as_values(top);
            top.values.push_back(value.value());
        }
        break;
    case Node::Nested: top.values.push_back(value.value()); break;
    case Node::Failure:
        if (!text) return wrong_kind("ожидался текст", value.kind);
        failure_fields_[top.field] = std::move(*value.text);
        return true;
    case Node::ServerFaults: {
        if (value.kind == JsonKind::Null) return true;
        if (value.kind != JsonKind::Number) return wrong_kind("ожидалось число или null", value.kind);
        const double v = value.number;
        if (!(v >= 0 && v <= 1e9)) {
            field_problem(next_path(), ": ожидалось число от 0 до 1e9");
            return true;
        }
        ServerFaults& f = model.server_faults;
        switch (top.field) {
        case 0: f.busy_after_calls = static_cast<std::uint64_t>(v); break;
        case 1: f.busy_seconds = v; break;
        case 2: f.slow_ms = v; break;
        default: f.exit_after_calls = static_cast<std::uint64_t>(v); break;
        }
        return true;
    }
    }
    ++top.count;  // only arrays get here
    return true;
}

bool CaseBuilder::open(JsonKind kind) {
    if (depth_ >= kMaxCaseDepth) {
        stop = Stop::TooDeep;
        return false;
    }
    ++depth_;
    if (!problem.empty()) return true;
    if (frames_.empty()) {
        if (kind != JsonKind::Object) found("ожидался объект JSON, получено: " + std::string(kind_text(kind)));
        else
            frames_.emplace_back(Node::Case);
        return true;
    }
    const bool array = kind == JsonKind::Array;
    Frame& top = frames_.back();
    switch (top.node) {
    case Node::Case:
        switch (top.field) {
        case case_field::Components:
        case case_field::EnergyStreams:
        case case_field::Operations: {
            if (!array) return wrong_kind("ожидался массив текстов", kind);
            std::vector<ElementModel>& elements = top.field == case_field::Components      ? model.components
                                                  : top.field == case_field::EnergyStreams ? model.energy_streams
                                                                                           : model.operations;
            const std::optional<Owner> owner = top.field == case_field::Components      ? Owner::Component
                                               : top.field == case_field::EnergyStreams ? Owner::EnergyStream
                                                                                        : std::optional<Owner>();
            elements.clear();  // a repeated member keeps the last value
            push(Node::Texts);
            frames_.back().elements = &elements;
            frames_.back().owner = owner;
            return true;
        }
        case case_field::MaterialStreams:
        case case_field::Failures:
            if (!array) return wrong_kind("ожидался массив", kind);
            if (top.field == case_field::MaterialStreams) model.streams.clear();
            else
                model.failures.clear();
            push(top.field == case_field::MaterialStreams ? Node::Streams : Node::Failures);
            return true;
        case case_field::ServerFaults:
            if (array) return wrong_kind("ожидался объект", kind);
            model.server_faults = ServerFaults{};
            push(Node::ServerFaults);
            return true;
        default: return wrong_kind("ожидался текст", kind);
        }
    case Node::Texts: {
        if (array || !top.owner) return wrong_kind("ожидался текст", kind);
        const Owner owner = *top.owner;  // `top` does not outlive the push below
        top.elements->push_back(new_element(owner));
        element_ = &top.elements->back();
        element_named_ = false;
        push(Node::Element);
        frames_.back().owner = owner;
        break;
    }
    case Node::Streams:
    case Node::Failures:
        if (array) return wrong_kind("ожидался объект", kind);
        if (top.node == Node::Streams) {
            model.streams.push_back(new_element(Owner::MaterialStream));
            element_ = &model.streams.back();
            element_named_ = false;
            push(Node::Element);
            frames_.back().owner = Owner::MaterialStream;
        } else {
            for (auto& f : failure_fields_) f.reset();
            push(Node::Failure);
        }
        break;
    case Node::Element: {
        const Owner owner = *top.owner;
        if (top.field == kNameField) return wrong_kind("ожидался текст", kind);
        if (owner == Owner::MaterialStream && top.field == kSolvedField)
            return wrong_kind("ожидалось логическое значение", kind);
        if (!members_of(owner)[top.field - first_member_field(owner)].sequence)
            return wrong_kind("ожидалось число или null", kind);
        if (!array) return wrong_kind("ожидался массив", kind);
        numbers_.clear();
        numbers_only_ = true;
        push(Node::Fractions);
        return true;
    }
    case Node::Fractions:
    case Node::Nested:
        if (!array) return wrong_kind("ожидалось число, null, текст, логическое значение или массив", kind);
        if (top.node == Node::Fractions) fractions_as_values(top);
        push(Node::Nested);
        break;
    case Node::Failure: return wrong_kind("ожидался текст", kind);
    case Node::ServerFaults: return wrong_kind("ожидалось число или null", kind);
    }
    ++frames_[frames_.size() - 2].count;  // the array the new one is an element of
    return true;
}

bool CaseBuilder::close() {
    --depth_;
    if (!problem.empty()) return true;
    finish(frames_.back());
    if (!problem.empty()) return true;
    Frame done = std::move(frames_.back());
    frames_.pop_back();
    if (done.node == Node::Nested) frames_.back().values.emplace_back(std::move(done.values));
    return true;
}

// What a closed array or object completes. Runs while it is still the
// innermost open one, so failures name it.
void CaseBuilder::finish(Frame& frame) {
    switch (frame.node) {
    case Node::Case:
        for (const std::size_t required :
             {case_field::Title, case_field::PropertyPackage, case_field::Components, case_field::MaterialStreams}) {
            if ((case_fields_seen_ & (1u << required)) == 0) return missing(kCaseFields[required]);
        }
        break;
    case Node::Element: {
        if (!element_named_) return missing(kStreamFields[kNameField]);
        // A sequence every element has is there, empty, without its field.
        const auto members = members_of(*frame.owner);
        for (std::size_t i = 0; i < element_->members.size(); ++i) {
            MemberData& data = element_->members[i];
            if (members[i].sequence && data.present && data.sequence.is_empty()) data.sequence = Value::numbers({});
        }
        break;
    }
    case Node::Fractions: {
        const Frame& element = frames_[frames_.size() - 2];
        MemberData& data = slot(*element_, element.field - first_member_field(*element.owner));
        data.sequence = numbers_only_ ? Value::numbers(std::vector<double>(numbers_.begin(), numbers_.end()))
                                      : Value(std::move(frame.values));
        data.present = true;
        break;
    }
    case Node::Failure: {
        using namespace failure_field;
        auto& field = failure_fields_;
        if (!field[Object]) return missing(kFailureFields[Object]);
        const auto kind = kind_from_name(*field[Object]);
        if (!kind)
            return field_problem(member_path(kFailureFields[Object]),
                                 ": неизвестный вид объекта " + in_quotes(*field[Object]));
        FailureRule rule;
        rule.object = *kind;
        if (field[Name]) rule.name = std::move(*field[Name]);
        if (field[Property]) {
            rule.property = std::move(*field[Property]);
            const std::string path = member_path(kFailureFields[Property]);
            if (rule.object != Kind::Property)
                return field_problem(path, " допустимо только для объектов вида «property»");
            if (!is_property_member(rule.property))
                return field_problem(path, ": неизвестное свойство " + in_quotes(rule.property));
        }
        if (!field[Member]) return missing(kFailureFields[Member]);
        rule.member = std::move(*field[Member]);
        if (!field[Message]) return missing(kFailureFields[Message]);
        rule.message = std::move(*field[Message]);
        model.failures.push_back(std::move(rule));
        break;
    }
    default: break;
    }
}

// "строка 3, столбец 7" for a byte offset (counted from 1) in `text`.
std::string line_and_column(std::string_view text, std::size_t byte) {
    const std::size_t end = std::min(byte == 0 ? 0 : byte - 1, text.size());
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;  // count characters, not the continuation bytes of UTF-8
        }
    }
    return "строка " + std::to_string(line) + ", столбец " + std::to_string(column);
}

// At most `limit` characters of `token`, cut at a character boundary.
std::string shortened(std::string_view token, std::size_t limit = 24) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if ((static_cast<unsigned char>(token[i]) & 0xC0) == 0x80) continue;
        if (chars++ == limit) return std::string(token.substr(0, i)) + "…";
    }
    return std::string(token);
}

// Reads at most kMaxCaseFileBytes of the case description at `file`, which
// must be a regular file. Anything else (a directory, a FIFO, a device) is
// refused before it is opened for reading, and the file is opened so that it
// cannot block even if it was replaced in between; its type is checked once
// more on the open file.
std::string read_case_text(const std::filesystem::path& file, const Reader& reader) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) reader.fail(unreachable_reason(file, ec).value_or("файл не найден"));
    if (std::filesystem::is_directory(status)) reader.fail("это каталог, а не файл");
    if (!std::filesystem::is_regular_file(status)) reader.fail("это не обычный файл (канал, устройство или сокет)");
    const auto too_large = [] {
        throw CaseFile::Problem{"файл больше " + std::to_string(kMaxCaseFileBytes / (1024 * 1024)) +
                                " МиБ — это не описание кейса"};
    };
    try {
        CaseFile open(file);
        if (open.size() > kMaxCaseFileBytes) too_large();
        std::string content(static_cast<std::size_t>(open.size()), '\0');
        std::size_t got = 0;
        for (;;) {
            // Full at the size the file had: a short read tells whether it
            // grew, so a file read whole is not moved into a buffer twice its
            // size.
            char probe[4096];
            const bool full = got == content.size();
            const std::size_t n =
                full ? open.read_some(probe, sizeof probe) : open.read_some(content.data() + got, content.size() - got);
            if (n == 0) break;
            if (full) content.append(probe, n);
            got += n;
            if (got > kMaxCaseFileBytes) too_large();
        }
        content.resize(got);
        return content;
    } catch (const CaseFile::Problem& problem) {
        reader.fail(problem.text);
    }
}

}  // namespace

std::string_view kind_name(Kind k) noexcept { return kKindNames[static_cast<std::size_t>(k)]; }

std::optional<Kind> kind_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < std::size(kKindNames); ++i)
        if (kKindNames[i] == name) return static_cast<Kind>(i);
    return std::nullopt;
}

bool is_property_member(std::string_view member) noexcept {
    for (const Owner owner : {Owner::MaterialStream, Owner::Component, Owner::EnergyStream})
        for (const MemberInfo& info : members_of(owner))
            if (!info.sequence && automation::same_member(info.member, member)) return true;
    return false;
}

bool FailureRule::matches(Kind kind, std::string_view object_name, std::string_view object_property,
                          std::string_view called_member) const noexcept {
    return kind == object && (name.empty() || name == object_name) &&
           (property.empty() || automation::same_member(property, object_property)) &&
           (member.empty() || automation::same_member(member, called_member));
}

const ElementModel* CaseModel::find_stream(const std::string& name) const {
    const auto it = stream_index_.find(name);
    return it == stream_index_.end() ? nullptr : &streams[it->second];
}

void CaseModel::index_streams() {
    stream_index_.clear();
    stream_index_.reserve(streams.size());
    // emplace keeps the first stream of a name, as a lookup by name finds it.
    for (std::size_t i = 0; i < streams.size(); ++i) stream_index_.emplace(streams[i].name, i);
}

CaseModel parse_case(std::string_view json_text, const std::string& path) {
    const Reader reader(path);
    if (json_text.size() > kMaxCaseFileBytes)
        reader.fail("описание больше " + std::to_string(kMaxCaseFileBytes / (1024 * 1024)) + " МиБ");
    CaseBuilder builder;
    if (!json::sax_parse(json_text.data(), json_text.data() + json_text.size(), &builder)) {
        switch (builder.stop) {
        case CaseBuilder::Stop::TooDeep:
            reader.fail("массивы и объекты вложены глубже " + std::to_string(kMaxCaseDepth) + " уровней");
        case CaseBuilder::Stop::NumberOutOfRange: {
            // The position is just past the number; name where it begins.
            const std::size_t start =
                builder.position >= builder.token.size() ? builder.position - builder.token.size() + 1 : 1;
            reader.fail("число " + in_quotes(shortened(builder.token)) + " вне допустимого диапазона (" +
                        line_and_column(json_text, start) + ")");
        }
        default: reader.fail("ошибка синтаксиса JSON (" + line_and_column(json_text, builder.position) + ")");
        }
    }
    if (!builder.problem.empty()) reader.fail(builder.problem);
    // A stream that is not solved gives the simulator's empty value for
    // every value it has, in every element of its sequences.
    for (ElementModel& stream : builder.model.streams) {
        if (stream.solved) continue;
        const auto members = members_of(Owner::MaterialStream);
        for (std::size_t i = 0; i < stream.members.size(); ++i) {
            MemberData& data = stream.members[i];
            if (!data.present) continue;
            if (members[i].sequence)
                data.sequence = Value::numbers(std::vector<double>(builder.model.components.size(), kNotComputed));
            else
                data.number = kNotComputed;
        }
    }
    builder.model.index_streams();
    return std::move(builder.model);
}

CaseModel load_case(const std::string& path) {
    const Reader reader(path);
    const std::string content = read_case_text(path_from_utf8(path), reader);
    return parse_case(content, path);
}

}  // namespace caselift::standin

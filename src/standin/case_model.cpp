#include "standin/case_model.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include "base/win32.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/text.hpp"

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

constexpr PropertyInfo kProperties[kPropertyCount] = {
    {"MassFlow", "mass_flow", Quantity::MassFlow},
    {"MolarFlow", "molar_flow", Quantity::MolarFlow},
    {"ActualVolumeFlow", "actual_volume_flow", Quantity::VolumeFlow},
    {"Temperature", "temperature", Quantity::Temperature},
    {"Pressure", "pressure", Quantity::Pressure},
    {"MassDensity", "mass_density", Quantity::MassDensity},
};

std::string_view json_kind(const json& j) {
    switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "логическое значение";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "число";
    case json::value_t::string: return "текст";
    case json::value_t::array: return "массив";
    case json::value_t::object: return "объект";
    default: return "двоичные данные";
    }
}

// Where a value sits in the file ("material_streams[2].temperature"). Only
// rendered when a failure names it, so reading a large file builds no texts.
struct Field {
    const Field* parent = nullptr;
    std::string_view key;  // a member name; empty for an array element
    std::size_t index = 0;

    Field member(std::string_view name) const { return Field{this, name, 0}; }
    Field element(std::size_t i) const { return Field{this, {}, i}; }

    std::string text() const {
        std::string out = parent != nullptr ? parent->text() : std::string();
        if (key.empty()) {
            out += '[';
            out += std::to_string(index);
            out += ']';
        } else {
            if (!out.empty()) out += '.';
            out += key;
        }
        return out;
    }
};

// A member of the file's top-level object.
Field top(std::string_view name) { return Field{nullptr, name, 0}; }

// Reads one case description. Every failure names the file and, for a
// field, its path inside the file.
class Reader {
public:
    explicit Reader(const std::string& path) : path_(path) {}

    [[noreturn]] void fail(std::string_view problem) const {
        std::string text = "Не удалось открыть кейс " + in_quotes(path_) + ": ";
        text += problem;
        throw Error(std::move(text));
    }

    [[noreturn]] void fail(const Field& field, std::string_view problem) const {
        std::string text = "поле " + in_quotes(field.text());
        text += problem;
        fail(text);
    }

    [[noreturn]] void wrong_kind(const Field& field, std::string_view expected, const json& got) const {
        std::string problem = ": ";
        problem += expected;
        problem += ", получено: ";
        problem += json_kind(got);
        fail(field, problem);
    }

    // `object` sits at `where` (nullptr: the top level).
    void only_known_fields(const json& object, const Field* where,
                           std::initializer_list<std::string_view> known) const {
        for (const auto& [key, _] : object.items()) {
            if (std::find(known.begin(), known.end(), key) == known.end()) {
                const Field unknown = where != nullptr ? where->member(key) : top(key);
                fail("неизвестное поле " + in_quotes(unknown.text()));
            }
        }
    }

    static const json* optional_field(const json& object, std::string_view key) {
        const auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }

    const json& required_field(const json& object, const Field& field) const {
        const auto it = object.find(field.key);
        if (it == object.end()) fail("нет обязательного поля " + in_quotes(field.text()));
        return *it;
    }

    std::string text(const json& j, const Field& field) const {
        if (!j.is_string()) wrong_kind(field, "ожидался текст", j);
        return j.get<std::string>();
    }

    std::vector<std::string> texts(const json& j, const Field& field) const {
        if (!j.is_array()) wrong_kind(field, "ожидался массив текстов", j);
        std::vector<std::string> out;
        out.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) out.push_back(text(j[i], field.element(i)));
        return out;
    }

    std::optional<double> number_or_null(const json* j, const Field& field) const {
        if (j == nullptr || j->is_null()) return std::nullopt;
        if (!j->is_number()) wrong_kind(field, "ожидалось число или null", *j);
        return j->get<double>();
    }

    // A fraction element passes as the simulator would hand it over: a
    // number as a floating-point value, null as an empty value, text as
    // text, so that a file can show what a non-number fraction does.
    Value fraction(const json& j, const Field& field) const {
        switch (j.type()) {
        case json::value_t::null: return Value();
        case json::value_t::boolean: return Value(j.get<bool>());
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return Value(j.get<double>());
        case json::value_t::string: return Value(j.get<std::string>());
        case json::value_t::array: {
            std::vector<Value> items;
            items.reserve(j.size());
            for (std::size_t i = 0; i < j.size(); ++i) items.push_back(fraction(j[i], field.element(i)));
            return Value(std::move(items));
        }
        default: wrong_kind(field, "ожидалось число, null, текст, логическое значение или массив", j);
        }
    }

    StreamModel stream(const json& j, const Field& here) const {
        if (!j.is_object()) wrong_kind(here, "ожидался объект", j);
        only_known_fields(j, &here,
                          {"name", "mass_flow", "molar_flow", "actual_volume_flow", "temperature", "pressure",
                           "mass_density", "mass_fractions"});
        StreamModel s;
        const Field name = here.member("name");
        s.name = text(required_field(j, name), name);
        for (std::size_t p = 0; p < kPropertyCount; ++p) {
            const Field value = here.member(kProperties[p].json_key);
            s.values[p] = number_or_null(optional_field(j, value.key), value);
        }
        const Field list = here.member("mass_fractions");
        const json* f = optional_field(j, list.key);
        if (f != nullptr && !f->is_array()) wrong_kind(list, "ожидался массив", *f);
        if (f == nullptr || std::all_of(f->begin(), f->end(), [](const json& e) { return e.is_number(); })) {
            std::vector<double> numbers;
            if (f != nullptr) {
                numbers.reserve(f->size());
                for (const json& e : *f) numbers.push_back(e.get<double>());
            }
            s.fractions = Value::numbers(std::move(numbers));
        } else {
            std::vector<Value> fractions;
            fractions.reserve(f->size());
            for (std::size_t i = 0; i < f->size(); ++i) fractions.push_back(fraction((*f)[i], list.element(i)));
            s.fractions = Value(std::move(fractions));
        }
        return s;
    }

    FailureRule failure(const json& j, const Field& here) const {
        if (!j.is_object()) wrong_kind(here, "ожидался объект", j);
        only_known_fields(j, &here, {"object", "name", "property", "member", "message"});
        FailureRule rule;
        const Field object = here.member("object");
        const std::string kind = text(required_field(j, object), object);
        const auto k = kind_from_name(kind);
        if (!k) fail(object, ": неизвестный вид объекта " + in_quotes(kind));
        rule.object = *k;
        const Field name = here.member("name");
        if (const json* n = optional_field(j, name.key)) rule.name = text(*n, name);
        const Field property = here.member("property");
        if (const json* p = optional_field(j, property.key)) {
            rule.property = text(*p, property);
            if (rule.object != Kind::Property) fail(property, " допустимо только для объектов вида «property»");
            if (!property_from_member(rule.property))
                fail(property, ": неизвестное свойство " + in_quotes(rule.property));
        }
        const Field member = here.member("member");
        rule.member = text(required_field(j, member), member);
        const Field message = here.member("message");
        rule.message = text(required_field(j, message), message);
        return rule;
    }

    ServerFaults server_faults(const json& j) const {
        const Field here = top("server_faults");
        if (!j.is_object()) wrong_kind(here, "ожидался объект", j);
        only_known_fields(j, &here, {"busy_after_calls", "busy_seconds", "slow_ms", "exit_after_calls"});
        auto non_negative = [&](std::string_view key) -> std::optional<double> {
            const Field field = here.member(key);
            const auto value = number_or_null(optional_field(j, key), field);
            if (value && !(*value >= 0 && *value <= 1e9)) fail(field, ": ожидалось число от 0 до 1e9");
            return value;
        };
        ServerFaults f;
        if (const auto v = non_negative("busy_after_calls")) f.busy_after_calls = static_cast<std::uint64_t>(*v);
        if (const auto v = non_negative("busy_seconds")) f.busy_seconds = *v;
        if (const auto v = non_negative("slow_ms")) f.slow_ms = *v;
        if (const auto v = non_negative("exit_after_calls")) f.exit_after_calls = static_cast<std::uint64_t>(*v);
        return f;
    }

    template <class T, class F>
    std::vector<T> array_of(const json* j, const Field& field, F&& element) const {
        std::vector<T> out;
        if (j == nullptr) return out;
        if (!j->is_array()) wrong_kind(field, "ожидался массив", *j);
        out.reserve(j->size());
        for (std::size_t i = 0; i < j->size(); ++i) out.push_back(element((*j)[i], field.element(i)));
        return out;
    }

    CaseModel read(const json& root) const {
        if (!root.is_object()) {
            std::string problem = "ожидался объект JSON, получено: ";
            problem += json_kind(root);
            fail(problem);
        }
        only_known_fields(root, nullptr,
                          {"title", "property_package", "components", "material_streams", "energy_streams",
                           "operations", "failures", "server_faults"});
        CaseModel m;
        m.title = text(required_field(root, top("title")), top("title"));
        m.property_package = text(required_field(root, top("property_package")), top("property_package"));
        m.components = texts(required_field(root, top("components")), top("components"));
        const Field streams = top("material_streams");
        m.streams = array_of<StreamModel>(&required_field(root, streams), streams,
                                          [this](const json& s, const Field& at) { return stream(s, at); });
        if (const json* e = optional_field(root, "energy_streams")) m.energy_streams = texts(*e, top("energy_streams"));
        if (const json* o = optional_field(root, "operations")) m.operations = texts(*o, top("operations"));
        m.failures = array_of<FailureRule>(optional_field(root, "failures"), top("failures"),
                                           [this](const json& f, const Field& at) { return failure(f, at); });
        if (const json* f = optional_field(root, "server_faults")) m.server_faults = server_faults(*f);
        m.index_streams();
        return m;
    }

private:
    const std::string& path_;
};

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

// Builds the document from the parser's events (nlohmann's SAX interface)
// and stops at the first container nested deeper than kMaxCaseDepth, before
// anything deeper exists: the reader's own walk over the document is
// recursive, so the depth of the input must be bounded before it starts.
// A failure keeps where the parser stood, which the library's exceptions do
// not tell for numbers out of range.
class DocumentBuilder {
public:
    json root;

    enum class Stop { None, Syntax, NumberOutOfRange, TooDeep };
    Stop stop = Stop::None;
    std::size_t position = 0;  // bytes read when the parser stopped
    std::string token;         // the last token read then

    bool null() { return add(nullptr) != nullptr; }
    bool boolean(bool value) { return add(value) != nullptr; }
    bool number_integer(json::number_integer_t value) { return add(value) != nullptr; }
    bool number_unsigned(json::number_unsigned_t value) { return add(value) != nullptr; }
    bool number_float(json::number_float_t value, const json::string_t&) { return add(value) != nullptr; }
    bool string(json::string_t& value) { return add(std::move(value)) != nullptr; }
    bool binary(json::binary_t&) { return false; }  // only binary formats have these

    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool key(json::string_t& name) {
        key_ = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t at, const std::string& last_token, const json::exception& e) {
        // 406: a number too large for a double ("1e400").
        stop = e.id == 406 ? Stop::NumberOutOfRange : Stop::Syntax;
        position = at;
        token = last_token;
        return false;
    }

private:
    // The open containers from the root down; each is owned by the one
    // above it, and only the last one grows, so the pointers stay valid.
    std::vector<json*> open_;
    json::string_t key_;

    json* add(json&& value) {
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& slot = parent[key_];  // a repeated key keeps the last value
        slot = std::move(value);
        return &slot;
    }

    bool open(json::value_t kind) {
        if (open_.size() >= kMaxCaseDepth) {
            stop = Stop::TooDeep;
            return false;
        }
        open_.push_back(add(json(kind)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }
};

// Reads at most kMaxCaseFileBytes of the case description at `file`, which
// must be a regular file. Anything else (a directory, a FIFO, a device) is
// refused before it is opened for reading, and the file is opened so that it
// cannot block even if it was replaced in between; its type is checked once
// more on the open file.
std::string read_case_text(const std::filesystem::path& file, const Reader& reader) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) reader.fail("файл не найден");
    if (std::filesystem::is_directory(status)) reader.fail("это каталог, а не файл");
    if (!std::filesystem::is_regular_file(status)) reader.fail("это не обычный файл (канал, устройство или сокет)");
    const auto too_large = [&] {
        reader.fail("файл больше " + std::to_string(kMaxCaseFileBytes / (1024 * 1024)) +
                    " МиБ — это не описание кейса");
    };
    std::string content;
#ifdef _WIN32
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) reader.fail("файл не удалось открыть для чтения");
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{handle};
    if (GetFileType(handle) != FILE_TYPE_DISK) reader.fail("это не обычный файл (канал, устройство или сокет)");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) reader.fail("файл не удалось прочитать");
    if (static_cast<std::uintmax_t>(size.QuadPart) > kMaxCaseFileBytes) too_large();
    content.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t got = 0;
    for (;;) {
        if (got == content.size()) content.resize(got + 64 * 1024);  // the file may have grown
        DWORD n = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(content.size() - got, 1u << 20));
        if (!ReadFile(handle, content.data() + got, want, &n, nullptr)) reader.fail("файл не удалось прочитать");
        if (n == 0) break;
        got += n;
        if (got > kMaxCaseFileBytes) too_large();
    }
    content.resize(got);
#else
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) reader.fail("файл не удалось открыть для чтения");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) reader.fail("файл не удалось прочитать");
    if (S_ISDIR(info.st_mode)) reader.fail("это каталог, а не файл");
    if (!S_ISREG(info.st_mode)) reader.fail("это не обычный файл (канал, устройство или сокет)");
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxCaseFileBytes) too_large();
    content.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    for (;;) {
        if (got == content.size()) content.resize(got + 64 * 1024);  // the file may have grown
        const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) reader.fail("файл не удалось прочитать");
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got > kMaxCaseFileBytes) too_large();
    }
    content.resize(got);
#endif
    return content;
}

}  // namespace

std::string_view kind_name(Kind k) noexcept { return kKindNames[static_cast<std::size_t>(k)]; }

std::optional<Kind> kind_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < std::size(kKindNames); ++i)
        if (kKindNames[i] == name) return static_cast<Kind>(i);
    return std::nullopt;
}

const PropertyInfo& property_info(Property p) noexcept { return kProperties[static_cast<std::size_t>(p)]; }

std::optional<Property> property_from_member(std::string_view member) noexcept {
    for (std::size_t i = 0; i < kPropertyCount; ++i)
        if (automation::same_member(kProperties[i].member, member)) return static_cast<Property>(i);
    return std::nullopt;
}

bool FailureRule::matches(Kind kind, std::string_view object_name, std::string_view object_property,
                          std::string_view called_member) const noexcept {
    return kind == object && (name.empty() || name == object_name) &&
           (property.empty() || automation::same_member(property, object_property)) &&
           (member.empty() || automation::same_member(member, called_member));
}

const StreamModel* CaseModel::find_stream(const std::string& name) const {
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
    DocumentBuilder builder;
    if (!json::sax_parse(json_text.data(), json_text.data() + json_text.size(), &builder)) {
        switch (builder.stop) {
        case DocumentBuilder::Stop::TooDeep:
            reader.fail("массивы и объекты вложены глубже " + std::to_string(kMaxCaseDepth) + " уровней");
        case DocumentBuilder::Stop::NumberOutOfRange: {
            // The position is just past the number; name where it begins.
            const std::size_t start =
                builder.position >= builder.token.size() ? builder.position - builder.token.size() + 1 : 1;
            reader.fail("число " + in_quotes(shortened(builder.token)) + " вне допустимого диапазона (" +
                        line_and_column(json_text, start) + ")");
        }
        default: reader.fail("ошибка синтаксиса JSON (" + line_and_column(json_text, builder.position) + ")");
        }
    }
    return reader.read(builder.root);
}

CaseModel load_case(const std::string& path) {
    const Reader reader(path);
    const std::string content = read_case_text(path_from_utf8(path), reader);
    return parse_case(content, path);
}

}  // namespace caselift::standin

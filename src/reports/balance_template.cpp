// Reading a material balance template: nlohmann-json's parser builds the
// document, and a callback of the same pass notes the line where each field
// and element is written, so that every fault found in the document names
// its line.
#include "reports/balance_template.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace caselift::reports {

namespace {

using json = nlohmann::json;

// The default template, examples/templates/balance.json, as the build found it.
constexpr std::string_view kDefaultTemplate =
#include "default_balance_template.inc"
    ;
// Takes the place of a file name in the messages, so a fault in the built-in template also names
// its source.
constexpr std::string_view kDefaultSource = "встроенный шаблон по умолчанию (examples/templates/balance.json)";

// The limit is inclusive, and decimals() both checks against it and prints it in its message.
constexpr int kMaxDecimals = 10;

// A pointer into the text that tells how far the parser has read: the
// parser reads its input one character at a time through this iterator.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // `furthest` points to a variable of parse_balance_template() that the copies of the iterator
    // and the LineMap share, so the position reached is known however the parser copies or moves
    // its iterators.
    CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        // The mark only moves forward: a copy that lags behind cannot pull it back.
        if (at_ > *furthest_) *furthest_ = at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.at_ == b.at_; }

private:
    const char* at_;
    const char** furthest_;
};

std::size_t line_at(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 +
           static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// Columns count from 1 and in code points, so a Cyrillic letter of two bytes moves the column by
// one. For "ab", a newline and "cd", offset 4 finds the newline at 2, starts the line at 3, and
// the one character before the offset gives column 2.
std::size_t column_at(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::size_t start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    // start >= offset occurs only at offset 0 of a text that begins with a newline; without the
    // test the line would start after the offset and the length below would wrap around.
    const std::size_t from = start == std::string_view::npos || start >= offset ? 0 : start + 1;
    return 1 + code_points(text.substr(from, offset - from));
}

// A field's place in the document, as the messages show it: rows[3].unit.
std::string child(const std::string& path, std::string_view key) {
    // The root's path is empty, so its fields get no leading dot: "rows" at first, then
    // "rows[3].unit" further in.
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}
std::string element(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

// The lines of a document's fields and elements, by their place.
class LineMap {
public:
    LineMap(std::string_view text, const char** furthest) : text_(text), furthest_(furthest) {}

    // The parser calls this at each event. A start pushes a frame, an end pops it, and a key is
    // remembered to name the value that follows. For {"rows": [{"unit": "t/h"}]} the places noted
    // are the root, rows, rows[0] and rows[0].unit.
    bool operator()(int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start:
            // next_place() is evaluated before the push, so it still sees the parent as the last
            // frame; when the parent is an array it also uses up an index there.
            frames_.push_back({next_place(), event == json::parse_event_t::array_start, 0, {}});
            note(frames_.back().path, read());
            break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            if (!frames_.empty()) frames_.pop_back();
            break;
        case json::parse_event_t::key:
            if (!frames_.empty() && parsed.is_string()) {
                frames_.back().key = parsed.get<std::string>();
                note(child(frames_.back().path, frames_.back().key), read());
            }
            break;
        case json::parse_event_t::value: {
            // A number is known to end only once the character after it is read.
            const std::size_t at = parsed.is_number() && read() > 0 ? read() - 1 : read();
            // A field already has the line of its key, so only array elements are noted here. The
            // call to next_place() also advances the index; a plain element that skipped it would
            // shift the places of those after it.
            if (!frames_.empty() && frames_.back().array) note(next_place(), at);
            break;
        }
        }
        // True keeps the value in the document; false would make the parser discard it.
        return true;
    }

    // The line of `path`, or of the nearest enclosing place that has one.
    std::size_t line(std::string path) const {
        // Cuts off the last step until a noted place is found. A missing rows[2].unit falls back
        // to rows[2], then to rows, and a name with nothing left to cut falls back to the root. A
        // document that is a bare number or text notes no place at all, and its line is 1.
        while (true) {
            if (const auto it = lines_.find(path); it != lines_.end()) return it->second;
            const std::size_t cut = path.find_last_of(".[");
            if (cut == std::string::npos) return path.empty() ? 1 : line({});
            path.resize(cut);
        }
    }

private:
    // An object or array that is still open: its own place, and how the next value in it is named,
    // by `count` in an array and by `key` in an object.
    struct Frame {
        std::string path;
        bool array;
        std::size_t count;
        std::string key;
    };

    // The bytes the parser has taken so far. The subtraction holds only while both pointers lead
    // into the same text.
    std::size_t read() const { return static_cast<std::size_t>(*furthest_ - text_.data()); }

    // The place of the value that comes next: the pending key of an
    // object, the next element of an array; the root is "".
    std::string next_place() {
        if (frames_.empty()) return {};
        Frame& f = frames_.back();
        if (f.array) return element(f.path, f.count++);
        return child(f.path, f.key);
    }

    // emplace keeps the first line noted for a place. A key comes before its value, so an object
    // that opens on the line below its key is still reported at the key.
    void note(const std::string& path, std::size_t offset) { lines_.emplace(path, line_at(text_, offset)); }

    std::string_view text_;
    const char** furthest_;
    std::vector<Frame> frames_;
    std::map<std::string, std::size_t> lines_;
};

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Checks the document field by field and builds the template.
class Reader {
public:
    // Keeps references only, so the template and the line map must outlive the reader. The methods
    // carry each JSON value together with its path, because the path is what finds the line when a
    // check fails.
    Reader(BalanceTemplate& out, const LineMap& lines) : out_(out), lines_(lines) {}

    [[noreturn]] void fail(const std::string& path, const std::string& what) const {
        throw TemplateError(out_.message(lines_.line(path), (path.empty() ? std::string() : path + ": ") + what));
    }

    void read(const json& root) {
        if (!root.is_object()) fail("", "шаблон должен быть объектом JSON ({ ... })");
        // Unknown fields are refused before required ones are looked for, so a misspelt required
        // field is reported by its wrong name, with the allowed names beside it, and not as
        // missing.
        only(root, "", {"document", "streams", "rows", "composition", "volume_conditions", "energy", "closure"});
        document(required(root, "", "document"), "document");
        streams(required(root, "", "streams"), "streams");
        out_.rows = rows(required(root, "", "rows"), "rows", MemberSource::StreamProperty);
        if (const json* c = optional(root, "composition"))
            out_.composition = rows(*c, "composition", MemberSource::StreamArray);
        // This and energy() take the root and not their own field, because they set a default unit
        // even when the field is absent.
        volume_conditions(root);
        energy(root);
        if (const json* c = optional(root, "closure")) closure(*c, "closure");
    }

private:
    // Fields an object may have; any other is refused, so that a misspelt
    // field is not silently ignored.
    void only(const json& object, const std::string& path, std::initializer_list<std::string_view> known) const {
        for (const auto& [key, value] : object.items()) {
            if (std::find(known.begin(), known.end(), key) != known.end()) continue;
            std::vector<std::string> names(known.begin(), known.end());
            fail(child(path, key), "неизвестное поле " + in_quotes(key) + "; допустимы: " + joined(names));
        }
    }

    const json& required(const json& object, const std::string& path, std::string_view key) const {
        const auto it = object.find(key);
        // Reported at the object's own path, since a field that is not there has no line.
        if (it == object.end()) fail(path, "нет обязательного поля " + in_quotes(key));
        return *it;
    }

    // A field written as null is not absent: the pointer is set, and the type checks of the
    // callers then refuse the value.
    static const json* optional(const json& object, std::string_view key) {
        const auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }

    std::string text(const json& value, const std::string& path) const {
        if (!value.is_string()) fail(path, "нужен текст в кавычках");
        return value.get<std::string>();
    }

    // An absent field and an empty text give the same empty string, so a document field may be
    // left blank either way.
    std::string optional_text(const json& object, const std::string& path, std::string_view key) const {
        const json* value = optional(object, key);
        return value ? text(*value, child(path, key)) : std::string();
    }

    std::string name_text(const json& value, const std::string& path) const {
        std::string name = text(value, path);
        if (name.empty()) fail(path, "пустое имя");
        return name;
    }

    void document(const json& d, const std::string& path) {
        if (!d.is_object()) fail(path, "нужен объект с полями документа");
        only(d, path,
             {"organisation", "object", "code", "name", "stage", "developed", "checked", "norm_control", "approved",
              "changes"});
        design::Document& doc = out_.document;
        doc.organisation = optional_text(d, path, "organisation");
        doc.object = optional_text(d, path, "object");
        doc.code = optional_text(d, path, "code");
        doc.name = optional_text(d, path, "name");
        doc.stage = optional_text(d, path, "stage");
        // Pairs each key with the signatory it fills, so the roles pass through the same checks;
        // an absent role keeps its initial value.
        const std::pair<std::string_view, design::Signatory*> roles[] = {{"developed", &doc.developed},
                                                                         {"checked", &doc.checked},
                                                                         {"norm_control", &doc.norm_control},
                                                                         {"approved", &doc.approved}};
        for (const auto& [key, signatory] : roles) {
            const json* role = optional(d, key);
            if (!role) continue;
            const std::string at = child(path, key);
            if (!role->is_object()) fail(at, "нужен объект {\"name\": ..., \"date\": ...}");
            only(*role, at, {"name", "date"});
            signatory->name = optional_text(*role, at, "name");
            signatory->date = optional_text(*role, at, "date");
        }
        if (const json* changes = optional(d, "changes")) {
            const std::string at = child(path, "changes");
            if (!changes->is_array()) fail(at, "нужен массив изменений");
            for (std::size_t i = 0; i < changes->size(); ++i) {
                const json& c = (*changes)[i];
                const std::string here = element(at, i);
                if (!c.is_object()) fail(here, "нужен объект изменения");
                only(c, here, {"number", "count", "sheet", "document", "signature", "date"});
                // The texts are given by position, so their order must match the order of the
                // fields in a change.
                doc.changes.push_back({optional_text(c, here, "number"), optional_text(c, here, "count"),
                                       optional_text(c, here, "sheet"), optional_text(c, here, "document"),
                                       optional_text(c, here, "signature"), optional_text(c, here, "date")});
            }
        }
    }

    // A stream: a name, or {"name": ..., "number": ...}.
    BalanceStream stream(const json& s, const std::string& path, bool numbered) const {
        BalanceStream out;
        // Stored with the stream because the line map is gone once parsing ends, and a fault found
        // later can still name the line.
        out.line = lines_.line(path);
        if (s.is_string()) {
            out.name = name_text(s, path);
            return out;
        }
        if (!s.is_object()) fail(path, "нужно имя потока или объект {\"name\": ...}");
        if (numbered) {
            only(s, path, {"name", "number"});
        } else {
            only(s, path, {"name"});
        }
        out.name = name_text(required(s, path, "name"), child(path, "name"));
        // When `numbered` is false, only() has already refused this field, so a number gets this
        // far just for the main list of streams.
        if (const json* number = optional(s, "number")) {
            const std::string at = child(path, "number");
            // An integer is kept as its digits, so 12 becomes "12". A bare 1.5 is not an integer
            // and fails in text(), while "1.5" in quotes is taken as written.
            if (number->is_number_integer()) {
                out.number = number->dump();
            } else {
                out.number = text(*number, at);
            }
        }
        return out;
    }

    std::vector<BalanceStream> stream_list(const json& list, const std::string& path, bool numbered) const {
        if (!list.is_array() || list.empty()) fail(path, "нужен непустой массив потоков");
        std::vector<BalanceStream> out;
        std::set<std::string> seen;
        for (std::size_t i = 0; i < list.size(); ++i) {
            BalanceStream s = stream(list[i], element(path, i), numbered);
            // The comparison is by exact name alone, so one stream listed under two numbers is
            // refused too. The set takes a copy of the name, which leaves the stream whole for the
            // move below.
            if (!seen.insert(s.name).second) fail(element(path, i), "поток " + in_quotes(s.name) + " указан дважды");
            out.push_back(std::move(s));
        }
        return out;
    }

    void streams(const json& s, const std::string& path) {
        // The word leaves out_.streams untouched. An empty array does not mean the same, as
        // stream_list() refuses it.
        if (s.is_string() && s.get<std::string>() == "all") return;  // every stream, in the case's order
        if (!s.is_array()) fail(path, "нужно слово \"all\" или массив потоков");
        out_.streams = stream_list(s, path, true);
    }

    std::vector<BalanceRow> rows(const json& list, const std::string& path, MemberSource source) const {
        if (!list.is_array()) fail(path, "нужен массив строк");
        // Only the property rows need at least one entry; an empty composition list passes.
        if (source == MemberSource::StreamProperty && list.empty()) fail(path, "нужна хотя бы одна строка");
        std::vector<BalanceRow> out;
        for (std::size_t i = 0; i < list.size(); ++i) out.push_back(row(list[i], element(path, i), source));
        return out;
    }

    BalanceRow row(const json& r, const std::string& path, MemberSource source) const {
        if (!r.is_object()) fail(path, "нужен объект {\"quantity\": ..., \"unit\": ..., \"decimals\": ...}");
        only(r, path, {"quantity", "unit", "decimals", "label", "member", "member_unit"});
        BalanceRow out;
        out.line = lines_.line(path);

        // The quantity is settled before the rest of the row, because it supplies the default
        // member, unit string and label and decides which units are accepted.
        const std::string key_path = child(path, "quantity");
        const std::string key = text(required(r, path, "quantity"), key_path);
        const StreamQuantity* found = nullptr;
        std::vector<std::string> offered;
        for (const StreamQuantity& q : stream_quantities()) {
            // A quantity of the other source counts as unknown in this table. The loop runs on
            // after a match, so `offered` is complete and names only keys this table takes.
            if (q.source != source) continue;
            offered.emplace_back(q.key);
            if (q.key == key) found = &q;
        }
        if (!found) fail(key_path, "неизвестная величина " + in_quotes(key) + "; допустимы: " + joined(offered));
        // The row keeps a pointer into the list from stream_quantities(), so that list has to
        // outlive the template.
        out.quantity = found;
        out.member = std::string(found->member);
        out.member_unit = std::string(found->unit);

        const std::string unit_path = child(path, "unit");
        const std::string unit = text(required(r, path, "unit"), unit_path);
        out.unit = units::find_unit(found->quantity, unit);
        if (!out.unit) {
            std::vector<std::string> ids;
            for (const units::Unit& u : units::units_of(found->quantity)) ids.emplace_back(u.id);
            fail(unit_path, "единица " + in_quotes(unit) + " не подходит для величины " + in_quotes(key) +
                                "; допустимы: " + joined(ids));
        }

        out.decimals = decimals(required(r, path, "decimals"), child(path, "decimals"));

        // The quantity's own name is the default; a label that is given replaces it and may not be
        // empty.
        out.label = std::string(found->name);
        if (const json* label = optional(r, "label")) out.label = name_text(*label, child(path, "label"));
        // The simulator's own spelling of the member and of its unit, for a
        // simulator that names them otherwise: the value still comes in the
        // quantity's reference unit.
        if (const json* member = optional(r, "member")) out.member = name_text(*member, child(path, "member"));
        // Read with text() and not name_text(), so an empty unit string is accepted here, though
        // an empty member is not.
        if (const json* member_unit = optional(r, "member_unit"))
            out.member_unit = text(*member_unit, child(path, "member_unit"));
        return out;
    }

    void volume_conditions(const json& root) {
        std::string conditions = "20C";
        if (const json* v = optional(root, "volume_conditions")) conditions = text(*v, "volume_conditions");
        // The conditions become part of a unit id: "0C" asks for "m3/h@0C", and an absent field
        // asks for "m3/h@20C". The unit table decides what is known, so the list in the message
        // below has to be kept in step with it.
        out_.volume_unit = units::find_unit(units::Quantity::MolarFlow, "m3/h@" + conditions);
        if (!out_.volume_unit)
            fail("volume_conditions", "неизвестные условия " + in_quotes(conditions) +
                                          "; допустимы: \"20C\" (20 °C), \"0C\" (0 °C), \"15C\" (15 °C)");
    }

    void energy(const json& root) {
        // Set before the early return, so a template without the energy block gets kW and keeps
        // the initial number of decimals. Once the block is present, both of its fields are
        // required.
        out_.energy_unit = units::find_unit(units::Quantity::HeatFlow, "kW");
        const json* e = optional(root, "energy");
        if (!e) return;
        if (!e->is_object()) fail("energy", "нужен объект {\"unit\": ..., \"decimals\": ...}");
        only(*e, "energy", {"unit", "decimals"});
        const std::string unit = text(required(*e, "energy", "unit"), "energy.unit");
        out_.energy_unit = units::find_unit(units::Quantity::HeatFlow, unit);
        if (!out_.energy_unit) {
            std::vector<std::string> ids;
            for (const units::Unit& u : units::units_of(units::Quantity::HeatFlow)) ids.emplace_back(u.id);
            fail("energy.unit",
                 "неизвестная единица тепловой нагрузки " + in_quotes(unit) + "; допустимы: " + joined(ids));
        }
        out_.energy_decimals = decimals(required(*e, "energy", "decimals"), "energy.decimals");
    }

    int decimals(const json& value, const std::string& path) const {
        // The type is tested first, because get() on a value that is not a number throws the
        // library's own error and not a TemplateError. The range is compared in 64 bits:
        // 4294967298 cut to 32 bits would pass as 2, but here it is over the limit. A value
        // written 3.0 is not an integer and is refused.
        if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > kMaxDecimals)
            fail(path, "нужно целое число знаков после запятой от 0 до " + std::to_string(kMaxDecimals));
        return value.get<int>();
    }

    void closure(const json& c, const std::string& path) {
        if (!c.is_object()) fail(path, "нужен объект {\"inlets\": ..., \"outlets\": ..., \"tolerance_percent\": ...}");
        only(c, path, {"inlets", "outlets", "tolerance_percent"});
        BalanceClosure closure;
        closure.inlets = stream_list(required(c, path, "inlets"), child(path, "inlets"), false);
        closure.outlets = stream_list(required(c, path, "outlets"), child(path, "outlets"), false);
        // stream_list() has already refused repeats within one side; this compares the two sides,
        // since a stream on both would be counted as entering and leaving. The fault is placed at
        // the outlet.
        for (std::size_t i = 0; i < closure.outlets.size(); ++i)
            for (const BalanceStream& in : closure.inlets)
                if (in.name == closure.outlets[i].name)
                    fail(element(child(path, "outlets"), i),
                         "поток " + in_quotes(in.name) + " указан и на входе, и на выходе");
        const std::string at = child(path, "tolerance_percent");
        const json& tolerance = required(c, path, "tolerance_percent");
        // Zero, whole numbers and fractions pass. The type test has to come first here as well,
        // for the same reason as in decimals().
        if (!tolerance.is_number() || !std::isfinite(tolerance.get<double>()) || tolerance.get<double>() < 0.0)
            fail(at, "нужно неотрицательное число процентов");
        closure.tolerance_percent = tolerance.get<double>();
        out_.closure = std::move(closure);
    }

    BalanceTemplate& out_;
    const LineMap& lines_;
};

}  // namespace

std::string BalanceTemplate::message(std::size_t line, std::string_view what) const {
    std::string text = "Шаблон " + in_quotes(source);
    if (line > 0) text += ", строка " + std::to_string(line);
    return text + ": " + std::string(what);
}

BalanceTemplate parse_balance_template(std::string_view text, std::string source) {
    BalanceTemplate out;
    out.source = std::move(source);
    // Checked before the parser runs, so a wrong encoding is named as such and not as a syntax
    // error, and column_at() counts code points in valid text.
    if (!utf8_length(text)) throw TemplateError(out.message(0, "текст не в кодировке UTF-8"));
    // The iterators move this mark and `lines` reads it during the same pass, so it has to outlive
    // both.
    const char* furthest = text.data();
    LineMap lines(text, &furthest);
    json root;
    try {
        // The parser stores its callback as a std::function, which copies what it is given.
        // Without std::ref the lines would be noted in that copy and `lines` would stay empty.
        root = json::parse(CountingIterator(text.data(), &furthest),
                           CountingIterator(text.data() + text.size(), &furthest), std::ref(lines));
    } catch (const json::parse_error& e) {
        // The library counts bytes from 1, offsets count from 0: byte 5 is offset 4. When a text
        // of 10 bytes ends too early the error is at byte 11, so the offset reaches the size and
        // the message speaks of an unfinished document.
        const std::size_t at = e.byte == 0 ? 0 : e.byte - 1;
        const std::string where = "столбец " + std::to_string(column_at(text, at));
        throw TemplateError(out.message(line_at(text, at), at >= text.size()
                                                               ? "неожиданный конец файла: JSON не закончен"
                                                               : "ошибка синтаксиса JSON (" + where + ")"));
    }
    Reader(out, lines).read(root);
    return out;
}

BalanceTemplate read_balance_template(const std::filesystem::path& path) {
    // Only carries the file's name for the messages until the name is moved into the parser's call
    // at the end.
    BalanceTemplate named;
    named.source = utf8_of(path);
    // Throws each time it is called, so the lines after a check run only when the check has
    // passed.
    const auto refuse = [&](const std::string& what) { throw TemplateError(named.message(0, what)); };
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        // A place that cannot be reached is reported with its reason first; only without one is
        // the file called missing.
        if (const auto reason = unreachable_reason(path, ec)) refuse(*reason);
        refuse("файл не найден");
    }
    if (std::filesystem::is_directory(status)) refuse("это каталог, а не файл");
    // Pipes and devices stop here, as the size check and the read to the end below need a regular
    // file.
    if (!std::filesystem::is_regular_file(status)) refuse("это не обычный файл");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) refuse("не удалось узнать размер файла: " + os_error_text(ec));
    // Checked before anything is read, so a large file picked by mistake is not loaded into
    // memory; a file of exactly the limit passes.
    if (size > kMaxTemplateBytes) refuse("файл больше 1 МиБ — это не шаблон баланса");
    // Binary mode keeps the bytes as they are on disk, with no newline translation that would
    // shift the offsets behind lines and columns.
    std::ifstream in(path, std::ios::binary);
    if (!in) refuse("не удалось открыть файл для чтения");
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file is not a read failure: it goes on to the parser, which reports an unfinished
    // document.
    if (in.bad()) refuse("не удалось прочитать файл");
    // The temporary string from text.str() lives until the call returns, which is as long as the
    // parser's pointers into it are used.
    return parse_balance_template(text.str(), std::move(named.source));
}

std::string_view default_balance_template_text() noexcept { return kDefaultTemplate; }

BalanceTemplate default_balance_template() {
    // Parsed anew at each call and through the same checks as a file, so a fault in the built-in
    // text throws a TemplateError too.
    return parse_balance_template(kDefaultTemplate, std::string(kDefaultSource));
}

}  // namespace caselift::reports

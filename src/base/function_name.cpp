// Shortens a compiler's function signature to the name a reader would use.
//
// The trace in the error dialog is read by engineers who pass it on, so each
// link names its function the way a developer would say it aloud:
// "Reader::fail", "Caselift::Caselift", "HYSYSImporterGUI::create_report".
// The compilers give far more: GCC a pretty signature with return type,
// namespaces, parameter types and a "[with T = ...]" clause; MSVC its
// __FUNCSIG__ form with calling conventions, "class"/"struct" keywords and
// "<lambda_1>::operator ()" for lambdas (or, with older libraries, the
// undecorated __FUNCTION__ form). The shortening works on the structure both
// share: a qualified name followed by its parameter list, somewhere among
// return types, specifiers and qualifiers.
//
// Telling a class from a namespace is not possible from the text alone; the
// project's naming rule settles it: namespaces are lower case, classes upper
// camel case. A lower-case scope is still kept when it carries template
// arguments or when a constructor or destructor of the same name follows.
#include "base/error.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace caselift {

namespace {

bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c == '~' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

bool is_lower_start(std::string_view name) {
    return !name.empty() && ((name[0] >= 'a' && name[0] <= 'z') || name[0] == '_');
}

enum class Kind { Plain, Anonymous, Lambda };

struct Component {
    Kind kind = Kind::Plain;
    std::string name;        // without template arguments
    bool templated = false;  // carried template arguments
    bool function = false;   // followed by its parameter list
};

struct Chain {
    std::vector<Component> components;
    bool function = false;  // some component is followed by a parameter list
};

// Operator symbols, longest first so that "<<=" is not read as "<<".
constexpr std::string_view kOperatorSymbols[] = {
    "<=>", "<<=", ">>=", "->*", "()", "[]", "->", "<<", ">>", "<=", ">=", "==", "!=",
    "&&",  "||",  "++",  "--",  "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<",
    ">",   "+",   "-",   "*",   "/",  "%",  "^",  "&",  "|",  "~",  "!",  "=",  ",",
};

// A conversion operator's type without keywords, namespaces or template
// arguments: "std::unique_ptr<_Tp>" and "class std::basic_string<...>" give
// "unique_ptr" and "basic_string".
std::string short_type(std::string_view type) {
    std::string out;
    std::size_t i = 0;
    while (i < type.size()) {
        const char c = type[i];
        if (c == '<') {  // template arguments, nested ones included
            int depth = 0;
            for (; i < type.size(); ++i) {
                if (type[i] == '<') ++depth;
                else if (type[i] == '>' && --depth == 0)
                    break;
            }
            ++i;
            continue;
        }
        if (!is_name_start(c)) {
            out += c;
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < type.size() && is_name_char(type[i])) ++i;
        const std::string_view word = type.substr(start, i - start);
        if (type.substr(i, 2) == "::") {  // a qualifier
            i += 2;
            continue;
        }
        if (word == "class" || word == "struct" || word == "enum" || word == "union") {
            while (i < type.size() && type[i] == ' ') ++i;
            continue;
        }
        out += word;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Every qualified name in the text, outermost level first; names inside
    // a parenthesised group (as in a function returning a function pointer,
    // "int (* pick(int))(double)") come after the level that holds them.
    void collect(std::vector<Chain>& outer, std::vector<Chain>& nested) {
        std::vector<std::string_view> groups;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (starts_component()) {
                const std::size_t start = i_;
                Chain chain = parse_chain();
                if (!chain.components.empty()) outer.push_back(std::move(chain));
                if (i_ == start) ++i_;  // never stand still on text it cannot read
                continue;
            }
            if (c == '(') {
                const std::size_t start = i_;
                skip_balanced('(', ')');
                groups.push_back(inside(start));
                continue;
            }
            if (c == '[') {  // GCC's "[with T = ...]"
                skip_balanced('[', ']');
                continue;
            }
            if (c == '<') {
                skip_angles();
                continue;
            }
            ++i_;
        }
        for (const std::string_view group : groups) {
            std::vector<Chain> deeper;
            Parser(group).collect(nested, deeper);
            for (Chain& chain : deeper) nested.push_back(std::move(chain));
        }
    }

private:
    bool at(std::string_view prefix) const { return s_.substr(i_, prefix.size()) == prefix; }

    // The text between the brackets of the group that ended just before i_.
    std::string_view inside(std::size_t start) const {
        const std::size_t end = i_ > start + 1 && i_ <= s_.size() ? i_ - 1 : start + 1;
        return s_.substr(start + 1, end - (start + 1));
    }

    bool starts_component() const {
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        return is_name_start(c) || c == '`' || at("{anonymous}") || at("<lambda") || at("(anonymous namespace)") ||
               at("(anonymous class)") || at("(lambda at ");
    }

    // From an opening bracket past its matching closing one (or to the end).
    void skip_balanced(char open, char close) {
        int depth = 0;
        for (; i_ < s_.size(); ++i_) {
            if (s_[i_] == open) ++depth;
            else if (s_[i_] == close && --depth == 0) {
                ++i_;
                return;
            }
        }
    }

    // Template arguments: angle brackets inside parentheses (a comparison in
    // a value argument) do not count.
    void skip_angles() {
        int angle = 0;
        int paren = 0;
        for (; i_ < s_.size(); ++i_) {
            const char c = s_[i_];
            if (c == '(') ++paren;
            else if (c == ')')
                --paren;
            else if (paren == 0 && c == '<')
                ++angle;
            else if (paren == 0 && c == '>' && --angle == 0) {
                ++i_;
                return;
            }
        }
    }

    void skip_spaces() {
        while (i_ < s_.size() && s_[i_] == ' ') ++i_;
    }

    std::string_view read_word() {
        const std::size_t start = i_;
        while (i_ < s_.size() && is_name_char(s_[i_])) ++i_;
        return s_.substr(start, i_ - start);
    }

    // After the word "operator": its symbol, "new"/"delete" (with "[]"), a
    // literal suffix or, for a conversion, the target type up to the
    // parameter list.
    std::string read_operator() {
        const std::size_t before_space = i_;
        skip_spaces();
        for (const std::string_view symbol : kOperatorSymbols)
            if (at(symbol)) {
                i_ += symbol.size();
                return "operator" + std::string(symbol);
            }
        if (at("\"\"")) {
            i_ += 2;
            skip_spaces();
            return "operator\"\"" + std::string(read_word());
        }
        if (i_ == before_space && i_ < s_.size() && s_[i_] == '(') return "operator";
        const std::size_t start = i_;
        const std::string_view word = read_word();
        if (word == "new" || word == "delete" || word == "co_await") {
            if (at("[]")) i_ += 2;
            return "operator " + std::string(s_.substr(start, i_ - start));
        }
        i_ = start;
        int angle = 0;
        for (; i_ < s_.size(); ++i_) {
            const char c = s_[i_];
            if (c == '<') ++angle;
            else if (c == '>')
                --angle;
            else if (c == '(' && angle <= 0)
                break;
        }
        return "operator " + short_type(s_.substr(start, i_ - start));
    }

    std::optional<Component> parse_component() {
        Component part;
        if (at("{anonymous}")) {
            i_ += 11;
            part.kind = Kind::Anonymous;
            return part;
        }
        if (at("(anonymous namespace)")) {
            skip_balanced('(', ')');
            part.kind = Kind::Anonymous;
            return part;
        }
        if (at("(anonymous class)") || at("(lambda at ")) {
            skip_balanced('(', ')');
            part.kind = Kind::Lambda;
            return part;
        }
        if (i_ < s_.size() && s_[i_] == '`') {  // MSVC's `anonymous namespace'
            const std::size_t close = s_.find('\'', i_);
            i_ = close == std::string_view::npos ? s_.size() : close + 1;
            part.kind = Kind::Anonymous;
            return part;
        }
        if (at("<lambda")) {  // GCC's <lambda(int)>, MSVC's <lambda_1>
            i_ += 7;
            if (i_ < s_.size() && s_[i_] == '(') skip_balanced('(', ')');
            while (i_ < s_.size() && s_[i_] != '>') ++i_;
            if (i_ < s_.size()) ++i_;
            part.kind = Kind::Lambda;
            return part;
        }
        if (i_ >= s_.size() || !is_name_start(s_[i_])) return std::nullopt;
        const std::string_view word = read_word();
        part.name = word == "operator" ? read_operator() : std::string(word);
        if (i_ < s_.size() && s_[i_] == '<' && word != "operator") {
            skip_angles();
            part.templated = true;
        }
        return part;
    }

    // Words that may stand between a parameter list and a following "::".
    void skip_qualifiers() {
        for (;;) {
            const std::size_t start = i_;
            skip_spaces();
            if (at("&&")) i_ += 2;
            else if (at("&"))
                i_ += 1;
            else {
                const std::string_view word = read_word();
                if (word != "const" && word != "volatile" && word != "noexcept") {
                    i_ = start;
                    return;
                }
            }
        }
    }

    Chain parse_chain() {
        Chain chain;
        for (;;) {
            std::optional<Component> part = parse_component();
            if (!part) break;
            if (part->kind != Kind::Lambda && i_ < s_.size() && s_[i_] == '(') {
                skip_balanced('(', ')');
                part->function = true;
                chain.function = true;
                chain.components.push_back(std::move(*part));
                const std::size_t after = i_;
                skip_qualifiers();
                if (at("::")) {
                    i_ += 2;
                    continue;
                }
                i_ = after;
                break;
            }
            chain.components.push_back(std::move(*part));
            if (!at("::")) break;
            i_ += 2;
        }
        return chain;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// The chosen chain as a reader names it: a lambda as its enclosing function,
// a member of a function-local class within that function, no namespaces.
std::string name_of(std::vector<Component> parts) {
    for (std::size_t k = 0; k < parts.size(); ++k)
        if (parts[k].kind == Kind::Lambda) {
            // GCC marks the enclosing function by its parameter list
            // ("run()::<lambda()>"); MSVC names it bare and follows the
            // lambda with its call operator ("run::<lambda_1>::operator ()").
            // A GCC lambda at namespace scope has no enclosing function.
            bool enclosed = false;
            for (std::size_t j = 0; j < k; ++j) enclosed = enclosed || parts[j].function;
            if (k > 0 && k + 1 < parts.size() && parts[k + 1].name == "operator()") enclosed = true;
            if (!enclosed) return "<lambda>";
            parts.resize(k);
            break;
        }
    if (parts.empty()) return {};
    for (std::size_t k = parts.size() - 1; k-- > 0;)
        if (parts[k].function) {
            parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(k) + 1);
            break;
        }
    std::size_t first = 0;
    while (first + 1 < parts.size()) {
        const Component& part = parts[first];
        const std::string_view next = parts[first + 1].name;
        const bool constructor =
            next == part.name || (next.size() == part.name.size() + 1 && next[0] == '~' && next.substr(1) == part.name);
        const bool scope_is_namespace = part.kind == Kind::Anonymous || (part.kind == Kind::Plain && !part.templated &&
                                                                         is_lower_start(part.name) && !constructor);
        if (!scope_is_namespace) break;
        ++first;
    }
    std::string out;
    for (std::size_t k = first; k < parts.size(); ++k) {
        if (!out.empty()) out += "::";
        out += parts[k].kind == Kind::Anonymous ? "{anonymous}" : parts[k].name;
    }
    return out;
}

}  // namespace

std::string readable_function_name(std::string_view function_name) {
    std::vector<Chain> outer;
    std::vector<Chain> nested;
    Parser(function_name).collect(outer, nested);

    const Chain* chosen = nullptr;
    for (const auto* level : {&outer, &nested}) {
        for (const Chain& chain : *level)
            if (chain.function) {
                chosen = &chain;
                break;
            }
        if (chosen != nullptr) break;
    }
    // No parameter list anywhere: an undecorated name such as MSVC's
    // __FUNCTION__ ("main::<lambda_1>::operator ()"); the last name is it.
    if (chosen == nullptr && !outer.empty()) chosen = &outer.back();
    if (chosen == nullptr) return std::string(function_name);
    std::string name = name_of(chosen->components);
    return name.empty() ? std::string(function_name) : name;
}

}  // namespace caselift

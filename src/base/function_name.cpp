// Shortens a compiler's function signature to the name a reader would use:
// "Reader::fail", "Caselift::Caselift", "HYSYSImporterGUI::create_report".
//
// GCC gives a pretty signature (return type, namespaces, parameter types, a
// "[with T = ...]" clause), MSVC its __FUNCSIG__ or __FUNCTION__ form. Both
// name the function as a qualified name before its parameter list; a lambda
// is named by the function that holds it. A class is told from a namespace
// by the project's naming rule: classes are upper camel case, namespaces
// lower case, so the name keeps the upper-case scopes just before it.
#include "base/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace caselift {

namespace {

constexpr auto npos = std::string_view::npos;

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// `text` without its template arguments ("Box<T>::put" -> "Box::put").
std::string without_templates(std::string_view text) {
    std::string out;
    int depth = 0;
    for (const char c : text) {
        if (c == '<') ++depth;
        if (depth == 0) out += c;
        if (c == '>' && depth > 0) --depth;
    }
    return out;
}

// The qualified name that ends at `end`, walking back over template
// arguments (which may hold blanks) up to a blank or a bracket.
std::string_view name_before(std::string_view text, std::size_t end) {
    std::size_t start = end;
    int depth = 0;
    while (start > 0) {
        const char c = text[start - 1];
        if (c == '>') ++depth;
        else if (c == '<' && depth > 0)
            --depth;
        else if (depth == 0 && (c == ' ' || c == '*' || c == '&' || c == '(' || c == ')'))
            break;
        --start;
    }
    return text.substr(start, end - start);
}

// The start of the parameter list: the first '(' right after a name that is
// not the scope of a local class or lambda ("local()::Local::f()").
std::size_t parameters(std::string_view text) {
    for (std::size_t open = text.find('('); open != npos; open = text.find('(', open + 1)) {
        if (open == 0 || !(is_word_char(text[open - 1]) || text[open - 1] == '>' || text[open - 1] == '~')) continue;
        int depth = 0;
        std::size_t close = open;
        for (; close < text.size(); ++close) {
            if (text[close] == '(') ++depth;
            else if (text[close] == ')' && --depth == 0)
                break;
        }
        if (close == text.size() || text.substr(close + 1, 2) != "::") return open;
    }
    return npos;
}

// The keyword "operator" as a word of its own, or npos.
std::size_t operator_at(std::string_view text) {
    for (auto at = text.find("operator"); at != npos; at = text.find("operator", at + 1))
        if ((at == 0 || !is_word_char(text[at - 1])) && (at + 8 >= text.size() || !is_word_char(text[at + 8])))
            return at;
    return npos;
}

}  // namespace

std::string readable_function_name(std::string_view text) {
    const std::string_view whole = text;
    if (const auto with = text.find(" [with "); with != npos) text = text.substr(0, with);
    // A lambda: GCC names the enclosing function with its parameters (none
    // at namespace level), MSVC's forms without them.
    if (const auto lambda = text.find("::<lambda("); lambda != npos) {
        text = text.substr(0, lambda);
        if (text.find('(') == npos) return "<lambda>";
    }
    if (const auto lambda = text.find("::<lambda_"); lambda != npos) text = text.substr(0, lambda);

    std::string function;
    std::string_view qualified;
    if (const std::size_t op = operator_at(text); op != npos) {
        // The symbol, or a conversion's type by its short name.
        std::size_t at = op + 8;
        while (at < text.size() && text[at] == ' ') ++at;
        std::string symbol = text.substr(at, 2) == "()" ? "()" : std::string(text.substr(at, text.find('(', at) - at));
        while (!symbol.empty() && symbol.back() == ' ') symbol.pop_back();
        if (!symbol.empty() && is_word_char(symbol.front())) {
            symbol = without_templates(symbol);
            symbol = " " + symbol.substr(symbol.find_last_of(" :") + 1);  // npos + 1 == 0
        }
        function = "operator" + symbol;
        qualified = name_before(text, op);
    } else {
        const std::size_t open = parameters(text);
        qualified = name_before(text, open != npos ? open : text.size());
    }

    // Scopes split at "::" outside template arguments; the upper-case ones
    // just before the function are its classes.
    std::vector<std::string> parts;
    const std::string name = without_templates(qualified);
    for (std::size_t from = 0;;) {
        const std::size_t sep = name.find("::", from);
        parts.push_back(name.substr(from, sep == std::string::npos ? std::string::npos : sep - from));
        if (sep == std::string::npos) break;
        from = sep + 2;
    }
    if (!function.empty()) parts.back() = function;
    std::string out = parts.back();
    for (std::size_t i = parts.size() - 1; i-- > 0 && !parts[i].empty() && parts[i][0] >= 'A' && parts[i][0] <= 'Z';)
        out = parts[i] + "::" + out;
    return out.empty() ? std::string(whole) : out;
}

}  // namespace caselift

#include "base/error.hpp"

#include <new>

namespace caselift {

namespace {
// Source paths are long and machine-specific; the file name tells the reader enough.
std::string_view file_name_of(const char* path) {
    std::string_view p{path};
    const auto slash = p.find_last_of("/\\");
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}
// What a link of the chain added to its cause's text: a wrapping failure's
// message is its prefix followed by the cause's message, so the trace shows
// the prefix alone ("Ошибка при подключении к HYSYS") and each text once.
std::string_view own_part(const Error& e) {
    std::string_view text{e.message()};
    const Error* cause = e.cause();
    if (cause == nullptr) return text;
    const std::string_view inner{cause->message()};
    if (text.size() <= inner.size() || text.substr(text.size() - inner.size()) != inner) return text;
    text.remove_suffix(inner.size());
    while (!text.empty() && (text.back() == ' ' || text.back() == ':')) text.remove_suffix(1);
    return text;
}

}  // namespace

Error::Error(std::string message, std::source_location where) : message_(std::move(message)), where_(where) {}

Error::Error(std::string message, const Error& cause, std::source_location where)
    : message_(std::move(message)), where_(where), cause_(std::make_shared<const Error>(cause)) {}

std::string Error::trace(std::string (*shown)(std::string_view)) const {
    std::string out;
    for (const Error* e = this; e != nullptr; e = e->cause()) {
        if (!out.empty()) out += '\n';
        out += "  ";
        out += file_name_of(e->where_.file_name());
        out += ':';
        out += std::to_string(e->where_.line());
        out += ", ";
        out += readable_function_name(e->where_.function_name());
        out += ": ";
        if (shown != nullptr) {
            out += shown(own_part(*e));
        } else {
            out += own_part(*e);
        }
    }
    return out;
}

Error current_error(std::source_location where) {
    try {
        throw;
    } catch (const Error& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return Error("Недостаточно памяти", where);
    } catch (const std::exception& e) {
        return Error(e.what(), where);
    } catch (...) {
        return Error("Неизвестная ошибка", where);
    }
}

void rethrow_with_prefix(std::string_view prefix, std::source_location where) {
    const Error inner = current_error(where);
    std::string text{prefix};
    text += inner.message();
    throw Error(std::move(text), inner, where);
}

}  // namespace caselift

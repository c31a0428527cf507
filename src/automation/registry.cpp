/*
 * Creates application objects by ProgID from a process-wide map of factories, going to
 * system_object when the map has no entry. ScopedServer guards change the map and create_object
 * reads it, under one mutex and with the ProgID folded to lower case.
 */
#include "automation/registry.hpp"

#include <map>
#include <mutex>
#include <optional>

#include "automation/registry_platform.hpp"
#include "base/error.hpp"

namespace caselift::automation {

namespace {

std::string folded(std::string_view s) {
    std::string out{s};
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, ServerFactory> servers;  // key: folded ProgID
};

Registry& registry() {
    static Registry r;
    return r;
}

std::optional<ServerFactory> registered(std::string_view progid) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.servers.find(folded(progid));
    if (it == r.servers.end()) return std::nullopt;
    // Returned as a copy, so the factory runs after the mutex is released; one that registers or
    // creates another server would otherwise deadlock.
    return it->second;
}

}  // namespace

std::string not_registered(std::string_view progid) {
    std::string text = "Сервер автоматизации «";
    text += progid;
    text += "» не зарегистрирован";
    return text;
}

Object create_object(std::string_view progid) {
    if (auto factory = registered(progid)) {
        Object obj = (*factory)();
        // An empty object from a registered factory is a failure; system_object is not tried
        // instead.
        if (!obj) throw Error(not_registered(progid));
        return obj;
    }
    return system_object(progid);
}

ScopedServer::ScopedServer(std::string progid, ServerFactory factory) : progid_(folded(progid)) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.servers.find(progid_); it != r.servers.end()) {
        had_previous_ = true;
        previous_ = std::move(it->second);
        it->second = std::move(factory);
    } else {
        r.servers.emplace(progid_, std::move(factory));
    }
}

ScopedServer::~ScopedServer() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Guards of one ProgID must end in reverse order of creation, since each puts back what it
    // found.
    if (had_previous_) r.servers[progid_] = std::move(previous_);
    else
        r.servers.erase(progid_);
}

}  // namespace caselift::automation

#include "automation/registry.hpp"

#include <map>
#include <mutex>
#include <optional>

#include "automation/standin_entry.h"
#include "base/error.hpp"

#ifdef _WIN32
#include "automation/com_client.hpp"
#else
#include <dlfcn.h>
#include <filesystem>
#endif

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
    return it->second;
}

std::string not_registered(std::string_view progid) {
    std::string text = "Сервер автоматизации «";
    text += progid;
    text += "» не зарегистрирован";
    return text;
}

#ifndef _WIN32
// Without COM, the simulator's ProgID is served by the stand-in simulator
// library that is installed beside this core library. It is loaded by its
// full path, never looked up elsewhere.

std::filesystem::path own_directory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&own_directory), &info) == 0 || info.dli_fname == nullptr)
        throw Error("Не удалось определить каталог библиотеки Caselift");
    return std::filesystem::path(info.dli_fname).parent_path();
}

Object create_standin(std::string_view progid) {
    const auto library = own_directory() / CASELIFT_STANDIN_FILE;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
        std::string text = not_registered(progid);
        text += ": ";
        const char* why = dlerror();
        text += why ? why : library.string();
        throw Error(std::move(text));
    }
    auto create = reinterpret_cast<caselift_standin_create_fn>(dlsym(handle, CASELIFT_STANDIN_CREATE_SYMBOL));
    if (create == nullptr) throw Error(not_registered(progid) + ": нет точки входа " CASELIFT_STANDIN_CREATE_SYMBOL);
    Object out;
    create(std::string(progid).c_str(), &out);
    if (!out) throw Error(not_registered(progid));
    return out;
}
#endif

}  // namespace

Object create_object(std::string_view progid) {
    if (auto factory = registered(progid)) {
        Object obj = (*factory)();
        if (!obj) throw Error(not_registered(progid));
        return obj;
    }
#ifdef _WIN32
    return com_create_object(progid);
#else
    if (same_member(progid, CASELIFT_SIMULATOR_PROGID)) return create_standin(progid);
    throw Error(not_registered(progid));
#endif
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
    if (had_previous_) r.servers[progid_] = std::move(previous_);
    else
        r.servers.erase(progid_);
}

}  // namespace caselift::automation

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "automation/registry_platform.hpp"
#include "automation/standin_entry.h"
#include "base/error.hpp"

namespace caselift::automation {

namespace {

// Where there is no COM, the simulator's ProgID is served by the stand-in simulator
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

}  // namespace

Object system_object(std::string_view progid) {
    if (same_member(progid, CASELIFT_SIMULATOR_PROGID)) return create_standin(progid);
    throw Error(not_registered(progid));
}

}  // namespace caselift::automation

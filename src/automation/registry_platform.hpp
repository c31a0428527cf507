// What serves a ProgID when no server is registered in process: on Windows
// COM itself (registry_windows.cpp); elsewhere the stand-in simulator library
// for the simulator's ProgID and nothing for any other (registry_posix.cpp).
#pragma once

#include <string>
#include <string_view>

#include "automation/object.hpp"

namespace caselift::automation {

// The application object of `progid` as the system serves it. Fails with
// caselift::Error.
Object system_object(std::string_view progid);

// «Сервер автоматизации «PROGID» не зарегистрирован», the start of every
// failure text of a ProgID nothing serves.
std::string not_registered(std::string_view progid);

}  // namespace caselift::automation

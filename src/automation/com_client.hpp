// Windows COM automation client (compiled only on Windows): objects obtained
// by ProgID through CLSIDFromProgID + CoCreateInstance, reached through
// IDispatch (GetIDsOfNames/Invoke).
#pragma once

#include <string_view>

#include "automation/object.hpp"

namespace caselift::automation {

// Obtains the application object registered under `progid`; makes sure the
// calling thread is initialised for COM (an apartment already set up by the
// caller, such as Qt's GUI thread, is accepted as it is).
Object com_create_object(std::string_view progid);

} // namespace caselift::automation

// Obtaining an application object by ProgID.
//
// Servers registered in-process take precedence (tests put their own server
// under "HYSYS.Application" for their duration). Otherwise, on Windows the
// object comes from COM (CLSIDFromProgID + CoCreateInstance); elsewhere the
// ProgID "HYSYS.Application" is served by the stand-in simulator library,
// which is loaded by full path from the directory of the core library.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "automation/object.hpp"
#include "base/export.h"

namespace caselift::automation {

using ServerFactory = std::function<Object()>;

// Obtains the application object of `progid`. Fails with caselift::Error
// (for example when nothing is registered under it).
CASELIFT_API Object create_object(std::string_view progid);

// Registers `factory` under `progid` (case-insensitive) until the returned
// guard is destroyed; the registration it replaced, if any, comes back then.
class CASELIFT_API ScopedServer {
public:
    ScopedServer(std::string progid, ServerFactory factory);
    ~ScopedServer();
    ScopedServer(const ScopedServer&) = delete;
    ScopedServer& operator=(const ScopedServer&) = delete;

private:
    std::string progid_;
    bool had_previous_ = false;
    ServerFactory previous_;
};

}  // namespace caselift::automation

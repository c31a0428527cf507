// The entry through which the core library obtains the stand-in's
// application object when it loads this library by path (systems without
// COM).
#include "automation/standin_entry.h"

#include "automation/object.hpp"
#include "standin/simulator.hpp"

extern "C" void caselift_standin_create(const char* progid, caselift::automation::Object* out) {
    if (out == nullptr || progid == nullptr) return;
    // Only the simulator's ProgID is served; for anything else `out` stays
    // empty, which the caller reports as a server that is not registered.
    if (!caselift::automation::same_member(progid, CASELIFT_SIMULATOR_PROGID)) return;
    try {
        *out = caselift::standin::Simulator::instance().application();
    } catch (...) {
        // No exception may cross this C boundary; an empty `out` is reported
        // by the caller as a failure to obtain the object.
    }
}

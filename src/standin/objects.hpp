// The stand-in simulator's automation objects (automation::Dispatch), one
// class per kind of object. They hold no data of their own beyond a
// reference into the case model; every access passes through
// Simulator::State::enter.
#pragma once

#include "automation/object.hpp"
#include "base/export.h"

namespace caselift::standin {

CASELIFT_STANDIN_API automation::Object make_application();

}  // namespace caselift::standin

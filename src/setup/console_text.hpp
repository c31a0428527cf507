// What the launcher's console lines show of outside texts (failure texts,
// paths, the system's description): the program's one rule,
// caselift::console_visible, which is header-only, so that the launcher
// still links nothing of the core.
#pragma once

#include "base/utf8.hpp"

namespace caselift::setup {

using caselift::console_visible;

}  // namespace caselift::setup

// What the launcher's console lines show of outside texts (failure texts,
// paths, the system's description).
#pragma once

#include <string>
#include <string_view>

namespace caselift::setup {

// `text` with control characters (C0, DEL, C1) and bytes that are not UTF-8
// shown as "\xHH", so no text can act on the terminal or forge a line. A copy
// of the core's caselift::console_visible (src/base/text.cpp): the launcher
// links nothing of the core, so that it runs before anything is installed.
// Both are checked against one table of cases.
std::string console_visible(std::string_view text);

}  // namespace caselift::setup

// The identity under which the stand-in simulator is registered as a COM
// server: the simulator's ProgID with a class id of its own, so that tests can
// tell it from an installed simulator.
#pragma once

#include <windows.h>

#include "automation/standin_entry.h"

namespace caselift::comserver {

inline constexpr wchar_t kProgId[] = L"" CASELIFT_SIMULATOR_PROGID;
// {20FB7391-CF65-4907-A2B6-404BC63F3491}
inline constexpr CLSID kStandinClsid = {0x20fb7391, 0xcf65, 0x4907, {0xa2, 0xb6, 0x40, 0x4b, 0xc6, 0x3f, 0x34, 0x91}};
inline constexpr wchar_t kStandinClsidText[] = L"{20FB7391-CF65-4907-A2B6-404BC63F3491}";

}  // namespace caselift::comserver

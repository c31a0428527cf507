// <windows.h> for the code that calls the Windows API directly, always
// without its min and max macros (they break std::min, std::max and
// std::numeric_limits<>::max in every file that comes after it).
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

// The one part of the calendar that differs by platform: the C library's
// reentrant conversion to local time (calendar_posix.cpp,
// calendar_windows.cpp).
#pragma once

#include <ctime>

namespace caselift::detail {

// `moment` in the computer's time zone.
std::tm local_calendar(std::time_t moment);

}  // namespace caselift::detail

// Moments as a calendar and a clock show them: now in the computer's time
// zone, or a moment given in seconds since 1970 in UTC.
#pragma once

#include <cstdint>

#include "base/export.h"

namespace caselift {

struct CASELIFT_API CalendarTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    friend bool operator==(const CalendarTime&, const CalendarTime&) = default;
};

// Now, in the computer's time zone.
CASELIFT_API CalendarTime local_time_now();

// A moment given in seconds since 1970-01-01 00:00 UTC, in UTC. Fails with
// caselift::Error outside the years 1900 to 9999, which a workbook cannot show.
CASELIFT_API CalendarTime utc_time(std::int64_t seconds_since_epoch);

}  // namespace caselift

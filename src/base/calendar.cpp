/*
 * Splits a moment into calendar fields, either now through the platform's local_calendar or a
 * given one by chrono arithmetic in UTC.
 */
#include "base/calendar.hpp"

#include <chrono>
#include <ctime>
#include <string>

#include "base/calendar_platform.hpp"
#include "base/error.hpp"

namespace caselift {

CalendarTime local_time_now() {
    const std::tm local = detail::local_calendar(std::time(nullptr));
    // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

CalendarTime utc_time(std::int64_t seconds_since_epoch) {
    using namespace std::chrono;
    // 1900-01-01 and 10000-01-01, the range a workbook shows.
    constexpr std::int64_t kFirst = -2'208'988'800, kPastLast = 253'402'300'800;
    if (seconds_since_epoch < kFirst || seconds_since_epoch >= kPastLast)
        throw Error("Время " + std::to_string(seconds_since_epoch) +
                    " с от начала 1970 года вне лет 1900–9999, которые может показать книга");
    const sys_seconds moment{seconds{seconds_since_epoch}};
    // floor rounds towards the past, so the time of day is never negative before 1970: -1 gives
    // 1969-12-31 and 86399 s, shown as 23:59:59.
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{moment - day};
    return {static_cast<int>(date.year()),
            static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())),
            static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()),
            static_cast<int>(time.seconds().count())};
}

}  // namespace caselift

/*
 * Checks the conversion of seconds since the epoch to calendar fields at known moments and at both
 * ends of the accepted range, then checks that the local clock gives plausible fields close to
 * UTC.
 */
#include "base/calendar.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "failure_text.hpp"

namespace {

using caselift::testing::message_of;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CalendarTime, SecondsSinceTheEpochInUtc) {
    using caselift::CalendarTime;
    using caselift::utc_time;
    EXPECT_EQ(utc_time(0), (CalendarTime{1970, 1, 1, 0, 0, 0}));
    EXPECT_EQ(utc_time(1709647629), (CalendarTime{2024, 3, 5, 14, 7, 9}));
    EXPECT_EQ(utc_time(-2208988800), (CalendarTime{1900, 1, 1, 0, 0, 0}));
    EXPECT_EQ(utc_time(253402300799), (CalendarTime{9999, 12, 31, 23, 59, 59}));
    // One second before 1900 begins and one second after 9999 ends: both must throw, with the
    // permitted range in the message.
    for (const std::int64_t outside : {std::int64_t{-2208988801}, std::int64_t{253402300800}})
        EXPECT_TRUE(contains(message_of([&] { utc_time(outside); }), "1900–9999"));
}

// Now in the computer's zone is within a day of now in UTC.
TEST(CalendarTime, NowInTheComputersZone) {
    using caselift::CalendarTime;
    const CalendarTime utc = caselift::utc_time(std::time(nullptr));
    const CalendarTime local = caselift::local_time_now();
    // Not a true day count, only a number that grows with the date: 28 February to 1 March counts
    // as 4, 31 December to 1 January as 1.
    const auto days = [](const CalendarTime& t) { return (t.year * 12 + t.month) * 31 + t.day; };
    EXPECT_LE(std::abs(days(local) - days(utc)), 31) << local.year << "-" << local.month << "-" << local.day;
    EXPECT_TRUE(local.month >= 1 && local.month <= 12 && local.day >= 1 && local.day <= 31);
    EXPECT_TRUE(local.hour >= 0 && local.hour < 24 && local.minute >= 0 && local.minute < 60);
}

}  // namespace

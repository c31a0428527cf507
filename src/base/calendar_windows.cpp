/*
 * Converts to local time with localtime_s, which takes the result first.
 */
#include "base/calendar_platform.hpp"

namespace caselift::detail {

std::tm local_calendar(std::time_t moment) {
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
}

}  // namespace caselift::detail

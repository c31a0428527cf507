/*
 * Converts to local time with localtime_r, which fills the caller's buffer.
 */
#include "base/calendar_platform.hpp"

namespace caselift::detail {

std::tm local_calendar(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

}  // namespace caselift::detail

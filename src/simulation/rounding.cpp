#include "simulation/rounding.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "base/error.hpp"

namespace caselift {

namespace {
// Enough for the longest fixed-point form of a double (309 integer digits),
// a sign, a point and the widest precision we accept.
constexpr int kMaxDecimals = 30;
constexpr std::size_t kBufferSize = 320 + kMaxDecimals;

// From 2^52 up every double is a whole number, so rounding to any number of
// decimals leaves it as it is.
constexpr double kAllWhole = 4503599627370496.0;
} // namespace

double round_decimals(double value, int decimals) {
    if (!std::isfinite(value)) throw Error("Невозможно округлить нечисловое значение");
    if (decimals < 0 || decimals > kMaxDecimals)
        throw Error("Недопустимое число знаков после запятой: " + std::to_string(decimals));
    if (std::fabs(value) >= kAllWhole) return value;

    // std::to_chars with a precision yields the correctly rounded decimal of
    // the exact binary value, exact halves to the even digit; reading that
    // text back gives the nearest double. Multiplying by 10^n first would
    // round twice and turn 2.675 (really 2.67499999...) into 2.68.
    char buffer[kBufferSize];
    const auto written = std::to_chars(buffer, buffer + kBufferSize, value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc{}) throw Error("Не удалось округлить значение");
    double result = 0.0;
    const auto read = std::from_chars(buffer, written.ptr, result, std::chars_format::fixed);
    if (read.ec != std::errc{} || read.ptr != written.ptr) throw Error("Не удалось округлить значение");
    return result;
}

} // namespace caselift

#include "simulation/rounding.hpp"

#include <cfloat>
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

// The quick path below relies on double arithmetic done in double (SSE on
// x86-64, any IEEE machine), not in the wider x87 registers of 32-bit x86.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
constexpr bool kQuickPath = true;
#else
constexpr bool kQuickPath = false;
#endif

// The whole number nearest to `value` (ties to even), |value| < 2^52. The
// sum with 2^52 has no bits below the units, so the addition itself rounds,
// in the rounding mode to nearest, which the program never changes; the
// subtraction is exact. The same as std::nearbyint, which some C runtimes
// (MinGW's) carry out by switching the x87 control word twice per call.
double nearest_whole(double value) {
    constexpr double kUnitsOnly = 4503599627370496.0;  // 2^52
    return std::copysign((std::fabs(value) + kUnitsOnly) - kUnitsOnly, value);
}

constexpr int kQuickDecimals = 4;
constexpr double kPowersOfTen[kQuickDecimals + 1] = {1.0, 10.0, 100.0, 1000.0, 10000.0};

// Below 2^51 every whole number and every half of one is a double.
constexpr double kHalvesExact = 2251799813685248.0;

// The text path: std::to_chars with a precision yields the correctly rounded
// decimal of the exact binary value, exact halves to the even digit; reading
// that text back gives the nearest double. Rounding value * 10^n to a whole
// number alone would round twice and turn 2.675 (really 2.67499999...) into
// 2.68.
double round_by_text(double value, int decimals) {
    char buffer[kBufferSize];
    const auto written = std::to_chars(buffer, buffer + kBufferSize, value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc{}) throw Error("Не удалось округлить значение");
    double result = 0.0;
    const auto read = std::from_chars(buffer, written.ptr, result, std::chars_format::fixed);
    if (read.ec != std::errc{} || read.ptr != written.ptr) throw Error("Не удалось округлить значение");
    return result;
}
}  // namespace

double round_decimals(double value, int decimals) {
    if (!std::isfinite(value)) throw Error("Невозможно округлить нечисловое значение");
    if (decimals < 0 || decimals > kMaxDecimals)
        throw Error("Недопустимое число знаков после запятой: " + std::to_string(decimals));
    if (std::fabs(value) >= kAllWhole) return value;

    if constexpr (kQuickPath) {
        // The same result without text. Rounding is monotonic and the halves
        // h = k + 0.5 are doubles here, so the rounded product p = value * 10^n
        // lies on the same side of every half as the exact product, or on the
        // half itself. Unless p sits exactly on a half, the whole number
        // nearest to p is the one nearest to the exact product, and dividing
        // it by 10^n is correctly rounded, as reading the text back is. A p on
        // a half (an exact tie, or a product like 2.675 * 100 rounded onto
        // 267.5) cannot tell which side it came from: the text decides.
        if (decimals <= kQuickDecimals) {
            const double scale = kPowersOfTen[decimals];
            const double scaled = value * scale;
            if (std::fabs(scaled) < kHalvesExact) {
                const double whole = nearest_whole(scaled);
                if (scaled != whole + 0.5 && scaled != whole - 0.5) return whole / scale;
            }
        }
    }
    return round_by_text(value, decimals);
}

}  // namespace caselift

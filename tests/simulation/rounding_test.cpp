#include "simulation/rounding.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
#include <fpu_control.h>
#define CASELIFT_CAN_LOWER_X87_PRECISION 1
#endif

#include <gtest/gtest.h>

#include "base/error.hpp"

namespace caselift {
namespace {

struct RoundCase {
    double input;
    int decimals;
    double expected;
};

// Each expected value is the decimal nearest to the input's exact binary
// value; a comment gives that binary value where it decides the outcome.
const RoundCase kRoundCases[] = {
    // exact halves go to the even last digit
    {0.125, 2, 0.12},
    {0.375, 2, 0.38},
    {-0.125, 2, -0.12},
    {-0.375, 2, -0.38},
    {2.5, 0, 2.0},
    {3.5, 0, 4.0},
    {0.03125, 4, 0.0312},
    {0.09375, 4, 0.0938},
    {123456789.125, 2, 123456789.12},
    // not halves in binary, whatever the decimal literal suggests
    {2.675, 2, 2.67},  // 2.67499999999999982...
    {-2.675, 2, -2.67},
    {1.005, 2, 1.0},       // 1.00499999999999989...
    {101.325, 2, 101.33},  // 101.32500000000000284...
    {0.015, 2, 0.01},      // 0.01499999999999999944... (x*100 gives 1.5)
    {0.025, 2, 0.03},      // 0.02500000000000000138... (x*100 gives 2.5)
    {0.00005, 4, 0.0001},  // 5.0000000000000002396e-05
    {0.00015, 4, 0.0001},  // 1.4999999999999998686e-04
    {0.45675, 4, 0.4567},  // 0.45674999999999998934...
    {0.99995, 4, 1.0},     // 0.99995000000000000551...
    // ordinary values and values that need no rounding
    {0.12345, 4, 0.1235},
    {52000.0, 2, 52000.0},
    {-0.001, 2, 0.0},
    {1e20, 2, 1e20},
    {-1e20, 4, -1e20},
    {1e300, 2, 1e300},
    {4503599627370497.0, 2, 4503599627370497.0},
    {1e-300, 4, 0.0},
};

TEST(RoundDecimals, NearestDecimalOfTheExactBinaryValue) {
    for (const auto& c : kRoundCases) {
        EXPECT_EQ(round_decimals(c.input, c.decimals), c.expected)
            << "input " << c.input << ", " << c.decimals << " decimals";
    }
}

TEST(RoundDecimals, NonFiniteValuesFail) {
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(round_decimals(bad, 2), Error) << bad;
    }
}

// The definition itself, spelled out independently: the fixed-point text of
// the exact binary value with n decimals, read back.
double by_text(double value, int decimals) {
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    double result = 0.0;
    std::from_chars(buffer, written.ptr, result, std::chars_format::fixed);
    return result;
}

// Compares round_decimals with the text definition over many values of the
// kinds that break a shortcut: exact binary halves (0.125 at 2 decimals),
// doubles nearest to decimal halves (2.675), values next to those, values
// whose scaled form passes 2^53, and random doubles over a wide range of
// magnitudes. Equal means the same bits: -0.0 must stay -0.0.
class AgainstText {
public:
    // Returns the number of mismatches (the first few are reported).
    int run(std::uint64_t seed, int rounds) {
        std::mt19937_64 random(seed);
        std::uniform_int_distribution<int> decimals_of(0, 4);
        std::uniform_int_distribution<int> exponent_of(-60, 60);
        std::uniform_real_distribution<double> unit(1.0, 2.0);
        for (int r = 0; r < rounds; ++r) {
            const int n = decimals_of(random);
            const double scale = std::pow(10.0, n);
            const auto whole = static_cast<double>(random() >> (11 + random() % 53));  // below 2^53, any magnitude
            const bool negative = (random() & 1u) != 0;
            const double sign = negative ? -1.0 : 1.0;

            // An exact binary half: m / 2^(n+1) with m odd.
            const double odd = static_cast<double>((random() >> (12 + random() % 52)) | 1u);
            check(sign * std::ldexp(odd, -(n + 1)), n);
            // The double nearest to a decimal half, and its neighbours.
            const double near_half = sign * (2.0 * whole + 1.0) / (2.0 * scale);
            check(near_half, n);
            check(std::nextafter(near_half, 0.0), n);
            check(std::nextafter(near_half, near_half * 2.0), n);
            // A value on the decimal grid.
            check(sign * whole / scale, n);
            // A random double at a random magnitude.
            check(sign * std::ldexp(unit(random), exponent_of(random)), n);
            // Any finite bit pattern, mostly tiny or huge.
            const double bits = std::bit_cast<double>(random());
            if (std::isfinite(bits)) check(bits, n);
            // Scaled values from 2^50 to 2^54, where halves and then whole
            // numbers stop being doubles.
            check(sign * std::ldexp(unit(random), 50 + static_cast<int>(random() % 4)) / scale, n);
        }
        return mismatches_;
    }

private:
    void check(double value, int decimals) {
        const double expected = by_text(value, decimals);
        const double got = round_decimals(value, decimals);
        if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(expected) && ++mismatches_ <= 10) {
            ADD_FAILURE() << "round_decimals(" << std::hexfloat << value << ", " << decimals << ") = " << got
                          << ", the text gives " << expected << std::defaultfloat;
        }
    }

    int mismatches_ = 0;
};

TEST(RoundDecimals, SameBitsAsTheTextDefinition) {
    for (const auto& c : kRoundCases) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(round_decimals(c.input, c.decimals)),
                  std::bit_cast<std::uint64_t>(by_text(c.input, c.decimals)))
            << c.input;
    }
    EXPECT_TRUE(std::signbit(round_decimals(-0.001, 2)));
    EXPECT_TRUE(std::signbit(round_decimals(-0.0, 4)));
    // 8 values per round, about 2.4 million in all; the seed is fixed so a
    // failure repeats.
    EXPECT_EQ(AgainstText().run(20240601, 300'000), 0);
}

#ifdef CASELIFT_CAN_LOWER_X87_PRECISION
// Windows starts threads with the x87 precision lowered to 53 bits, and some
// libraries lower it too: a shortcut through long double would then round
// twice. The result must not depend on it.
TEST(RoundDecimals, SameBitsUnderLoweredX87Precision) {
    fpu_control_t saved = 0;
    _FPU_GETCW(saved);
    fpu_control_t lowered = (saved & ~static_cast<fpu_control_t>(_FPU_EXTENDED)) | _FPU_DOUBLE;
    _FPU_SETCW(lowered);
    const double tie_after_double_rounding = round_decimals(2.675, 2);  // 267.4999... rounds to 267.5 in 53 bits
    const int mismatches = AgainstText().run(7, 20'000);
    _FPU_SETCW(saved);
    EXPECT_EQ(tie_after_double_rounding, 2.67);
    EXPECT_EQ(mismatches, 0);
}
#endif

}  // namespace
}  // namespace caselift

#include "simulation/rounding.hpp"

#include <cmath>
#include <limits>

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
    {2.675, 2, 2.67},     // 2.67499999999999982...
    {-2.675, 2, -2.67},
    {1.005, 2, 1.0},      // 1.00499999999999989...
    {101.325, 2, 101.33}, // 101.32500000000000284...
    {0.015, 2, 0.01},     // 0.01499999999999999944... (x*100 gives 1.5)
    {0.025, 2, 0.03},     // 0.02500000000000000138... (x*100 gives 2.5)
    {0.00005, 4, 0.0001}, // 5.0000000000000002396e-05
    {0.00015, 4, 0.0001}, // 1.4999999999999998686e-04
    {0.45675, 4, 0.4567}, // 0.45674999999999998934...
    {0.99995, 4, 1.0},    // 0.99995000000000000551...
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

} // namespace
} // namespace caselift

/*
 * Checks that two functions agree: number_text, which turns a double into a short text that reads
 * back as the same number, and display_length, which counts the characters a cell value shows.
 * Tables of fixed cases pin exact texts and lengths. Two loops over pseudo-random doubles pass
 * their values to one helper, which builds the text, compares its size with the measured length
 * and parses it back. The seeds are constants, so a failing value comes up again on the next run.
 */
#include "workbook/workbook.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace caselift::workbook {
namespace {

struct LengthCase {
    const char* name;
    CellValue value;
    // Counted in code points: the Cyrillic heading below is 33 long but takes 60 bytes in UTF-8.
    std::size_t length;
};

// The name becomes the end of the test's name, so it may hold only letters, digits and underscores
// and must differ from the others in its table.
std::string name_of_case(const ::testing::TestParamInfo<LengthCase>& p) { return p.param.name; }

class DisplayLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(DisplayLength, CountsCharactersOfTheShownText) {
    EXPECT_EQ(display_length(GetParam().value), GetParam().length);
}

// An absent value measures 4 and an empty string 0, so the two cannot be treated alike. The last
// case is 2^53; held as an integer it shows its 16 digits without a ".0".
INSTANTIATE_TEST_SUITE_P(Cells, DisplayLength,
                         ::testing::Values(LengthCase{"no_value", std::monostate{}, 4},
                                           LengthCase{"empty_text", std::string(), 0},
                                           LengthCase{"ascii_text", std::string("abc"), 3},
                                           LengthCase{"cyrillic_counts_code_points_not_bytes",
                                                      std::string("Фактический объемный расход, м3/ч"), 33},
                                           LengthCase{"degree_sign", std::string("Температура, °C"), 15},
                                           LengthCase{"four_byte_character", std::string("\xF0\x9F\x98\x80x"), 2},
                                           LengthCase{"whole_zero", std::int64_t{0}, 1},
                                           LengthCase{"whole_digits", std::int64_t{12345}, 5},
                                           LengthCase{"whole_sign", std::int64_t{-25}, 3},
                                           LengthCase{"whole_exact_limit", std::int64_t{9007199254740992}, 16}),
                         name_of_case);

struct NumberCase {
    double value;
    const char* text;
};

class NumberText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberText, IsTheShortestRoundTripForm) {
    const auto& [value, text] = GetParam();
    EXPECT_EQ(number_text(value), text);
    // The byte count serves as the character count because these texts are plain ASCII.
    EXPECT_EQ(display_length(value), std::string(text).size()) << text;
}

// The cases sit on both sides of each change of form: 0.0001 is written out but 1e-05 takes an
// exponent, 9999999999999998.0 is written out but 1e+16 is not. Whole numbers get ".0" only when
// written out, an exponent has at least two digits, and negative zero keeps its sign.
INSTANTIATE_TEST_SUITE_P(Floats, NumberText,
                         ::testing::Values(NumberCase{25.0, "25.0"}, NumberCase{0.1234, "0.1234"},
                                           NumberCase{1e-05, "1e-05"}, NumberCase{1.5e16, "1.5e+16"},
                                           NumberCase{1e16, "1e+16"}, NumberCase{0.0001, "0.0001"},
                                           NumberCase{0.00012, "0.00012"}, NumberCase{-0.0, "-0.0"},
                                           NumberCase{0.0, "0.0"}, NumberCase{123456789012345.0, "123456789012345.0"},
                                           NumberCase{9999999999999998.0, "9999999999999998.0"},
                                           NumberCase{1e300, "1e+300"}, NumberCase{5e-324, "5e-324"},
                                           NumberCase{1e-100, "1e-100"}, NumberCase{-1.25e-7, "-1.25e-07"},
                                           NumberCase{0.1 + 0.2, "0.30000000000000004"}, NumberCase{1234.5, "1234.5"},
                                           NumberCase{-2.5, "-2.5"}));

// Up to fifteen significant digits are counted without formatting; sixteen
// and more are formatted.
INSTANTIATE_TEST_SUITE_P(FifteenDigits, NumberText,
                         ::testing::Values(NumberCase{12345678901.2345, "12345678901.2345"},
                                           NumberCase{999999999999999.0, "999999999999999.0"},
                                           NumberCase{1e15, "1000000000000000.0"},
                                           NumberCase{123456789012.3456, "123456789012.3456"},
                                           NumberCase{99999999999.99995, "99999999999.99995"},
                                           NumberCase{0.0005, "0.0005"}));

// display_length measures without building the text; the two must agree, and
// the text must read back as the same number, over the whole double range.
void expect_length_agrees_and_text_round_trips(double value) {
    const std::string text = number_text(value);
    ASSERT_EQ(display_length(value), text.size()) << text;
    double back = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
    // from_chars stops quietly at the first character it cannot use, so the end pointer has to be
    // checked too.
    ASSERT_EQ(res.ptr, text.data() + text.size()) << text;
    // Bits are compared because == would take -0.0 and 0.0 for the same number.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
}

TEST(NumberTextProperty, LengthAgreesWithTextAndTextRoundTrips) {
    std::mt19937_64 random(20240521);
    for (int i = 0; i < 20000; ++i) {
        // Random bits spread the values over all exponents; infinities and NaN, which also come
        // up, are skipped.
        double value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        // Every second value becomes an amount in hundredths from -10000 to 10000: a remainder of
        // 1000125 gives 1.25. The remainder is made signed before the subtraction, which would
        // otherwise wrap below zero.
        if (i % 2 == 0) value = static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) / 100.0;
        // An ASSERT inside the helper only leaves the helper; this wrapper ends the loop at the
        // first failure.
        ASSERT_NO_FATAL_FAILURE(expect_length_agrees_and_text_round_trips(value));
    }
}

// Rounded values: 1 to 17 digits with 0 to 4 decimals, both sides of the 15
// digits that are counted without formatting.
TEST(NumberTextProperty, DecimalsOfAnyLengthAgreeWithText) {
    constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    std::mt19937_64 random(20261215);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t limit = 10;
        // n is 0 to 16, so limit ends between 10 and 10^17, well inside 64 bits.
        for (auto n = random() % 17; n > 0; --n) limit *= 10;
        // With limit 1000, a draw of 125 over 100 gives 1.25.
        const double value = static_cast<double>(random() % limit) / kPowersOfTen[random() % 5];
        // Even turns are negated, so a zero drawn there tests -0.0.
        ASSERT_NO_FATAL_FAILURE(expect_length_agrees_and_text_round_trips(i % 2 ? value : -value));
    }
}

}  // namespace
}  // namespace caselift::workbook

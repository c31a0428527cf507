// How many characters a cell's value shows as text; column widths are fitted
// by it.
#include "workbook/workbook.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <type_traits>

namespace caselift::workbook {

namespace {
// A cell without a value is counted as wide as the text "None".
constexpr std::size_t kNoValueLength = 4;
}  // namespace

namespace {

// A finite number as its shortest round-trip digits and decimal exponent:
// value = sign * d.ddd * 10^exponent.
struct Shortest {
    bool negative = false;
    char digits[24] = {};
    std::size_t count = 0;
    int exponent = 0;
};

Shortest shortest(double value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    Shortest s;
    const char* p = buf;
    if (*p == '-') {
        s.negative = true;
        ++p;
    }
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p != '.') s.digits[s.count++] = *p;
    // p is at 'e', followed by the exponent's sign and digits
    std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, s.exponent);
    return s;
}

bool fixed_form(int exponent) { return exponent >= -4 && exponent < 16; }

std::size_t exponent_digits(int exponent) {
    const int magnitude = std::abs(exponent);
    return magnitude >= 100 ? 3 : 2;
}

// Most numbers of a report are rounded to a few decimals, and for those the
// length follows without formatting. If |value| is t / 10^k for a whole t
// below 10^15, the k-decimal text of t reads back as value (the division
// rounds exactly as reading the text does), and no shorter text does:
// decimals of up to 15 significant digits are all different doubles. The
// smallest such k gives the shortest form. Absent when there is none.
std::optional<std::size_t> short_decimal_length(double value) {
    constexpr int kMostDecimals = 4;
    constexpr double kPowersOfTen[kMostDecimals + 1] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    constexpr double kWholeLimit = 1e15;
    const double magnitude = std::fabs(value);
    for (int k = 0; k <= kMostDecimals; ++k) {
        const double scaled = magnitude * kPowersOfTen[k];
        if (!(scaled < kWholeLimit)) return std::nullopt;  // also NaN
        // Below 2^50 adding a half is exact, and the cast truncates to the
        // nearest whole number.
        const auto whole = static_cast<std::uint64_t>(scaled + 0.5);
        if (static_cast<double>(whole) / kPowersOfTen[k] != magnitude) continue;
        std::size_t integer_digits = 1;
        for (std::uint64_t rest = whole / static_cast<std::uint64_t>(kPowersOfTen[k]); rest >= 10; rest /= 10)
            ++integer_digits;
        // [-]digits.decimals, at least one decimal: 25.0, 0.1234
        return (std::signbit(value) ? 1 : 0) + integer_digits + 1 + static_cast<std::size_t>(std::max(k, 1));
    }
    return std::nullopt;
}

std::size_t number_length(double value) {
    if (!std::isfinite(value)) return number_text(value).size();
    if (const auto length = short_decimal_length(value)) return *length;
    const Shortest s = shortest(value);
    std::size_t length = s.negative ? 1 : 0;
    if (fixed_form(s.exponent)) {
        if (s.exponent < 0) return length + 2 + static_cast<std::size_t>(-s.exponent - 1) + s.count;
        const auto whole = static_cast<std::size_t>(s.exponent) + 1;
        return length + (s.count <= whole ? whole + 2 : s.count + 1);
    }
    return length + s.count + (s.count > 1 ? 1 : 0) + 2 + exponent_digits(s.exponent);
}

}  // namespace

std::string number_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    const Shortest s = shortest(value);
    const std::string_view digits(s.digits, s.count);
    std::string out = s.negative ? "-" : "";
    if (fixed_form(s.exponent)) {
        if (s.exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-s.exponent - 1), '0');
            out += digits;
        } else {
            const auto whole = static_cast<std::size_t>(s.exponent) + 1;
            if (digits.size() <= whole) {
                out += digits;
                out.append(whole - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, whole);
                out += '.';
                out += digits.substr(whole);
            }
        }
    } else {
        out += digits.front();
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += s.exponent < 0 ? "e-" : "e+";
        const std::string magnitude = std::to_string(std::abs(s.exponent));
        if (magnitude.size() < 2) out += '0';
        out += magnitude;
    }
    return out;
}

std::size_t display_length(const CellValue& value) {
    return std::visit(
        [](const auto& v) -> std::size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return kNoValueLength;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return code_points(v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                char buf[24];
                const auto res = std::to_chars(buf, buf + sizeof buf, v);
                return static_cast<std::size_t>(res.ptr - buf);
            } else if constexpr (std::is_same_v<T, Formula>) {
                // a formula cell shows its result
                return v.result() ? number_length(*v.result()) : kNoValueLength;
            } else {
                return number_length(v);
            }
        },
        value);
}

}  // namespace caselift::workbook

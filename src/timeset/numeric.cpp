// Reading numbers out of received text.
//
// The reader keeps only a bounded number of significant digits and folds the
// rest into a power of ten, so a field of any length costs one pass and the
// result is still correctly rounded for every realistic field.
#include "timeset/numeric.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace synclok {

namespace {

// More than a double can tell apart; later digits only scale the value.
constexpr std::size_t kMaxSignificantDigits = 40;
// Far beyond what a double can hold either way, and no risk of overflow.
constexpr long long kExponentBound = 1'000'000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double numericValue(std::string_view field) {
    bool negative = false;
    bool signAllowed = true;
    bool pointSeen = false;
    std::string digits;  // significant digits, leading zeros dropped
    long long exponent = 0;
    for (const char c : field) {
        if (c == ' ') continue;
        if (signAllowed && (c == '+' || c == '-')) {
            negative = c == '-';
            signAllowed = false;
            continue;
        }
        signAllowed = false;
        if (c == '.' && !pointSeen) {
            pointSeen = true;
            continue;
        }
        if (!isDigit(c)) break;
        if (digits.empty() && c == '0') {
            if (pointSeen && exponent > -kExponentBound) --exponent;
            continue;
        }
        if (digits.size() < kMaxSignificantDigits) {
            digits += c;
            if (pointSeen) --exponent;
        } else if (!pointSeen && exponent < kExponentBound) {
            ++exponent;
        }
    }
    if (digits.empty()) return 0.0;

    const std::string text = digits + "e" + std::to_string(exponent);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        value = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

int roundHalfEven(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    const double below = std::floor(value);
    const double fraction = value - below;
    long long result = static_cast<long long>(below);
    if (fraction > 0.5 || (fraction == 0.5 && result % 2 != 0)) ++result;
    if (result > INT_MAX) return INT_MAX;
    return static_cast<int>(result);
}

std::int16_t saturateInt16(long long value) {
    if (value > INT16_MAX) return INT16_MAX;
    if (value < INT16_MIN) return INT16_MIN;
    return static_cast<std::int16_t>(value);
}

}  // namespace synclok

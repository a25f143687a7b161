/*
 * Writes a double as its shortest round-trip text into a caller's buffer, without a terminating
 * zero. The value is first reduced to decimal digits and an exponent; the sizes of both layouts
 * are then computed from these alone, and only the shorter one is written. The size functions must
 * therefore match their writers character for character, or the wrong notation would be picked.
 */
#include "platform/text/shortest_double.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace tarn::platform::text {

namespace {

// The shortest digits of a value, read as `digits` × 10^exponent.
struct Decimal {
    char digits[20];
    int count;
    int exponent;
};

// fmt's Dragonbox finds the shortest digits (the same ones std::to_chars picks, trailing zeros
// removed); only the layout below is ours.
Decimal shortest_decimal(double positive) {
    const auto decimal = fmt::detail::dragonbox::to_decimal(positive);
    Decimal out{};
    // Twenty characters hold any 64-bit unsigned number, so this conversion cannot run out of
    // room. The digits get no terminator; count marks their end.
    out.count = static_cast<int>(
        std::to_chars(out.digits, out.digits + sizeof out.digits, decimal.significand).ptr -
        out.digits);
    out.exponent = decimal.exponent;
    return out;
}

int scientific_size(const Decimal& decimal, int exponent10) {
    const int point = decimal.count > 1 ? 1 : 0;
    const int exponent_digits = std::abs(exponent10) >= 100 ? 3 : 2;
    // The 2 is for "e" and the exponent's sign: "1.5e-07" is 2 digits + 1 point + 2 + 2 exponent
    // digits = 7.
    return decimal.count + point + 2 + exponent_digits;
}

int fixed_size(const Decimal& decimal) {
    if (decimal.exponent >= 0) {
        return decimal.count + decimal.exponent;
    }
    if (decimal.count + decimal.exponent > 0) {
        return decimal.count + 1;
    }
    // For digits 12 and exponent -5 this is 7, the length of "0.00012".
    return 2 - decimal.exponent; // "0." then zeros and digits
}

char* write_fixed(const Decimal& decimal, char* at) {
    const auto count = static_cast<std::size_t>(decimal.count);
    if (decimal.exponent >= 0) {
        std::memcpy(at, decimal.digits, count);
        std::memset(at + count, '0', static_cast<std::size_t>(decimal.exponent));
        return at + count + static_cast<std::size_t>(decimal.exponent);
    }
    // Digits left of the point: 125 with exponent -1 has 2, giving "12.5". Zero or less means the
    // text starts with "0." and that many zeros, as 12 with exponent -5 has -3.
    const int whole = decimal.count + decimal.exponent;
    if (whole > 0) {
        const auto whole_size = static_cast<std::size_t>(whole);
        std::memcpy(at, decimal.digits, whole_size);
        at[whole_size] = '.';
        std::memcpy(at + whole_size + 1, decimal.digits + whole_size, count - whole_size);
        return at + count + 1;
    }
    const auto zeros = static_cast<std::size_t>(-whole);
    std::memcpy(at, "0.", 2);
    std::memset(at + 2, '0', zeros);
    std::memcpy(at + 2 + zeros, decimal.digits, count);
    return at + 2 + zeros + count;
}

char* write_scientific(const Decimal& decimal, int exponent10, char* at) {
    *at++ = decimal.digits[0];
    if (decimal.count > 1) {
        *at++ = '.';
        std::memcpy(at, decimal.digits + 1, static_cast<std::size_t>(decimal.count - 1));
        at += decimal.count - 1;
    }
    *at++ = 'e';
    *at++ = exponent10 < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent10);
    // The exponent has at least two digits, as scientific_size assumes.
    if (magnitude < 10) {
        *at++ = '0';
    }
    return std::to_chars(at, at + 3, magnitude).ptr;
}

} // namespace

char* write_shortest_double(double value, char* at) {
    // signbit also sees the sign of negative zero, which is written as "-0"; a comparison with 0
    // would miss it.
    if (std::signbit(value)) {
        *at++ = '-';
        value = -value;
    }
    if (value == 0) {
        *at++ = '0';
        return at;
    }
    const Decimal decimal = shortest_decimal(value);
    // The exponent once the point stands after the first digit: 125 with exponent -1 gives 1, for
    // 1.25e+01.
    const int exponent10 = decimal.exponent + decimal.count - 1;
    // A tie goes to fixed: 10000 takes 5 characters either way and stays "10000", while 100000
    // becomes "1e+05".
    if (fixed_size(decimal) <= scientific_size(decimal, exponent10)) {
        // Above 2^53 the fixed text holds the integer's exact digits, which trailing zeros after
        // the shortest ones would not match; such values are rare enough for the slow path.
        constexpr double kExactIntegers = 9007199254740992.0;
        // 2^60 has the shortest digits 1152921504606847 and exponent 3; padding would end in 7000,
        // but the exact integer ends in 6976. With exponent 0 no zeros are added.
        if (decimal.exponent > 0 && value >= kExactIntegers) {
            return std::to_chars(at, at + kShortestDoubleRoom, value).ptr;
        }
        return write_fixed(decimal, at);
    }
    return write_scientific(decimal, exponent10, at);
}

} // namespace tarn::platform::text

#include "platform/text/number_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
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

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (auto& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();

// "00" to "99", for writing digits two at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int n = 0; n < 100; ++n) {
        pairs[static_cast<std::size_t>(2 * n)] = static_cast<char>('0' + n / 10);
        pairs[static_cast<std::size_t>(2 * n + 1)] = static_cast<char>('0' + n % 10);
    }
    return pairs;
}();

// Decimal digits of a number: log10 estimated from its bit length, then corrected.
int digit_count(std::uint64_t number) {
    const int estimate = (std::bit_width(number) * 1233) >> 12;
    const int count =
        estimate + (number >= kPowersOfTen[static_cast<std::size_t>(estimate)] ? 1 : 0);
    return std::max(count, 1);
}

// Writes the digits of `number` so that they end at `end`.
void write_digits_before(std::uint64_t number, char* end) {
    while (number >= 100) {
        end -= 2;
        std::memcpy(end, &kDigitPairs[static_cast<std::size_t>(number % 100 * 2)], 2);
        number /= 100;
    }
    if (number >= 10) {
        std::memcpy(end - 2, &kDigitPairs[static_cast<std::size_t>(number * 2)], 2);
    } else {
        end[-1] = static_cast<char>('0' + number);
    }
}

// fmt's Dragonbox finds the shortest digits (the same ones std::to_chars picks, trailing zeros
// removed); only the layout below is ours.
Decimal shortest_decimal(double positive) {
    const auto decimal = fmt::detail::dragonbox::to_decimal(positive);
    Decimal out;
    out.count = digit_count(decimal.significand);
    out.exponent = decimal.exponent;
    write_digits_before(decimal.significand, out.digits + out.count);
    return out;
}

int scientific_size(const Decimal& decimal, int exponent10) {
    const int point = decimal.count > 1 ? 1 : 0;
    const int exponent_digits = std::abs(exponent10) >= 100 ? 3 : 2;
    return decimal.count + point + 2 + exponent_digits;
}

int fixed_size(const Decimal& decimal) {
    if (decimal.exponent >= 0) {
        return decimal.count + decimal.exponent;
    }
    if (decimal.count + decimal.exponent > 0) {
        return decimal.count + 1;
    }
    return 2 - decimal.exponent; // "0." then zeros and digits
}

char* write_fixed(const Decimal& decimal, char* at) {
    const auto count = static_cast<std::size_t>(decimal.count);
    if (decimal.exponent >= 0) {
        std::memcpy(at, decimal.digits, count);
        std::memset(at + count, '0', static_cast<std::size_t>(decimal.exponent));
        return at + count + static_cast<std::size_t>(decimal.exponent);
    }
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
    if (magnitude < 10) {
        *at++ = '0';
    }
    return std::to_chars(at, at + 3, magnitude).ptr;
}

} // namespace

char* write_shortest_double(double value, char* at, DigitsOnly digits_only) {
    if (std::signbit(value)) {
        *at++ = '-';
        value = -value;
    }
    const auto mark = [digits_only](char* end) {
        if (digits_only == DigitsOnly::MarkAsFloat) {
            std::memcpy(end, ".0", 2);
            return end + 2;
        }
        return end;
    };
    if (value == 0) {
        *at++ = '0';
        return mark(at);
    }
    const Decimal decimal = shortest_decimal(value);
    const int exponent10 = decimal.exponent + decimal.count - 1;
    if (fixed_size(decimal) > scientific_size(decimal, exponent10)) {
        return write_scientific(decimal, exponent10, at);
    }
    if (decimal.exponent < 0) {
        return write_fixed(decimal, at);
    }
    // Above 2^53 the fixed text holds the integer's exact digits, which trailing zeros after the
    // shortest ones would not match; such values are rare enough for the slow path.
    constexpr double kExactIntegers = 9007199254740992.0;
    if (value >= kExactIntegers) {
        return mark(std::to_chars(at, at + kShortestDoubleRoom, value).ptr);
    }
    return mark(write_fixed(decimal, at));
}

} // namespace tarn::platform::text

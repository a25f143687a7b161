/*
 * Checks that write_shortest_double produces the same text as std::to_chars, the shortest that
 * reads back as the same double. A table fixes the texts at the edges, then random values and a
 * sweep over the decimal exponents compare the two writers directly. A separate table covers the
 * option that marks whole numbers as floats, which std::to_chars does not have.
 */
#include "platform/text/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tarn::platform::text {
namespace {

std::string shortest(double value) {
    char text[kShortestDoubleRoom];
    // The writer returns the end of its text, and the string is built from that range, so no
    // terminating zero is needed.
    return {text, write_shortest_double(value, text)};
}

std::string standard(double value) {
    char text[64];
    // Without a format, to_chars picks the shorter of fixed and scientific notation. The shortest
    // text of a double takes at most 24 characters, so 64 leave no room for failure.
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

TEST(ShortestDouble, WritesTheTextsOfTheStandardLibrary) {
    // The shorter notation wins: 100000 takes six characters and 1e+05 five, while 0.00012 and
    // 1.2e-04 both take seven and stay fixed. 9007199254740993 is 2^53 + 1, which no double holds,
    // so the literal is already rounded to the even number below.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {100.0, "100"},
        {123456.0, "123456"},
        {1e15, "1e+15"},
        {1e16, "1e+16"},
        {1234567e10, "1.234567e+16"},
        {1e4, "10000"}, // a tie goes to fixed notation
        {1e5, "1e+05"},
        {1e-7, "1e-07"},
        {0.001, "0.001"},
        {0.0001, "1e-04"},
        {0.00012, "0.00012"},
        {1e300, "1e+300"},
        {2.0 / 3.0, "0.6666666666666666"},
        {9007199254740993.0, "9007199254740992"},
        // Fixed notation of a large integer writes all its digits, not the shortest ones.
        {-73076382404110368.0, "-73076382404110368"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shortest(value), text) << text;
    }
}

TEST(ShortestDouble, MarksTextsOfDigitsOnlyAsFloatsWhenAsked) {
    // Only a text of digits, with or without a sign, gets ".0". A point or an exponent already
    // shows a float, so 0.5 and 1e+16 stay as they are.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {100.0, "100.0"},
        {10000.0, "10000.0"},
        {9007199254740993.0, "9007199254740992.0"},
        {-73076382404110368.0, "-73076382404110368.0"},
        {0.5, "0.5"},
        {1e16, "1e+16"},
    };
    for (const auto& [value, text] : cases) {
        char written[kShortestDoubleRoom];
        char* end = write_shortest_double(value, written, DigitsOnly::MarkAsFloat);
        EXPECT_EQ(std::string(written, end), text) << text;
    }
}

TEST(ShortestDouble, AgreesWithTheStandardLibraryOverManyValues) {
    // The fixed seed gives the same values on a repeated run, so a failure can be found again.
    std::mt19937_64 random(20261217);
    std::uniform_int_distribution<int> small(-100'000, 100'000);
    for (int i = 0; i < 1'000'000; ++i) {
        // Any bit pattern, and values with few decimals as stored data mostly holds.
        const double any = std::bit_cast<double>(random());
        // Random bits also form infinities and NaNs, which are left out of the comparison.
        if (std::isfinite(any)) {
            ASSERT_EQ(shortest(any), standard(any)) << standard(any);
        }
        // The remainder keeps the sign of the dividend, so the exponent runs from -24 to 24. The
        // product may be off in its last bit, which does no harm as both writers get the same
        // double.
        const double decimals = small(random) * std::pow(10.0, small(random) % 25);
        ASSERT_EQ(shortest(decimals), standard(decimals)) << standard(decimals);
    }
    for (int exponent = -324; exponent <= 308; ++exponent) {
        for (double digits : {1.0, 1.5, 9.999, 123.0}) {
            const double value = digits * std::pow(10.0, exponent);
            // At the top, 1.5e308 is still finite but 9.999e308 is infinite and skipped. At the
            // bottom, values shrink through the subnormals to zero, which is compared too.
            if (std::isfinite(value)) {
                ASSERT_EQ(shortest(value), standard(value)) << standard(value);
            }
        }
    }
}

} // namespace
} // namespace tarn::platform::text

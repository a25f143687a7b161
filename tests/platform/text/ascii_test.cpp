/*
 * Checks text helpers that act on single ASCII bytes and leave bytes of multi-byte UTF-8
 * characters as they are. Many inputs are the neighbours of a range, such as '@' before 'A', where
 * a bound that is off by one would show.
 */
#include "platform/text/ascii.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace tarn::platform::text {
namespace {

TEST(Trim, StripsSpacesTabsAndLineBreaksFromBothEndsOnly) {
    struct Row {
        std::string_view text;
        std::string_view trimmed;
    };
    // Only space, tab, CR and LF are trimmed; form feed, vertical tab and the no-break space stay
    // even at the ends.
    const Row rows[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  key: value \r\n", "key: value"},
        {"a \t b", "a \t b"},
        {"\fform feed\v", "\fform feed\v"},
        {"\u00a0wide\u00a0", "\u00a0wide\u00a0"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(trim(row.text), row.trimmed) << row.text;
    }
}

TEST(AsciiLower, LowersOnlyAsciiCapitals) {
    EXPECT_EQ(ascii_lower("HTTPS://Example.COM"), "https://example.com");
    EXPECT_EQ(ascii_lower("Info"), "info");
    EXPECT_EQ(ascii_lower("\xc3\x89t\xc3\xa9"), "\xc3\x89t\xc3\xa9"); // "Été": É stays
    // '@' and '[' stand right before 'A' and right after 'Z'.
    EXPECT_EQ(ascii_lower("[0-9]@_"), "[0-9]@_");
}

TEST(AsciiUpper, RaisesOnlyAsciiSmallLetters) {
    EXPECT_EQ(ascii_upper("Warn"), "WARN");
    EXPECT_EQ(ascii_upper("\xc3\xa9t\xc3\xa9"), "\xc3\xa9T\xc3\xa9"); // "été": é stays
    // '{' follows 'z' and would turn into '[' if the range were one too long.
    EXPECT_EQ(ascii_upper("[0-9]@_{}"), "[0-9]@_{}");
}

TEST(AsciiEqualsIgnoringCase, FoldsOnlyAsciiLetters) {
    EXPECT_TRUE(ascii_equals_ignoring_case("Content-Type", "content-type"));
    EXPECT_TRUE(ascii_equals_ignoring_case("WAYLAND", "wayland"));
    EXPECT_TRUE(ascii_equals_ignoring_case("", ""));
    EXPECT_FALSE(ascii_equals_ignoring_case("wayland", "waylands"));
    // The two differ only in bit 0x20, as a capital and its small letter do, so comparing with
    // that bit masked out would wrongly match them.
    EXPECT_FALSE(ascii_equals_ignoring_case("@", "`"));               // one apart from 'A' and 'a'
    EXPECT_FALSE(ascii_equals_ignoring_case("\xc3\x89", "\xc3\xa9")); // "É" and "é"
}

TEST(HexDigitValue, ReadsBothCasesAndRefusesTheRest) {
    EXPECT_EQ(hex_digit_value('0'), 0);
    EXPECT_EQ(hex_digit_value('9'), 9);
    EXPECT_EQ(hex_digit_value('a'), 10);
    EXPECT_EQ(hex_digit_value('F'), 15);
    // These include the neighbours of the three digit ranges: '/' and ':', '@' and 'G', '`' and
    // 'g'. The answer -1 cannot be mistaken for a digit, whose values run from 0 to 15.
    for (const char other : {'g', 'G', ' ', '%', '/', ':', '@', '`'}) {
        EXPECT_EQ(hex_digit_value(other), -1) << other;
    }
}

} // namespace
} // namespace tarn::platform::text

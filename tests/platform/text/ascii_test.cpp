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
    EXPECT_EQ(ascii_lower("[0-9]@_"), "[0-9]@_");
}

TEST(HexDigitValue, ReadsBothCasesAndRefusesTheRest) {
    EXPECT_EQ(hex_digit_value('0'), 0);
    EXPECT_EQ(hex_digit_value('9'), 9);
    EXPECT_EQ(hex_digit_value('a'), 10);
    EXPECT_EQ(hex_digit_value('F'), 15);
    for (const char other : {'g', 'G', ' ', '%', '/', ':', '@', '`'}) {
        EXPECT_EQ(hex_digit_value(other), -1) << other;
    }
}

} // namespace
} // namespace tarn::platform::text

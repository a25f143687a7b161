#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarn::platform::text {
namespace {

TEST(Utf8Text, ReplacesEachIllFormedSubsequenceOnce) {
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"plain/path", "plain/path"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"a\xE2\x82"
         "b",
         "a\uFFFD"
         "b"},                                  // truncated three-byte sequence
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xF0\x9F\x98\x80\xC0\xAF", "\U0001F600\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replace_invalid_utf8(c.bytes), c.expected);
    }
}

TEST(Utf8Text, TrimStopsAtIllFormedBytes) {
    EXPECT_EQ(trim_unicode_whitespace(" \xFF "), "\xFF");
    EXPECT_EQ(trim_unicode_whitespace("\u2003\u2003"), "");
    EXPECT_EQ(trim_unicode_whitespace("\x80 x"), "\x80 x");
}

} // namespace
} // namespace tarn::platform::text

#include "channels/telegram/split.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/utf8.hpp"

namespace tarn::channels::telegram {
namespace {

using Parts = std::vector<std::string>;

std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

TEST(SplitMessage, CutsAtLineFeedsOrTheLimit) {
    const struct {
        const char* name;
        std::string text;
        std::size_t max;
        Parts expected;
    } cases[] = {
        {"empty", "", 10, {""}},
        {"fits", "hello", 5, {"hello"}},
        {"no line feed", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"last line feed in the window", "ab\ncd\nefgh", 6, {"ab\ncd", "efgh"}},
        {"line feeds after a cut are dropped", "abcd\n\n\nefg", 4, {"abcd", "efg"}},
        {"carriage returns and spaces stay", "ab\r\n cd", 4, {"ab\r", " cd"}},
        {"line feed first gives an empty part", "\nabcdef", 4, {"", "abcd", "ef"}},
        {"trailing line feeds leave no empty part", "abcd\n\n", 4, {"abcd"}},
        // "é" is two bytes: a cut at byte 3 would fall inside the second one.
        {"two-byte letters", "\xC3\xA9\xC3\xA9\xC3\xA9", 3, {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"}},
        // Four-byte emoji, the limit in the middle of the second.
        {"emoji", "\U0001F600\U0001F601\U0001F602", 6, {"\U0001F600", "\U0001F601", "\U0001F602"}},
        // Hebrew (right to left) keeps its letters whole and its logical order.
        {"right to left",
         "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
         7,
         {"\u05E9\u05DC\u05D5", "\u05DD \u05E2\u05D5", "\u05DC\u05DD"}},
        {"a character longer than the limit", "\U0001F600ab", 2, {"\U0001F600", "ab"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_message(c.text, c.max), c.expected) << c.name;
    }
}

TEST(SplitMessage, TelegramSizedParts) {
    const std::string exact(kMaxMessageBytes, 'a');
    EXPECT_EQ(split_message(exact, kMaxMessageBytes), Parts{exact});

    const auto parts = split_message(std::string(5000, 'b'), kMaxMessageBytes);
    ASSERT_EQ(parts.size(), 2U);
    EXPECT_EQ(parts[0].size(), 4096U);
    EXPECT_EQ(parts[1].size(), 904U);
}

TEST(SplitMessage, HugeMixedTextKeepsEveryCharacterInOrder) {
    // A megabyte of lines mixing ASCII, RTL letters and emoji.
    const std::string line = "status \u05E9\u05DC\u05D5\u05DD \U0001F680\U0001F680 ok\n";
    std::string text = repeat(line, (1 << 20) / line.size());
    text.pop_back();
    const auto parts = split_message(text, kMaxMessageBytes);
    EXPECT_GT(parts.size(), 256U);
    std::string joined;
    for (const auto& part : parts) {
        EXPECT_LE(part.size(), kMaxMessageBytes);
        EXPECT_TRUE(platform::text::is_valid_utf8(part));
        // Cuts fall on line feeds, which belong to no part.
        EXPECT_FALSE(part.ends_with('\n'));
        if (!joined.empty()) {
            joined += '\n';
        }
        joined += part;
    }
    EXPECT_EQ(joined, text);

    // Without line feeds every part but the last is as full as a character boundary allows.
    const std::string emoji = repeat("\U0001F600", 3000);
    const auto cut = split_message(emoji, kMaxMessageBytes);
    std::string rejoined;
    for (std::size_t i = 0; i < cut.size(); ++i) {
        if (i + 1 < cut.size()) {
            EXPECT_EQ(cut[i].size(), 4096U);
        }
        rejoined += cut[i];
    }
    EXPECT_EQ(rejoined, emoji);
}

} // namespace
} // namespace tarn::channels::telegram

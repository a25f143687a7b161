/*
 * Checks that a splitter fed a text in pieces hands over the same lines as split_lines gives for
 * the whole text. Pieces go in through add, which calls a taker for completed lines, and finish
 * must follow the last piece to deliver what is left. The taker can end the work early by
 * returning false.
 */
#include "platform/text/lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarn::platform::text {
namespace {

// Every text, cut into pieces at every pair of places, gives the lines of the whole text.
TEST(LineSplitter, GivesTheLinesOfTheWholeTextWhereverItIsCut) {
    const std::vector<std::string> texts = {
        "", "\n", "one", "one\n", "one\r\ntwo\r\n", "a\n\nb", "a\rb\n\r", "end\r", "x\n\n\n",
    };
    for (const auto& text : texts) {
        std::vector<std::string> expected;
        // The expected lines come from split_lines, so this test proves that the two agree, not
        // what the lines should be.
        for (const auto line : split_lines(text)) {
            expected.emplace_back(line);
        }
        for (std::size_t first = 0; first <= text.size(); ++first) {
            // Starting second at first lets pieces be empty. The cuts also fall between the CR and
            // LF of "one\r\ntwo\r\n", where the splitter must remember the CR from one piece to
            // the next.
            for (std::size_t second = first; second <= text.size(); ++second) {
                LineSplitter splitter;
                std::vector<std::string> lines;
                const auto take = [&lines](std::string_view line) {
                    lines.emplace_back(line);
                    return true;
                };
                const std::string_view whole(text);
                EXPECT_TRUE(splitter.add(whole.substr(0, first), take));
                EXPECT_TRUE(splitter.add(whole.substr(first, second - first), take));
                EXPECT_TRUE(splitter.add(whole.substr(second), take));
                // A text such as "one" has no final line break, so only this call can tell that
                // its last line is over.
                splitter.finish(take);
                EXPECT_EQ(lines, expected) << text << " cut at " << first << ", " << second;
            }
        }
    }
}

TEST(LineSplitter, StopsWhenTheTakerHasEnough) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    const auto two = [&lines](std::string_view line) {
        lines.emplace_back(line);
        return lines.size() < 2;
    };
    // The taker refuses more on receiving "b": that line still counts as taken, "c" is not handed
    // over, and add reports the stop as false.
    EXPECT_FALSE(splitter.add("a\nb\nc\n", two));
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

} // namespace
} // namespace tarn::platform::text

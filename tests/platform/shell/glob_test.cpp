/*
 * Tables of patterns, inputs and expected answers for two matchers: glob_match compares one text
 * with one pattern, and glob_match_segments compares a list of segments with a list of patterns.
 * Both must account for the whole input, not just a part of it.
 */
#include "platform/shell/glob.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::platform::shell {
namespace {

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(GlobMatch, StarsQuestionMarksAndLiterals) {
    // A star takes any run of characters, even none, and neither '/' nor a leading dot stops it;
    // '?' takes exactly one. In "a*b*c" against "aXXbYYc" the stars take XX and YY, while "aXXbYY"
    // fails because nothing is left for the final c.
    const GlobCase cases[] = {
        {"*", "", true},
        {"*", "main", true},
        {"*", "any label/with*chars", true},
        {"*", ".hidden", true},
        {".*", ".hidden", true},
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"ma?n", "main", true},
        {"ma?n", "man", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*.txt", "notes.txt", true},
        {"*.txt", "notes.txt.bak", false},
        {"**", "x", true},
        {"", "", true},
        {"", "x", false},
    };
    for (const auto& [pattern, text, matches] : cases) {
        EXPECT_EQ(glob_match(pattern, text), matches) << pattern << " vs " << text;
    }
}

struct SegmentCase {
    std::vector<std::string> pattern;
    std::vector<std::string> segments;
    bool matches;
};

TEST(GlobMatchSegments, DoubleStarSpansAnyNumberOfSegments) {
    // "**" as a whole element takes zero or more segments: between a and z it matches nothing in
    // {a, z} and both b and c in {a, b, c, z}. A single "*" element takes exactly one.
    const SegmentCase cases[] = {
        {{"**"}, {}, true},
        {{"**"}, {"a", ".b", "c"}, true},
        {{}, {}, true},
        {{}, {"a"}, false},
        {{"*"}, {"a"}, true},
        {{"*"}, {}, false},
        {{"*"}, {"a", "b"}, false},
        {{"a", "**", "z"}, {"a", "z"}, true},
        {{"a", "**", "z"}, {"a", "b", "c", "z"}, true},
        {{"a", "**", "z"}, {"a", "b", "c"}, false},
        {{"**", "*.txt"}, {"x", "y", "n.txt"}, true},
        {{"**", "*.txt"}, {"x", "n.txt", "y"}, false},
    };
    for (const auto& [pattern, segments, matches] : cases) {
        EXPECT_EQ(glob_match_segments(pattern, segments), matches)
            << ::testing::PrintToString(pattern) << " vs " << ::testing::PrintToString(segments);
    }
}

} // namespace
} // namespace tarn::platform::shell

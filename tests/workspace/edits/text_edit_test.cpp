/*
 * Pins how a list of text edits is applied to a string, and the exact messages given when one
 * fails. Edits run in order, each on the result of the one before, and an edit without replace_all
 * must match exactly once. When nothing matches, the message points to the closest line it can
 * find, so most of the tests here settle how that line is chosen and how much around it is shown.
 * The last test covers reading edits from JSON.
 */
#include "workspace/edits/text_edit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::workspace::edits {
namespace {

// Gives an empty string when the edits unexpectedly succeed, so the test fails on its checks
// instead of reading an error that is not there.
std::string failure_of(const std::string& content, const std::vector<TextEdit>& edits) {
    auto applied = apply_text_edits(content, edits);
    EXPECT_FALSE(applied.has_value());
    return applied ? std::string() : applied.error().message;
}

TEST(TextEdits, ReplacesNonOverlappingOccurrences) {
    // The match at byte 0 uses up two letters and the search goes on at byte 2, where a single "a"
    // is left. Counting overlaps would find two matches and refuse the edit.
    auto once = apply_text_edits("aaa", {{"aa", "b"}});
    ASSERT_TRUE(once.has_value());
    EXPECT_EQ(once->content, "ba");
    EXPECT_EQ(once->replacements, 1u);

    auto all = apply_text_edits("x.x.x.x.x", {{"x", "yy", true}});
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->content, "yy.yy.yy.yy.yy");
    EXPECT_EQ(all->replacements, 5u);

    auto single_with_all = apply_text_edits("one two", {{"two", "three", true}});
    ASSERT_TRUE(single_with_all.has_value());
    EXPECT_EQ(single_with_all->replacements, 1u);
}

TEST(TextEdits, LaterEditsSeeEarlierResults) {
    // The word "gamma" exists only in what the first edit put in, so the second can match only if
    // it works on that result. The replacements of both are added up.
    auto applied = apply_text_edits("alpha", {{"alpha", "beta gamma"}, {"gamma", "delta", false}});
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->content, "beta delta");
    EXPECT_EQ(applied->replacements, 2u);
}

TEST(TextEdits, SimpleFailuresInTheirOrder) {
    EXPECT_EQ(apply_text_edits("x", {}).error().message, "no edits were provided");
    // The index is 0 although there is no edit it could refer to.
    EXPECT_EQ(apply_text_edits("x", {}).error().edit_index, 0u);
    EXPECT_EQ(failure_of("x", {{"", "y"}}), "old_text must not be empty");
    EXPECT_EQ(failure_of("x", {{"x", "x"}}),
              "old_text and new_text are identical; nothing to change");
    EXPECT_EQ(failure_of("", {{"anything", "y"}}), "old_text not found in file");
    // An old_text of nothing but white space has no line to look for, so no closest match is
    // named. The next case shows that it is still a valid text to replace.
    EXPECT_EQ(failure_of("abc\n", {{"  \n ", "y"}}), "old_text not found in file");
    auto spaces = apply_text_edits("a  \n b", {{"  \n ", "_"}});
    ASSERT_TRUE(spaces.has_value());
    EXPECT_EQ(spaces->content, "a_b");
}

TEST(TextEdits, SeveralOccurrencesListTheFirstFourLines) {
    const std::string text = "aa\nb aa\naa aa\n\naa\naa   \n";
    EXPECT_EQ(failure_of(text, {{"aa", "c"}}),
              "old_text found 6 times; it must match exactly once. Occurrences:\n"
              "  line 1: aa\n"
              "  line 2: b aa\n"
              "  line 3: aa aa\n"
              "  line 3: aa aa\n"
              "Add surrounding lines to old_text to pin one occurrence, or set replace_all to "
              "true to change all of them.");
    // Matches at bytes 0 and 2 give two. With overlaps it would be three.
    EXPECT_EQ(failure_of("aaaa", {{"aa", "b"}}).substr(0, 18), "old_text found 2 t");
}

TEST(TextEdits, LongOccurrenceLinesAreCut) {
    // The match lies behind 300 other bytes, past the cut at 120, so the line is shown from its
    // beginning and not around the match.
    const std::string line = std::string(300, 'q') + " key";
    const std::string message = failure_of(line + "\n" + line, {{"key", "k"}});
    EXPECT_NE(message.find("  line 1: " + std::string(120, 'q') + "\u2026\n  line 2: "),
              std::string::npos)
        << message;
}

TEST(TextEdits, NotFoundNamesTheClosestLine) {
    const std::string text = "first\r\nfn load(path: &Path) {\r\n    body();\r\n}\r\nlast\r\n";
    // Bare line feeds do not match CRLF, but the anchor equals the trimmed line 2.
    EXPECT_EQ(failure_of(text, {{"fn load(path: &Path) {\n    body();\n", "x"}}),
              "old_text not found in file. Closest match is at line 2; file content nearby:\n"
              "first\nfn load(path: &Path) {\n    body();\n}\n"
              "Rebuild old_text exactly from these lines (watch indentation and whitespace).");

    struct Case {
        std::string text;
        std::string old_text;
        std::string nearby;
        int line;
    };
    // Each row fails the stricter comparisons before its own. In the first, both sides become
    // "returna+b;" once the white space is gone.
    const std::vector<Case> cases = {
        // White space removed on both sides.
        {"int x;\nreturn   a+b ;\nend", "return a + b;", "int x;\nreturn   a+b ;\nend", 2},
        // Contained in a longer line; first line shows nothing before it.
        {"let result = compute(a);\nnext", "result = compute(a);\n  missing",
         "let result = compute(a);\nnext", 1},
        // The longest key word of five or more bytes, the last of equal ones, here on the last
        // line, which shows nothing after it.
        {"one\ntwo\nuses widget_value", "call(widget_value, other)", "two\nuses widget_value", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(c.text, {{c.old_text, "zz"}}),
                  "old_text not found in file. Closest match is at line " + std::to_string(c.line) +
                      "; file content nearby:\n" + c.nearby +
                      "\nRebuild old_text exactly from these lines (watch indentation and "
                      "whitespace).")
            << c.old_text;
    }
    // The one word of five or more bytes is "nothing", which the file does not contain, so no line
    // is named.
    EXPECT_EQ(failure_of("abc\ndef", {{"nothing like it", "y"}}), "old_text not found in file");
}

TEST(TextEdits, NearbyContentIsCutAt600Bytes) {
    // The first line takes 17 bytes with its line feed, which leaves 583 of the 600 for the long
    // one. The ellipsis comes on top of that limit.
    const std::string text = "target line here\n" + std::string(700, 'z') + "\n";
    const std::string message = failure_of(text, {{"target line here!\nmore", "x"}});
    const std::string nearby = "target line here\n" + std::string(583, 'z') + "\u2026\n";
    EXPECT_NE(message.find(nearby), std::string::npos) << message;
}

TEST(TextEdits, FailureOfALaterEditNamesItsPosition) {
    auto applied = apply_text_edits("a b c", {{"a", "A"}, {"missing", "M"}, {"c", "C"}});
    ASSERT_FALSE(applied.has_value());
    // Positions count from 0 in the error and from 1 in the message, so index 1 reads "Edit 2".
    // With a single edit the position says nothing and is left out.
    EXPECT_EQ(applied.error().edit_index, 1u);
    EXPECT_EQ(describe_failure(applied.error(), 3),
              "Edit 2 of 3 failed: old_text not found in file");
    EXPECT_EQ(describe_failure(applied.error(), 1), "old_text not found in file");
}

TEST(TextEditJson, ReadsObjectsAndArraysStrictly) {
    // Unknown keys in an object are ignored, and the array form may carry replace_all as its third
    // element.
    auto object = json::read<std::vector<TextEdit>>(
        Json::parse(R"([{"old_text":"a","new_text":"b","extra":1},["c","d",true]])"));
    ASSERT_TRUE(object.has_value()) << object.error();
    EXPECT_EQ((*object)[0].old_text, "a");
    EXPECT_FALSE((*object)[0].replace_all);
    EXPECT_TRUE((*object)[1].replace_all);

    // In turn: a null flag, a missing field, a wrong type, an array too short, one too long, and a
    // bare string. An array is held to two or three elements, unlike an object with extra keys.
    for (const char* bad :
         {R"({"old_text":"a","new_text":"b","replace_all":null})", R"({"old_text":"a"})",
          R"({"old_text":1,"new_text":"b"})", R"(["a"])", R"(["a","b",false,1])", R"("text")"}) {
        EXPECT_FALSE(json::read<TextEdit>(Json::parse(bad)).has_value()) << bad;
    }
    EXPECT_EQ(json::read<TextEdit>(Json::parse("3")).error(),
              "invalid type: integer `3`, expected struct TextEdit");
}

} // namespace
} // namespace tarn::workspace::edits

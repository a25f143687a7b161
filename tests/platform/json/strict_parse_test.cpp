#include <gtest/gtest.h>

#include "platform/json/strict_parse.hpp"

#include <nlohmann/json.hpp>

#include "support/deep_json.hpp"

namespace tarn::json {
namespace {

TEST(StrictParse, AcceptsOneValueInWhiteSpace) {
    EXPECT_EQ(*parse_strict(" \n{\"a\":[1,{\"b\":null}]}\t"),
              Json::parse(R"({"a":[1,{"b":null}]})"));
    // The same key in different objects is fine.
    EXPECT_TRUE(parse_strict(R"({"a":{"a":1},"b":{"a":2}})"));
}

TEST(StrictParse, RefusesRepeatedKeysAndTrailingText) {
    EXPECT_EQ(parse_strict(R"({"a":1,"a":2})").error(), "duplicate field `a`");
    EXPECT_EQ(parse_strict(R"([{"x":{"k":1,"k":1}}])").error(), "duplicate field `k`");
    for (const char* bad : {"", "{", R"({"a":1} x)", "[1,]", "{} {}"}) {
        EXPECT_FALSE(parse_strict(bad)) << bad;
    }
}

using testing::kHostileDepths;
using testing::nested_json;
using testing::Nesting;

TEST(BoundedParse, RefusesTextNestedDeeperThanTheLimit) {
    const std::string too_deep = "JSON nested deeper than 512 levels";
    for (const Nesting nesting : {Nesting::Arrays, Nesting::Objects}) {
        for (const std::size_t depth : kHostileDepths) {
            const std::string text = nested_json(depth, nesting);
            const auto parsed = parse_bounded(text);
            ASSERT_FALSE(parsed) << depth;
            EXPECT_EQ(parsed.error().fault, ParseFault::TooDeep);
            EXPECT_EQ(parsed.error().message, too_deep);
            EXPECT_EQ(parse_strict(text).error(), too_deep);
            EXPECT_EQ(parse_bounded<nlohmann::json>(text).error().message, too_deep);
        }
        // Up to the limit the value is read whole.
        const auto deepest = parse_bounded(nested_json(kMaxNesting, nesting, "\"x\""));
        ASSERT_TRUE(deepest) << deepest.error().message;
        EXPECT_EQ(deepest->flatten().begin().value(), "x");
        EXPECT_EQ(parse_bounded(nested_json(kMaxNesting + 1, nesting)).error().fault,
                  ParseFault::TooDeep);
    }
    // Depth is what is open at once, not how many arrays the text holds.
    std::string wide = "[";
    for (int i = 0; i < 2000; ++i) {
        wide += "[[1]],";
    }
    wide += "0]";
    EXPECT_EQ(parse_bounded(wide)->size(), 2001u);
}

TEST(BoundedParse, TellsSyntaxErrorsFromNumbersTooLarge) {
    struct Case {
        const char* text;
        ParseFault fault;
        const char* message;
    };
    const Case cases[] = {
        {R"({"id":1e400})", ParseFault::NumberTooLarge,
         "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
        {"[-1e999]", ParseFault::NumberTooLarge,
         "[json.exception.out_of_range.406] number overflow parsing '-1e999'"},
        {"{", ParseFault::Syntax,
         "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while "
         "parsing object key - unexpected end of input; expected string literal"},
        {"", ParseFault::Syntax,
         "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
         "parsing value - unexpected end of input; expected '[', '{', or a literal"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_bounded(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().fault, c.fault) << c.text;
        EXPECT_EQ(parsed.error().message, c.message);
    }
    // Large numbers that a double holds are read.
    EXPECT_EQ(parse_bounded("123456789012345678901234567890")->get<double>(),
              1.2345678901234568e29);
}

TEST(BoundedParse, RefusesTextLongerThanItsBoundBeforeReadingIt) {
    const std::string text = R"({"a":[1,2,3]})";
    const auto refused = parse_bounded(text, {.max_bytes = text.size() - 1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().fault, ParseFault::TooLarge);
    EXPECT_EQ(refused.error().message, "JSON text of 13 bytes exceeds the limit of 12 bytes");
    EXPECT_EQ(parse_strict(text, {.max_bytes = 4}).error(),
              "JSON text of 13 bytes exceeds the limit of 4 bytes");
    EXPECT_TRUE(parse_bounded(text, {.max_bytes = text.size()}));
    // The default bound holds any text up to it, and only that.
    const std::string at_limit = "[" + std::string(kMaxTextBytes - 3, ' ') + "0]";
    EXPECT_EQ(parse_bounded(at_limit)->size(), 1u);
    EXPECT_EQ(parse_bounded(at_limit + " ").error().fault, ParseFault::TooLarge);
}

TEST(BoundedParse, KeepsKeyOrderOrSortsAsTheTypeDoesAndLetsALaterKeyWin) {
    EXPECT_EQ(to_json_text(*parse_bounded(R"({"b":1,"a":[true,null,"x",-1,2.5],"b":3})")),
              R"({"b":3,"a":[true,null,"x",-1,2.5]})");
    EXPECT_EQ(parse_bounded<nlohmann::json>(R"({"b":1,"a":2})")->dump(), R"({"a":2,"b":1})");
}

TEST(BoundedParse, ReadsEachLoneSurrogateAsTheReplacementCharacter) {
    struct Row {
        const char* text;
        std::string read;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string grinning = "\xF0\x9F\x98\x80";
    const Row rows[] = {
        {R"("a\ud83d b")", "a" + fffd + " b"},
        {R"("a\ude00b")", "a" + fffd + "b"},
        {R"("cut \uD83D")", "cut " + fffd},
        {R"("\ude00\ud83d")", fffd + fffd},
        {R"("\ud83d\ud83d\ude00")", fffd + grinning},
        {R"("\ud83d\u0041")", fffd + "A"},
        {R"("\ud83d\n")", fffd + "\n"},
        {R"("\ud83d\ude00")", grinning},
        {R"("\uD83D\uDE00 and \u00e9")", grinning + " and \xC3\xA9"},
        // An escaped backslash before "ud83d" leaves plain letters, not an escape.
        {R"("\\ud83d")", "\\ud83d"},
        {R"("\\\ud83d")", "\\" + fffd},
    };
    for (const auto& [text, read] : rows) {
        const auto parsed = parse_bounded(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error().message;
        EXPECT_EQ(parsed->get<std::string>(), read) << text;
    }
    // Keys too, and the strict reader alike.
    EXPECT_EQ(parse_strict(R"({"\udc00":["x\ud800"]})")->dump(),
              "{\"" + fffd + "\":[\"x" + fffd + "\"]}");
    // An escape that is not one stays a syntax error.
    EXPECT_EQ(parse_bounded(R"("\ud83")").error().fault, ParseFault::Syntax);
}

} // namespace
} // namespace tarn::json

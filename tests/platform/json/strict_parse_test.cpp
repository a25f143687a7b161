/*
 * Exercises the bounded JSON reader and the strict reader, which keeps the same limits and also
 * refuses a key given twice in one object. parse_bounded answers a value or an error made of a
 * fault kind and a message; parse_strict carries the message alone, so its checks compare plain
 * text. Where a reader should agree with nlohmann, the test gives the same text to Json::parse and
 * compares, down to the sequence of callback events. The size and depth limits are tried on both
 * sides of their edge, so a shift by one shows up here.
 */
#include <gtest/gtest.h>

#include "platform/json/strict_parse.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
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
    // The repeat sits in an object inside another object inside an array, so the check has to
    // follow nesting. Equal values make no difference: `k` is 1 both times and is still refused.
    EXPECT_EQ(parse_strict(R"([{"x":{"k":1,"k":1}}])").error(), "duplicate field `k`");
    // These texts stop too early or run on too long: `[1,]` ends on a comma, and `{} {}` has a
    // second value after a complete first one.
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
            // ASSERT leaves the test here, so error() below is not called on a result that holds a
            // value.
            ASSERT_FALSE(parsed) << depth;
            EXPECT_EQ(parsed.error().fault, ParseFault::TooDeep);
            EXPECT_EQ(parsed.error().message, too_deep);
            EXPECT_EQ(parse_strict(text).error(), too_deep);
            // The limit belongs to the reader, not to the value type: nlohmann::json gets the same
            // message as the default Json.
            EXPECT_EQ(parse_bounded<nlohmann::json>(text).error().message, too_deep);
        }
        // Up to the limit the value is read whole.
        const auto deepest = parse_bounded(nested_json(kMaxNesting, nesting, "\"x\""));
        ASSERT_TRUE(deepest) << deepest.error().message;
        // flatten maps the path of each leaf to its value in one flat object, so the innermost `x`
        // is the first entry however many arrays or objects surround it.
        EXPECT_EQ(deepest->flatten().begin().value(), "x");
        EXPECT_EQ(parse_bounded(nested_json(kMaxNesting + 1, nesting)).error().fault,
                  ParseFault::TooDeep);
    }
    // Depth is what is open at once, not how many arrays the text holds.
    std::string wide = "[";
    // The text opens 4001 arrays, yet no more than 3 are open together: the outer one and the two
    // of `[[1]]`.
    for (int i = 0; i < 2000; ++i) {
        wide += "[[1]],";
    }
    // The closing 0 gives the last comma an element to precede, as a trailing comma is a syntax
    // error. It makes 2000 + 1 elements.
    wide += "0]";
    EXPECT_EQ(parse_bounded(wide)->size(), 2001u);
}

TEST(BoundedParse, TellsSyntaxErrorsFromNumbersTooLarge) {
    struct Case {
        const char* text;
        ParseFault fault;
        const char* message;
    };
    // 1e400 is well-formed JSON but exceeds the largest double, near 1.8e308, so it has a fault of
    // its own instead of Syntax. The messages are compared in full and contain nlohmann's own
    // wording, so a library upgrade that rewords them fails here.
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
    // The bound is inclusive: 12 refuses this text of 13 bytes, while a bound of 13 accepts it
    // further down.
    const auto refused = parse_bounded(text, {.max_bytes = text.size() - 1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().fault, ParseFault::TooLarge);
    EXPECT_EQ(refused.error().message, "JSON text of 13 bytes exceeds the limit of 12 bytes");
    EXPECT_EQ(parse_strict(text, {.max_bytes = 4}).error(),
              "JSON text of 13 bytes exceeds the limit of 4 bytes");
    EXPECT_TRUE(parse_bounded(text, {.max_bytes = text.size()}));
    // The default bound holds any text up to it, and only that.
    const std::string at_limit = "[" + std::string(kMaxTextBytes - 3, ' ') + "0]";
    // `[`, kMaxTextBytes - 3 spaces and `0]` add up to exactly kMaxTextBytes. One more space
    // changes nothing in the syntax, so the refusal that follows can come from the size alone.
    EXPECT_EQ(parse_bounded(at_limit)->size(), 1u);
    EXPECT_EQ(parse_bounded(at_limit + " ").error().fault, ParseFault::TooLarge);
}

TEST(BoundedParse, KeepsKeyOrderOrSortsAsTheTypeDoesAndLetsALaterKeyWin) {
    // The second `b` replaces the value 1 with 3 but keeps the key's first place, ahead of `a`.
    EXPECT_EQ(to_json_text(*parse_bounded(R"({"b":1,"a":[true,null,"x",-1,2.5],"b":3})")),
              R"({"b":3,"a":[true,null,"x",-1,2.5]})");
    // nlohmann::json keeps its members in a sorted map, so `a` is written first although `b` was
    // read first.
    EXPECT_EQ(parse_bounded<nlohmann::json>(R"({"b":1,"a":2})")->dump(), R"({"a":2,"b":1})");
}

TEST(BoundedParse, ShowsTheCallbackWhatJsonParseShowsAndLeavesOutWhatItRefuses) {
    const std::string text = R"({"a":[1,{"b":null,"c":"x"},[true]],"b":{"a":2,"a":3},"d":-1.5})";
    using Event = Json::parse_event_t;
    // The callback returned here holds a reference to `events`, so the vector must outlive the
    // parse. It stores the value as text at the moment of the call, which lets the two event lists
    // show what was visible at each step and not just the final result.
    const auto recorder = [](std::vector<std::string>& events) {
        return [&events](int depth, Event event, Json& parsed) {
            events.push_back(
                fmt::format("{} {} {}", depth, static_cast<int>(event), parsed.dump()));
            return true;
        };
    };
    std::vector<std::string> ours;
    std::vector<std::string> theirs;
    EXPECT_EQ(*parse_bounded(text, {}, recorder(ours)), Json::parse(text, recorder(theirs)));
    EXPECT_EQ(ours, theirs);

    using Keep = bool (*)(int, Event, const Json&);
    // Captureless lambdas convert to plain function pointers, so one array can hold them. Each
    // refuses something the text really contains, and each at a different kind of event.
    const Keep refusals[] = {
        [](int, Event event, const Json& parsed) { return event != Event::key || parsed != "c"; },
        [](int, Event event, const Json& parsed) {
            return event != Event::value || parsed != true;
        },
        [](int depth, Event event, const Json&) {
            // Depth counts the containers around a value, so 1 means a direct member of the top
            // object. This drops `{"a":2,"a":3}`, while `{"b":null,"c":"x"}` closes at depth 2 and
            // stays.
            return event != Event::object_end || depth != 1;
        },
        [](int depth, Event event, const Json&) {
            // Only `[true]` opens at depth 2; the array under `a` opens at depth 1 and is kept.
            return event != Event::array_start || depth != 2;
        },
    };
    for (const Keep keep : refusals) {
        const auto refuse = [keep](int depth, Event event, Json& parsed) {
            return keep(depth, event, parsed);
        };
        const auto read = parse_bounded(text, {}, refuse);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, Json::parse(text, refuse));
        // Guards the comparison above: if a refusal matched nothing, both parsers would agree
        // without any removal having been tested.
        EXPECT_NE(*read, Json::parse(text));
    }
    // A refused value at the top reads as null.
    const auto refuse_top = [](int depth, Event event, Json&) {
        return depth != 0 || event != Event::object_end;
    };
    EXPECT_EQ(*parse_bounded(text, {}, refuse_top), Json());
}

// Each member is appended: nlohmann's own builders (below) would not finish this within the test's
// time limit.
TEST(BoundedParse, ReadsHalfAMillionMembersInTheirOrder) {
    constexpr std::size_t kMembers = 500'000;
    std::vector<std::string> keys;
    std::string numbers = "{";
    std::string objects = "{";
    std::string array = "[";
    for (std::size_t i = 0; i < kMembers; ++i) {
        // Padding to seven digits gives k0000000 to k0499999. The literal k0000000 in the checks
        // below depends on this width.
        keys.push_back(fmt::format("k{:07}", i));
        const std::string comma = i == 0 ? "" : ",";
        numbers += comma + '"' + keys.back() + "\":" + std::to_string(i);
        objects += comma + '"' + keys.back() + "\":{}";
        array += comma + "{}";
    }
    // Copied while `numbers` is still open, so that one more member fits before the brace. Below
    // the next line, the addition would land after the object's end.
    const std::string repeated = numbers + ",\"k0000000\":-1}";
    numbers += "}";
    objects += "}";
    array += "]";

    // Without a callback, nlohmann's builder looks each key up among the earlier ones; with one
    // (parse_strict's), it also scans the parent of every closed array or object.
    const auto read_numbers = parse_bounded(numbers);
    const auto read_objects = parse_strict(objects);
    const auto read_array = parse_strict(array);
    ASSERT_TRUE(read_numbers && read_objects && read_array);
    std::vector<std::string> number_keys;
    std::vector<std::string> object_keys;
    std::size_t values_as_given = 0;
    for (const auto& [key, value] : read_numbers->items()) {
        // The size before the push is the member's position, and member i was written with the
        // value i, so one comparison checks value and order. Counting matches yields a single
        // failure at the end instead of one per member.
        values_as_given += value == number_keys.size() ? 1 : 0;
        number_keys.push_back(key);
    }
    for (const auto& [key, value] : read_objects->items()) {
        values_as_given += value == Json::object() ? 1 : 0;
        object_keys.push_back(key);
    }
    for (const Json& value : *read_array) {
        values_as_given += value == Json::object() ? 1 : 0;
    }
    EXPECT_EQ(number_keys, keys);
    EXPECT_EQ(object_keys, keys);
    EXPECT_EQ(read_array->size(), kMembers);
    EXPECT_EQ(values_as_given, 3 * kMembers);
    // A key given again is refused by the strict reader; otherwise its last value stays in its
    // first place.
    EXPECT_EQ(parse_strict(repeated).error(), "duplicate field `k0000000`");
    const auto last_wins = parse_bounded(repeated);
    ASSERT_TRUE(last_wins);
    ASSERT_EQ(last_wins->size(), kMembers);
    EXPECT_EQ(last_wins->begin().key(), "k0000000");
    EXPECT_EQ(*last_wins->begin(), -1);
    // The last key is still k0499999, so the repeated key was not moved to the end.
    EXPECT_EQ((--last_wins->end()).key(), keys.back());
}

TEST(BoundedParse, ReadsEachLoneSurrogateAsTheReplacementCharacter) {
    struct Row {
        const char* text;
        std::string read;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // U+1F600, which JSON escapes as the pair d83d de00: 0x10000 + 0x3d * 0x400 + 0x200 = 0x1f600.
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

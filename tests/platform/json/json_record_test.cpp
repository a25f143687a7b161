/*
 * Pins down how JSON values are read into C++ types and written back, including the exact wording
 * of errors. Scalars and integers come first, then containers, then records in their object and
 * array forms. Reading returns a result holding either the value or one message, and the tests
 * compare that message in full, so a change of wording breaks them. The record types and their
 * field lists are declared before the tests that use them.
 */
#include "platform/json/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace record_test {

// Mixes required fields with an optional one. The initial value of `count` doesn't make it
// optional for reading: leaving it out gives "missing field `count`".
struct Entry {
    std::string level;
    std::optional<std::string> target;
    std::int32_t count = 0;
};

// Holds a record directly and in a vector, so that the rules for Entry are exercised at both
// depths. The optional field stands last, which lets the array form leave it out.
struct Nested {
    Entry entry;
    std::vector<Entry> more;
    std::optional<tarn::Json> extra;
};

struct Renamed {
    bool read_write = false;
    std::string path;
};

} // namespace record_test

// The order given here matters: it sets the position of each field in the array form, the order in
// which errors are found and the order in which keys are written.
TARN_JSON_RECORD(record_test::Entry, level, target, count);
TARN_JSON_RECORD(record_test::Nested, entry, more, extra);

// Written out by hand because the JSON key "readWrite" differs from the member name. A
// specialization like this has to be declared before the first use that would instantiate the
// general template.
template <> struct tarn::json::RecordFields<record_test::Renamed> {
    static constexpr auto list =
        std::make_tuple(field("readWrite", &record_test::Renamed::read_write),
                        field("path", &record_test::Renamed::path));
};

namespace tarn::json {
namespace {

using record_test::Entry;
using record_test::Nested;
using record_test::Renamed;

// Going through text gives numbers the type the parser chooses. Tests that need another
// representation build the Json value directly.
Json parse(const char* text) {
    return Json::parse(text);
}

// Expects the read to fail and returns its message. If it succeeds, the failure is recorded with
// the input and an empty string is returned, so the caller's comparison fails too.
template <class T> std::string error_of(const char* text) {
    auto result = read<T>(parse(text));
    EXPECT_FALSE(result.has_value()) << text;
    return result ? std::string() : result.error();
}

TEST(JsonScalarCodec, ReadsMatchingTypes) {
    EXPECT_EQ(read<std::string>(parse(R"("héllo")")).value(), "héllo");
    EXPECT_EQ(read<bool>(parse("true")).value(), true);
    EXPECT_EQ(read<bool>(parse("false")).value(), false);
    EXPECT_DOUBLE_EQ(read<double>(parse("2.5")).value(), 2.5);
    EXPECT_DOUBLE_EQ(read<double>(parse("-7")).value(), -7.0);
    // The largest unsigned 64-bit integer has no exact double. Both sides round to the same
    // neighbour, 2 to the power of 64, so the comparison holds.
    EXPECT_DOUBLE_EQ(read<double>(parse("18446744073709551615")).value(), 18446744073709551615.0);
    EXPECT_FLOAT_EQ(read<float>(parse("0.25")).value(), 0.25F);
    EXPECT_EQ(read<Json>(parse(R"({"a":[1,null]})")).value(), parse(R"({"a":[1,null]})"));
    // Reading into Json takes null as a value in its own right, whereas the string and number
    // readers reject it.
    EXPECT_EQ(read<Json>(parse("null")).value(), Json(nullptr));
}

TEST(JsonScalarCodec, RejectsWrongTypesWithADescriptionOfTheValue) {
    struct Row {
        const char* input;
        std::string error;
    };
    // One row per kind of JSON value, with negative and positive integers apart. Scalars are
    // quoted in the message, while arrays and objects are named by kind without their contents.
    const Row strings[] = {
        {"null", "invalid type: null, expected a string"},
        {"42", "invalid type: integer `42`, expected a string"},
        {"-3", "invalid type: integer `-3`, expected a string"},
        {"1.5", "invalid type: floating point `1.5`, expected a string"},
        {"true", "invalid type: boolean `true`, expected a string"},
        {"[1]", "invalid type: sequence, expected a string"},
        {"{}", "invalid type: map, expected a string"},
    };
    for (const auto& row : strings) {
        EXPECT_EQ(error_of<std::string>(row.input), row.error) << row.input;
    }
    EXPECT_EQ(error_of<bool>(R"("true")"), R"(invalid type: string "true", expected a boolean)");
    EXPECT_EQ(error_of<bool>("1"), "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(error_of<double>(R"("1.5")"), R"(invalid type: string "1.5", expected a number)");
    EXPECT_EQ(error_of<double>("null"), "invalid type: null, expected a number");
}

TEST(JsonScalarCodec, LongStringsAreCutInDescriptions) {
    const std::string long_text(200, 'x');
    auto result = read<bool>(Json(long_text));
    ASSERT_FALSE(result);
    // The opening quote and 79 letters make 80 characters, followed by the dots. The closing quote
    // is lost with the cut.
    EXPECT_EQ(result.error(), "invalid type: string \"" + std::string(79, 'x') +
                                  "...,"
                                  " expected a boolean");
}

TEST(JsonScalarCodec, NonAsciiStringsInDescriptionsAreEscapedAndNeverSplit) {
    // 100 two-byte characters: a byte-wise cut of raw UTF-8 could land inside one.
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += "é";
    }
    auto result = read<bool>(Json(text));
    ASSERT_FALSE(result);
    const Json error = result.error(); // throws on invalid UTF-8 when dumped
    EXPECT_NO_THROW((void)error.dump());
    // Each character is expected as a six-character ASCII escape. A cut inside such an escape
    // still leaves valid UTF-8, which is why dumping the message must not throw.
    EXPECT_NE(result.error().find("\\u00e9"), std::string::npos) << result.error();
}

TEST(JsonScalarCodec, InvalidUtf8InDescriptionsBecomesReplacementCharacters) {
    struct Row {
        std::string input;
        std::string error;
    };
    // The rows hold a byte that is never valid, a lead byte without its continuation, and a
    // three-byte sequence cut after two bytes next to a stray continuation byte. The cut sequence
    // counts as one replacement, not two. The first literal is split because the letter b would
    // otherwise be read as part of the hex escape.
    const Row rows[] = {
        {"a\xff"
         "b",
         R"(invalid type: string "a\ufffdb", expected a boolean)"},
        {"\xc3", R"(invalid type: string "\ufffd", expected a boolean)"},
        {"\xe2\x82"
         "x\x80",
         R"(invalid type: string "\ufffdx\ufffd", expected a boolean)"},
    };
    for (const auto& row : rows) {
        auto result = read<bool>(Json(row.input));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), row.error);
    }
    // The same replacement applies when the bad string sits inside a record. `target` is missing
    // but optional, so `count` is the field that fails.
    auto record = read<Entry>(Json{{"level", "x"}, {"count", "\xfe"}});
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), R"(invalid type: string "\ufffd", expected i32)");
}

// Takes the limits of the widths as inputs, where a check that is off by one would reject a valid
// number.
TEST(JsonIntegerCodec, AcceptsEveryValueInRangeOfTheDeclaredWidth) {
    EXPECT_EQ(read<std::int8_t>(parse("-128")).value(), -128);
    EXPECT_EQ(read<std::int8_t>(parse("127")).value(), 127);
    EXPECT_EQ(read<std::uint8_t>(parse("255")).value(), 255);
    EXPECT_EQ(read<std::uint8_t>(parse("0")).value(), 0);
    EXPECT_EQ(read<std::int32_t>(parse("-2147483648")).value(), INT32_MIN);
    EXPECT_EQ(read<std::uint32_t>(parse("4294967295")).value(), UINT32_MAX);
    EXPECT_EQ(read<std::int64_t>(parse("-9223372036854775808")).value(), INT64_MIN);
    EXPECT_EQ(read<std::int64_t>(parse("9223372036854775807")).value(), INT64_MAX);
    EXPECT_EQ(read<std::uint64_t>(parse("18446744073709551615")).value(), UINT64_MAX);
    // Values built in code rather than parsed carry the signed number type.
    EXPECT_EQ(read<std::uint16_t>(Json(std::int64_t{65535})).value(), 65535);
    // A signed zero must be accepted by an unsigned target: the value decides, not the signedness
    // of its stored type.
    EXPECT_EQ(read<std::uint64_t>(Json(std::int64_t{0})).value(), 0U);
}

TEST(JsonIntegerCodec, RejectsOutOfRangeNumbersNamingTheTargetType) {
    struct Row {
        std::string error;
        std::string expected;
    };
    // Here the text says "invalid value", not "invalid type": the JSON kind is right and only the
    // range is wrong. Most rows lie one step past a limit, such as 128 for i8 or 65536 for u16.
    // The number 9223372036854775808 is too large for i64 but fits an unsigned 64-bit value, so
    // the message can still quote it exactly.
    const Row rows[] = {
        {error_of<std::int8_t>("128"), "invalid value: integer `128`, expected i8"},
        {error_of<std::int8_t>("-129"), "invalid value: integer `-129`, expected i8"},
        {error_of<std::uint8_t>("256"), "invalid value: integer `256`, expected u8"},
        {error_of<std::uint8_t>("-1"), "invalid value: integer `-1`, expected u8"},
        {error_of<std::uint16_t>("65536"), "invalid value: integer `65536`, expected u16"},
        {error_of<std::int32_t>("2147483648"), "invalid value: integer `2147483648`, expected i32"},
        {error_of<std::int32_t>("-2147483649"),
         "invalid value: integer `-2147483649`, expected i32"},
        {error_of<std::uint32_t>("-5"), "invalid value: integer `-5`, expected u32"},
        {error_of<std::int64_t>("9223372036854775808"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {error_of<std::uint64_t>("-1"), "invalid value: integer `-1`, expected u64"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error, row.expected);
    }
}

TEST(JsonIntegerCodec, RejectsNonIntegers) {
    // A number written with a fraction part is refused even if that part is zero, so 1.0 does not
    // pass as 1.
    EXPECT_EQ(error_of<std::int32_t>("1.0"), "invalid type: floating point `1.0`, expected i32");
    EXPECT_EQ(error_of<std::uint64_t>(R"("7")"), R"(invalid type: string "7", expected u64)");
    EXPECT_EQ(error_of<std::int16_t>("null"), "invalid type: null, expected i16");
    EXPECT_EQ(error_of<std::uint32_t>("false"), "invalid type: boolean `false`, expected u32");
}

TEST(JsonContainerCodec, ReadsVectorsMapsAndOptionals) {
    EXPECT_EQ(read<std::vector<std::string>>(parse(R"(["a","b"])")).value(),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(read<std::vector<std::int32_t>>(parse("[]")).value().empty());
    EXPECT_EQ((read<std::map<std::string, std::string>>(parse(R"({"k":"v","a":"b"})")).value()),
              (std::map<std::string, std::string>{{"a", "b"}, {"k", "v"}}));
    // Null means an absent optional, and any other value is read as the inner type.
    EXPECT_EQ(read<std::optional<std::int32_t>>(parse("null")).value(), std::nullopt);
    EXPECT_EQ(read<std::optional<std::int32_t>>(parse("5")).value(), 5);
    EXPECT_EQ(read<std::vector<std::optional<bool>>>(parse("[true,null]")).value(),
              (std::vector<std::optional<bool>>{true, std::nullopt}));
}

TEST(JsonContainerCodec, ReportsTheFirstBadElement) {
    // Both "two" and null are unusable as i32, but reading stops at the first of them. The message
    // is the element's own, with no index added.
    EXPECT_EQ((error_of<std::vector<std::int32_t>>(R"([1,"two",null])")),
              R"(invalid type: string "two", expected i32)");
    EXPECT_EQ((error_of<std::vector<std::int32_t>>(R"({"a":1})")),
              "invalid type: map, expected a sequence");
    EXPECT_EQ((error_of<std::map<std::string, std::string>>(R"({"a":"x","b":1})")),
              "invalid type: integer `1`, expected a string");
    EXPECT_EQ((error_of<std::map<std::string, std::string>>(R"(["a"])")),
              "invalid type: sequence, expected a map");
    // An optional reports the inner type's error unchanged, so the text doesn't mention that null
    // would have been accepted.
    EXPECT_EQ(error_of<std::optional<std::int32_t>>(R"("5")"),
              R"(invalid type: string "5", expected i32)");
}

TEST(JsonContainerCodec, WritesCompactJson) {
    EXPECT_EQ(to_json_text(write(std::vector<std::int32_t>{1, -2})), "[1,-2]");
    EXPECT_EQ(to_json_text(write(std::vector<std::string>{})), "[]");
    // The keys come out as a, b although b was listed first, because std::map iterates in key
    // order.
    EXPECT_EQ(to_json_text(write(std::map<std::string, bool>{{"b", true}, {"a", false}})),
              R"({"a":false,"b":true})");
    EXPECT_EQ(to_json_text(write(std::optional<std::string>{})), "null");
    EXPECT_EQ(to_json_text(write(std::optional<std::string>{"x"})), R"("x")");
    // The full unsigned range has to survive writing; passing through a signed integer or a double
    // would change this number.
    EXPECT_EQ(to_json_text(write(std::uint64_t{18446744073709551615U})), "18446744073709551615");
}

TEST(JsonRecordObject, ReadsExactKeysIgnoringUnknownOnes) {
    // "Level" differs from "level" in case alone. It counts as an unknown key and is ignored, so
    // it neither replaces the value "info" nor causes an error.
    auto entry = read<Entry>(parse(R"({"count":3,"level":"info","target":"ui","Level":"x"})"));
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->level, "info");
    EXPECT_EQ(entry->target, "ui");
    EXPECT_EQ(entry->count, 3);
}

TEST(JsonRecordObject, OptionalFieldsMayBeMissingOrNull) {
    // A missing key and an explicit null give the same empty optional, so the reader can't tell
    // them apart afterwards.
    for (const char* text :
         {R"({"level":"warn","count":1})", R"({"level":"warn","count":1,"target":null})"}) {
        auto entry = read<Entry>(parse(text));
        ASSERT_TRUE(entry) << text << ": " << entry.error();
        EXPECT_EQ(entry->target, std::nullopt) << text;
    }
}

TEST(JsonRecordObject, RejectsMissingOrMistypedFields) {
    struct Row {
        const char* input;
        const char* error;
    };
    // A required field that is null gets a type error, not "missing field". Keys match by exact
    // case, so "LEVEL" leaves `level` missing. The count 4294967296 is 2 to the power of 32, which
    // would become 0 if it were cut to 32 bits instead of checked.
    const Row rows[] = {
        {R"({"count":1})", "missing field `level`"},
        {R"({"level":"a"})", "missing field `count`"},
        {R"({"LEVEL":"a","count":1})", "missing field `level`"},
        {R"({"level":null,"count":1})", "invalid type: null, expected a string"},
        {R"({"level":"a","count":1,"target":7})", "invalid type: integer `7`, expected a string"},
        {R"({"level":"a","count":4294967296})",
         "invalid value: integer `4294967296`, expected i32"},
        {R"("level")", R"(invalid type: string "level", expected a record)"},
        {"null", "invalid type: null, expected a record"},
        {"12", "invalid type: integer `12`, expected a record"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(error_of<Entry>(row.input), row.error) << row.input;
    }
}

TEST(JsonRecordObject, StopsAtTheFirstFailingFieldInDeclaredOrder) {
    // Both `level` and `count` are wrong; `level` is declared first.
    EXPECT_EQ(error_of<Entry>(R"({"count":"x","level":1})"),
              "invalid type: integer `1`, expected a string");
}

TEST(JsonRecordObject, NestedRecordsUseTheirOwnRules) {
    // The two elements of "more" use different forms, the first an array and the second an object.
    // The form is chosen for each record value, not once for the whole document.
    auto nested = read<Nested>(parse(
        R"({"entry":{"level":"a","count":1},"more":[["b",null,2],{"level":"c","count":3}]})"));
    ASSERT_TRUE(nested) << nested.error();
    EXPECT_EQ(nested->entry.level, "a");
    ASSERT_EQ(nested->more.size(), 2U);
    EXPECT_EQ(nested->more[0].level, "b");
    EXPECT_EQ(nested->more[0].count, 2);
    EXPECT_EQ(nested->more[1].count, 3);
    EXPECT_EQ(nested->extra, std::nullopt);

    // An error inside a nested record comes out as that record reported it, without the name of
    // the outer field.
    EXPECT_EQ(error_of<Nested>(R"({"entry":{"level":"a"},"more":[]})"), "missing field `count`");
    EXPECT_EQ(error_of<Nested>(R"({"entry":{"level":"a","count":1},"more":[{"count":1}]})"),
              "missing field `level`");
}

TEST(JsonRecordObject, HandWrittenKeysReplaceMemberNames) {
    auto renamed = read<Renamed>(parse(R"({"readWrite":true,"path":"/tmp"})"));
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_TRUE(renamed->read_write);
    EXPECT_EQ(renamed->path, "/tmp");
    // The listed key replaces the member name rather than adding to it: "read_write" is ignored as
    // unknown, so "readWrite" is missing.
    EXPECT_EQ(error_of<Renamed>(R"({"read_write":true,"path":"/tmp"})"),
              "missing field `readWrite`");
    EXPECT_EQ(to_json_text(write(Renamed{true, "/x"})), R"({"readWrite":true,"path":"/x"})");
}

TEST(JsonRecordArray, ReadsFieldsByPosition) {
    struct Row {
        const char* input;
        std::string level;
        std::optional<std::string> target;
        std::int32_t count;
    };
    // Positions follow the declared order: level, target, count. A null in the middle keeps the
    // place of the absent target, so that -4 still lands in `count`.
    const Row rows[] = {
        {R"(["info","ui",4])", "info", "ui", 4},
        {R"(["info",null,-4])", "info", std::nullopt, -4},
    };
    for (const auto& row : rows) {
        auto entry = read<Entry>(parse(row.input));
        ASSERT_TRUE(entry) << row.input << ": " << entry.error();
        EXPECT_EQ(entry->level, row.level);
        EXPECT_EQ(entry->target, row.target);
        EXPECT_EQ(entry->count, row.count);
    }
}

TEST(JsonRecordArray, RejectsTooLongShortOrMistypedArrays) {
    // An object ignores unknown keys, but an array with more elements than the record has fields
    // is an error.
    EXPECT_EQ(error_of<Entry>(R"(["info","ui",4,5])"),
              "invalid length 4, expected at most 3 elements");
    // The two elements fill `level` and `target`, so the first required field without an element
    // is named.
    EXPECT_EQ(error_of<Entry>(R"(["info","ui"])"), "missing field `count`");
    EXPECT_EQ(error_of<Entry>("[]"), "missing field `level`");
    EXPECT_EQ(error_of<Entry>(R"([4,"ui","info"])"),
              "invalid type: integer `4`, expected a string");
}

TEST(JsonRecordArray, TrailingOptionalFieldsMayBeLeftOut) {
    // Two elements for three fields: `extra` has no element and stays empty. The inner Entry has
    // to spell out its null, because `count` comes after it.
    auto nested = read<Nested>(parse(R"([["a",null,1],[]])"));
    ASSERT_TRUE(nested) << nested.error();
    EXPECT_EQ(nested->entry.level, "a");
    EXPECT_TRUE(nested->more.empty());
    EXPECT_EQ(nested->extra, std::nullopt);
}

TEST(JsonRecordWrite, WritesEveryFieldInDeclaredOrder) {
    const Entry entry{"debug", std::nullopt, 9};
    // An empty optional is written as null and its key is kept, so the written object shows all
    // the fields.
    EXPECT_EQ(to_json_text(write(entry)), R"({"level":"debug","target":null,"count":9})");

    // The keys inside `extra` are expected as z, a, the order they were given in. Json keeps
    // insertion order, unlike the std::map case above.
    const Nested nested{{"a", "t", 1}, {{"b", std::nullopt, 2}}, Json{{"z", 1}, {"a", 2}}};
    EXPECT_EQ(to_json_text(write(nested)),
              R"({"entry":{"level":"a","target":"t","count":1},)"
              R"("more":[{"level":"b","target":null,"count":2}],"extra":{"z":1,"a":2}})");
}

TEST(JsonRecordWrite, RoundTripsThroughRead) {
    const Nested original{{"x", "y", -1}, {{"p", std::nullopt, 0}}, Json::array({1, "two"})};
    auto copy = read<Nested>(write(original));
    ASSERT_TRUE(copy) << copy.error();
    // The record types define no equality operator, so the two values are compared through their
    // written JSON.
    EXPECT_EQ(write(*copy), write(original));
}

} // namespace
} // namespace tarn::json

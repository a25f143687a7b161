#include <gtest/gtest.h>

#include "platform/json/string_text.hpp"

#include <string>

#include "platform/json/json.hpp"

namespace tarn::platform::json {
namespace {

// Texts whose escapes fall at the start, the end and across the sixteen-byte blocks the writer
// skips at once.
TEST(JsonStringText, WritesWhatTheJsonLibraryWrites) {
    const std::string cases[] = {
        "",
        "plain",
        "exactly sixteen!",
        "\"quoted\" and \\back\\slashed\\",
        "line\nbreak\ttab\rreturn\bback\fform",
        std::string("nul\0and\x01\x1f\x7f", 10),
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x89 \xe4\xb8\xad\xe6\x96\x87",
        std::string(37, 'x') + "\"" + std::string(15, 'y') + "\n" + std::string(16, 'z'),
        std::string(40, 'a') + "\xc3\xa9",
        // Sequences that cross a block's end, one ending on it, and escapes beside them.
        std::string(15, 'a') + "\xe2\x82\xac" + std::string(20, 'b'),
        std::string(14, 'a') + "\xf0\x9f\x8e\x89\"" + std::string(13, 'c') + "\xc3\xa9\n",
        std::string(13, 'a') + "\xe2\x82\xac\\\xc3\xa9\t\"",
        // Escapes in every few bytes, as in JSON text written with indents.
        "[\n  {\n    \"id\": \"a\",\n    \"title\": \"T\\u00e9\"\n  },\n  {\n    \"x\": null\n  }\n]",
        std::string(33, '"'),
        // Ill-formed UTF-8: a stray continuation byte, a cut sequence, an overlong form and a
        // surrogate, each replaced.
        "bad \x80 byte",
        "cut \xe2\x82",
        "overlong \xc0\xaf",
        "surrogate \xed\xa0\x80 end",
        std::string(20, 'b') + "\xff",
        "\xc3\xa9\x80 after a sequence",
        std::string(15, 'a') + "\xe2\x82" + std::string(16, 'd'),
    };
    for (const auto& text : cases) {
        std::string written = "prefix:";
        append_json_string(written, text);
        EXPECT_EQ(written, "prefix:" + to_json_text(Json(text))) << text;
    }
}

TEST(JsonStringText, WritesTreesAsTheJsonLibraryDoes) {
    const Json cases[] = {
        Json::object(),
        Json::array(),
        Json(nullptr),
        Json::parse(R"({"b":1,"a":[true,false,null,-7,18446744073709551615,0.1,1e300,-0.0],)"
                    R"("nested":{"empty":{},"list":[[],{}],"text":"tab\tquote\"end"}})"),
        Json::array({Json("caf\xc3\xa9"), Json("bad \xff byte"), Json(3.5), Json(42u)}),
        Json{{"key \"quoted\"\n", "value"}, {"\xe2\x82\xac", Json::array({1, 2})}},
    };
    for (const auto& value : cases) {
        std::string written;
        append_json_text(written, value);
        EXPECT_EQ(written, to_json_text(value));
    }
}

} // namespace
} // namespace tarn::platform::json

/*
 * Checks both directions of the text protocol between the page and the application.
 * decode_bridge_message takes a message and the expected key and yields either a command with its
 * payload or an error text, which the tests compare word for word. The payload is a variant: Json
 * for ordinary arguments or BytesPayload for a raw body, and byteFields can put binary values back
 * inside a Json payload. Answers go the other way through bridge_envelope, which wraps JSON text
 * that is already serialised.
 */
#include "platform/shell/bridge.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/deep_json.hpp"

namespace tarn::platform::shell {
namespace {

// Messages in these tests must carry exactly this text as their key to be accepted; the refusal
// rows vary its case, spacing and type.
constexpr std::string_view kKey = "0123abcd";

std::string message(const Json& fields) {
    return to_json_text(fields);
}

// The extra field "x" shows that an unknown top-level field is ignored rather than refused.
TEST(DecodeBridgeMessage, TakesCommandAndJsonPayload) {
    auto decoded = decode_bridge_message(
        message({{"key", kKey}, {"cmd", "get_bot"}, {"payload", {{"botId", "b"}}}, {"x", 1}}),
        kKey);
    // The streamed part is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->command, "get_bot");
    ASSERT_TRUE(std::holds_alternative<Json>(decoded->payload));
    EXPECT_EQ(std::get<Json>(decoded->payload), Json({{"botId", "b"}}));
}

// Absent and null differ: with no payload field the command sees {}, but an explicit null stays
// null. Arrays and plain strings pass through too, so a handler cannot assume an object.
TEST(DecodeBridgeMessage, PayloadDefaultsToAnEmptyObjectAndKeepsOtherValues) {
    struct Row {
        std::string text;
        Json payload;
    };
    const Row rows[] = {
        {message({{"key", kKey}, {"cmd", "c"}}), Json::object()},
        {message({{"key", kKey}, {"cmd", "c"}, {"payload", nullptr}}), Json(nullptr)},
        {message({{"key", kKey}, {"cmd", "c"}, {"payload", Json::array({1, 2})}}),
         Json::array({1, 2})},
        {message({{"key", kKey}, {"cmd", "c"}, {"payload", "text"}}), Json("text")},
    };
    for (const auto& row : rows) {
        auto decoded = decode_bridge_message(row.text, kKey);
        ASSERT_TRUE(decoded) << row.text << ": " << decoded.error();
        ASSERT_TRUE(std::holds_alternative<Json>(decoded->payload)) << row.text;
        EXPECT_EQ(std::get<Json>(decoded->payload), row.payload) << row.text;
    }
}

// The presence of the bytes field selects the variant, not its length: empty text still gives a
// BytesPayload with no bytes rather than falling back to payload.
TEST(DecodeBridgeMessage, BytesAreBase64DecodedAndWinOverPayload) {
    struct Row {
        const char* base64;
        std::string bytes;
    };
    // The second sample starts with a NUL byte, so its length of 4 is spelled out; without it the
    // expected string would be empty.
    const Row rows[] = {
        {"aGVsbG8=", "hello"},
        {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)},
        {"", ""},
    };
    for (const auto& row : rows) {
        auto decoded = decode_bridge_message(
            message({{"key", kKey}, {"cmd", "upload"}, {"bytes", row.base64}, {"payload", {}}}),
            kKey);
        ASSERT_TRUE(decoded) << row.base64 << ": " << decoded.error();
        ASSERT_TRUE(std::holds_alternative<BytesPayload>(decoded->payload)) << row.base64;
        EXPECT_EQ(std::get<BytesPayload>(decoded->payload).bytes, row.bytes) << row.base64;
    }
}

// The key must match as a string, character for character: other case, a trailing space or a
// number all count as foreign. An empty command name is treated like a missing one, and invalid
// UTF-8 is reported with the same text as input that is not an object.
TEST(DecodeBridgeMessage, RefusesMalformedOrForeignMessages) {
    const std::string not_object = "Invalid IPC message: expected a JSON object";
    const std::string foreign = "IPC call refused: the page is not the application's own";
    const std::string no_command = "Invalid IPC message: missing command name";
    struct Row {
        std::string text;
        std::string error;
    };
    const Row rows[] = {
        {"", not_object},
        {"{", not_object},
        {"[1]", not_object},
        {R"("cmd")", not_object},
        {"null", not_object},
        {"{\"key\":\"0123abcd\",\"cmd\":\"a\xff\"}", not_object},
        {message({{"cmd", "c"}}), foreign},
        {message({{"key", "wrong"}, {"cmd", "c"}}), foreign},
        {message({{"key", "0123ABCD"}, {"cmd", "c"}}), foreign},
        {message({{"key", "0123abcd "}, {"cmd", "c"}}), foreign},
        {message({{"key", 123}, {"cmd", "c"}}), foreign},
        {message({{"key", kKey}}), no_command},
        {message({{"key", kKey}, {"cmd", ""}}), no_command},
        {message({{"key", kKey}, {"cmd", 5}}), no_command},
        {message({{"key", kKey}, {"cmd", "c"}, {"bytes", 5}}),
         "Invalid IPC message: bytes must be base64 text"},
        {message({{"key", kKey}, {"cmd", "c"}, {"bytes", Json::array({1})}}),
         "Invalid IPC message: bytes must be base64 text"},
        // A key given twice, in the arguments or around them, is refused whole: no value of it
        // is silently dropped.
        {R"({"key":"0123abcd","cmd":"c","payload":{"input":{"query":"a","query":"b"}}})",
         "Invalid IPC message: duplicate field `query`"},
        {R"({"key":"0123abcd","cmd":"c","cmd":"d"})", "Invalid IPC message: duplicate field `cmd`"},
    };
    for (const auto& row : rows) {
        auto decoded = decode_bridge_message(row.text, kKey);
        ASSERT_FALSE(decoded) << row.text;
        EXPECT_EQ(decoded.error(), row.error) << row.text;
    }
}

// Each entry pairs a path of field names with base64 text, and the null at that path is replaced
// by an array of numbers. Here aMOp/w== decodes to 104, 195, 169, 255 and lands in
// clientConfig.data. Empty text gives an empty array, not null, and neighbouring fields such as
// url are untouched.
TEST(DecodeBridgeMessage, ByteFieldsGoBackInAsListsOfByteValues) {
    auto decoded = decode_bridge_message(
        message({{"key", kKey},
                 {"cmd", "plugin:http|fetch"},
                 {"payload",
                  {{"clientConfig", {{"url", "http://x"}, {"data", nullptr}}}, {"raw", nullptr}}},
                 {"byteFields",
                  Json::array({Json::array({Json::array({"clientConfig", "data"}), "aMOp/w=="}),
                               Json::array({Json::array({"raw"}), ""})})}}),
        kKey);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(std::get<Json>(decoded->payload),
              Json({{"clientConfig", {{"url", "http://x"}, {"data", {104, 195, 169, 255}}}},
                    {"raw", Json::array()}}));
}

// The first five rows fail on the shape of byteFields itself, including an empty path and non-text
// data. The others are well formed but do not fit: paths step through object fields only, so
// ["list",0] fails although the list has an element 0. A target that is not null and undecodable
// base64 share one message.
TEST(DecodeBridgeMessage, RefusesByteFieldsThatDoNotFitThePayload) {
    const std::string shape =
        "Invalid IPC message: byteFields must be a list of [path of field names, base64 text]";
    const Json payload = {{"body", nullptr}, {"name", "n"}, {"list", {nullptr}}};
    struct Row {
        Json fields;
        std::string error;
    };
    const Row rows[] = {
        {"aGk=", shape},
        {Json::array({"aGk="}), shape},
        {Json::array({Json::array({"body", "aGk="})}), shape},
        {Json::array({Json::array({Json::array(), "aGk="})}), shape},
        {Json::array({Json::array({Json::array({"body"}), 5})}), shape},
        {Json::array({Json::array({Json::array({"missing"}), "aGk="})}),
         R"(Invalid IPC message: no field at byte field path ["missing"])"},
        {Json::array({Json::array({Json::array({"list", 0}), "aGk="})}),
         R"(Invalid IPC message: no field at byte field path ["list",0])"},
        {Json::array({Json::array({Json::array({"name", "x"}), "aGk="})}),
         R"(Invalid IPC message: no field at byte field path ["name","x"])"},
        {Json::array({Json::array({Json::array({"name"}), "aGk="})}),
         R"(Invalid IPC message: byte field ["name"] must be null with base64 text beside it)"},
        {Json::array({Json::array({Json::array({"body"}), "a*k="})}),
         R"(Invalid IPC message: byte field ["body"] must be null with base64 text beside it)"},
    };
    for (const auto& row : rows) {
        const std::string text = message(
            {{"key", kKey}, {"cmd", "c"}, {"payload", payload}, {"byteFields", row.fields}});
        auto decoded = decode_bridge_message(text, kKey);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error(), row.error) << text;
    }
}

TEST(DecodeBridgeMessage, RefusesMessagesOverTheSizeLimitBeforeParsing) {
    // The text is all spaces, which would give the "expected a JSON object" error if it were
    // parsed. Getting the size error instead proves that the length is checked first. The limit is
    // 64 * 1024 * 1024 = 67108864 bytes, so one more is already refused.
    std::string text(kMaxBridgeMessageBytes + 1, ' ');
    auto decoded = decode_bridge_message(text, kKey);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "Invalid IPC message: 67108865 bytes exceed the limit of 67108864 "
                               "bytes");

    // Exactly at the limit the message is parsed (padding is insignificant whitespace).
    std::string at_limit = message({{"key", kKey}, {"cmd", "c"}});
    at_limit.resize(kMaxBridgeMessageBytes, ' ');
    auto accepted = decode_bridge_message(at_limit, kKey);
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(accepted->command, "c");
}

// The answer is spliced in as text under "v" for success or "e" for failure, so the caller must
// pass valid JSON. The row with a brace inside a string shows that the content is not scanned or
// altered.
TEST(BridgeEnvelope, WrapsTheAnswerTextUnchanged) {
    struct Row {
        bool ok;
        const char* json_text;
        const char* envelope;
    };
    const Row rows[] = {
        {true, "null", R"({"ok":true,"v":null})"},
        {true, R"({"a":[1,"}"]})", R"({"ok":true,"v":{"a":[1,"}"]}})"},
        {false, R"("Command x not found")", R"({"ok":false,"e":"Command x not found"})"},
        {false, R"({"code":1})", R"({"ok":false,"e":{"code":1}})"},
    };
    for (const auto& row : rows) {
        const std::string envelope = bridge_envelope(row.ok, row.json_text);
        EXPECT_EQ(envelope, row.envelope);
        // Parsing the result back shows that the splice is well-formed JSON and that the value
        // survives under the expected name.
        const Json parsed = Json::parse(envelope);
        EXPECT_EQ(parsed.at("ok"), row.ok);
        EXPECT_EQ(parsed.at(row.ok ? "v" : "e"), Json::parse(row.json_text));
    }
}
// Arrays and objects are both tried because either can nest without end. The limit named in the
// error is 512 levels, and a payload 100 deep must still arrive intact.
TEST(DecodeBridgeMessage, RefusesDeeplyNestedArgumentsBeforeTheyAreBuilt) {
    using testing::nested_json;
    using testing::Nesting;
    // The head leaves the outer object open; the payload text is appended and the final "}" closes
    // it. Joining text this way means the test never builds the deep value as Json itself.
    const std::string head = R"({"key":"0123abcd","cmd":"app_configure_provider","payload":)";
    for (const Nesting nesting : {Nesting::Arrays, Nesting::Objects}) {
        for (const std::size_t depth : testing::kHostileDepths) {
            auto decoded = decode_bridge_message(head + nested_json(depth, nesting) + "}", kKey);
            ASSERT_FALSE(decoded) << depth;
            EXPECT_EQ(decoded.error(), "Invalid IPC message: JSON nested deeper than 512 levels");
        }
        // Arguments nested as deep as real ones are taken.
        auto taken = decode_bridge_message(head + nested_json(100, nesting) + "}", kKey);
        ASSERT_TRUE(taken) << taken.error();
        EXPECT_EQ(std::get<Json>(taken->payload), Json::parse(nested_json(100, nesting)));
    }
}

} // namespace
} // namespace tarn::platform::shell

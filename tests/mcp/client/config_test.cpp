/*
 * Checks how a server record is read from JSON, written back, completed from secure storage and
 * stripped of its secrets. Reading accepts an object or a positional array and answers with either
 * a config or an error text. Hydration and redaction are checked from opposite sides: the first
 * fills `env` from the names in `env_keys`, the second empties `env` and leaves just the names and
 * flags.
 */
#include "mcp/client/config.hpp"

#include <gtest/gtest.h>

namespace tarn::mcp::client {
namespace {

McpServerConfig named(std::string id, std::string name) {
    McpServerConfig config;
    config.id = std::move(id);
    config.name = std::move(name);
    return config;
}

McpServerConfig read_ok(const Json& value) {
    // The streamed error() is evaluated only when the check fails, so a good result is never asked
    // for its error. After a failure the test continues with a default config.
    auto config = read_server_config(value);
    EXPECT_TRUE(config) << config.error();
    return config.value_or(McpServerConfig{});
}

TEST(McpServerConfig, AMinimalRecordReadsWithItsDefaultsAndWritesAllFourteenKeys) {
    // The unknown key `foo` is neither refused nor written back.
    const auto config = read_ok(Json{{"id", "a"}, {"name", "A"}, {"foo", 1}});
    // Comparing text instead of JSON values also pins the order of the keys, and the difference
    // between null and an empty string, list or object.
    EXPECT_EQ(to_json_text(write_server_config(config)),
              R"({"id":"a","name":"A","transport":"stdio","enabled":true,"command":"","args":[],)"
              R"("cwd":null,"install_path":null,"env":{},"env_keys":[],"has_secure_env":false,)"
              R"("url":null,"headers":{},"has_secure_headers":false})");
}

TEST(McpServerConfig, ThePositionalFormAndTheTaggedTransportRead) {
    // The elements follow the order of the written keys, from `id` to `url`. Twelve are given, so
    // `headers` and `has_secure_headers` at the end may be left off. The transport is an object
    // whose single key is the variant.
    const auto config = read_ok(Json::array({"a",
                                             "A",
                                             {{"http", nullptr}},
                                             false,
                                             "",
                                             Json::array(),
                                             "/w",
                                             nullptr,
                                             Json::object(),
                                             Json::array(),
                                             false,
                                             "http://x"}));
    EXPECT_EQ(config.transport, McpTransport::StreamableHttp);
    EXPECT_FALSE(config.enabled);
    EXPECT_EQ(config.cwd, "/w");
    EXPECT_EQ(config.url, "http://x");
}

TEST(McpServerConfig, UnreadableRecordsNameTheirFault) {
    // An explicit null is not the same as an absent key: without `enabled` a record reads as
    // enabled, with null it is refused. The one-element array fails on its length, since id and
    // name are the minimum.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json{{"id", "a"}}, "missing field `name`"},
        {Json{{"id", "a"}, {"name", "A"}, {"transport", "ws"}},
         "unknown variant `ws`, expected `stdio` or `http`"},
        {Json{{"id", "a"}, {"name", "A"}, {"enabled", nullptr}},
         "invalid type: null, expected a boolean"},
        {Json{{"id", "a"}, {"name", "A"}, {"env", {{"K", 1}}}},
         "invalid type: integer `1`, expected a string"},
        {Json::array({"a"}), "invalid length 1, expected 2 to 14 elements"},
    };
    for (const auto& [value, error] : cases) {
        SCOPED_TRACE(value.dump());
        const auto config = read_server_config(value);
        // Stops here on a record that was read, because the next line may ask for an error only
        // when there is one.
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error(), error);
    }
}

TEST(McpServerConfig, EnvironmentNamesAreNormalisedAndChecked) {
    // Names are trimmed, blanks dropped, duplicates merged and the rest sorted: " B" and "B"
    // become one "B", listed after "A".
    EXPECT_EQ(normalize_env_keys({" B", "A", "B", "", "  "}), (std::vector<std::string>{"A", "B"}));
    for (const auto* valid : {"_X1", "a", "_A1"}) {
        EXPECT_TRUE(is_valid_env_name(valid)) << valid;
    }
    // The last entry is the UTF-8 form of É: letters outside ASCII do not count as letters here.
    for (const auto* invalid : {"", "1A", "A-B", "A B", "\xc3\x89"}) {
        EXPECT_FALSE(is_valid_env_name(invalid)) << invalid;
    }
    // The explicit length keeps the NUL and the byte after it in the string. An environment entry
    // ends at its first NUL, so such a value could not be passed whole. The message names the
    // variable, not its value.
    EXPECT_EQ(validate_env_map({{"PATH", std::string("a\0b", 3)}}).error(),
              "Invalid MCP env value for 'PATH'.");
    EXPECT_EQ(validate_env_map({{"1X", "v"}}).error(),
              "Invalid MCP env var name '1X'. Use letters, numbers, and underscores, starting "
              "with a letter or underscore.");
    EXPECT_TRUE(validate_env_map({}));
}

TEST(McpServerConfig, HydrationKeepsInlineValuesAndTakesTheRestFromTheKeychain) {
    McpServerConfig config = named("a", "A");
    config.env = {{"A", "inline"}};
    // A is both inline and in the store, and the inline value wins. B comes from the store, while
    // C is ignored because no key asks for it. The keys end up sorted.
    config.env_keys = {"B", "A"};
    ASSERT_TRUE(config.hydrate_env_from_secure_store({{"A", "kc-a"}, {"B", "kc-b"}, {"C", "c"}}));
    EXPECT_EQ(config.env, (StringMap{{"A", "inline"}, {"B", "kc-b"}}));
    EXPECT_EQ(config.env_keys, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(config.has_secure_env);
}

TEST(McpServerConfig, HydrationNamesMissingAndInvalidNames) {
    McpServerConfig files = named("f", "Files");
    files.env_keys = {"B", "D"};
    // All missing names are reported in one message, under the server's name and not its id. The
    // unrelated C in the store changes nothing.
    EXPECT_EQ(files.hydrate_env_from_secure_store({{"C", "c"}}).error(),
              "Missing secure env values for MCP server 'Files': B, D");

    McpServerConfig invalid = named("f", "Files");
    invalid.env_keys = {"A-B", "Z"};
    // Both names are also missing from the empty store, yet the malformed one is what gets
    // reported: names are checked before values are looked up.
    EXPECT_EQ(invalid.hydrate_env_from_secure_store({}).error(),
              "Invalid MCP env var name 'A-B'. Use letters, numbers, and underscores, starting "
              "with a letter or underscore.");

    McpServerConfig empty = named("e", "E");
    empty.has_secure_env = true;
    // With no keys to fill, hydration succeeds and clears a flag that was set beforehand.
    ASSERT_TRUE(empty.hydrate_env_from_secure_store({}));
    EXPECT_FALSE(empty.has_secure_env);
}

TEST(McpServerConfig, RedactionKeepsNoSecretValue) {
    McpServerConfig config = named("a", "A");
    config.env = {{"X", "secret-x"}};
    config.env_keys = {"Y"};
    config.headers = {{"H", "secret-h"}};
    const auto redacted = config.redacted();
    EXPECT_TRUE(redacted.env.empty());
    // The inline name X joins Y in the keys, so a reader still learns which variables exist. For
    // headers not even the names stay, just the flag.
    EXPECT_EQ(redacted.env_keys, (std::vector<std::string>{"X", "Y"}));
    EXPECT_TRUE(redacted.has_secure_env);
    EXPECT_TRUE(redacted.headers.empty());
    EXPECT_TRUE(redacted.has_secure_headers);
    // Searching the whole written text catches a secret that slips into any field, not just the
    // ones checked above.
    EXPECT_EQ(to_json_text(write_server_config(redacted)).find("secret"), std::string::npos);
    // Redaction works on a copy, so the config itself keeps its value.
    EXPECT_EQ(config.env.size(), 1u);

    McpServerConfig flagged = named("b", "B");
    flagged.has_secure_env = true;
    // Unlike hydration, redaction keeps the flag even when there are no values or keys behind it.
    EXPECT_TRUE(flagged.redacted().has_secure_env);
}

} // namespace
} // namespace tarn::mcp::client

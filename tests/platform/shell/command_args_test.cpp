/*
 * Checks how a command handler reads its inputs through Args, which ties together the application
 * handle, the command name and the payload. required and optional pick a key out of a JSON payload
 * and convert it, while state fetches a shared object registered with the application. Failures
 * come back as error texts naming the key or field and the command, and the tests pin that
 * wording. The fixture owns one application with a registered CounterState and builds a new Args
 * for each call.
 */
#include "commands/registry.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_app.hpp"

namespace command_args_test {

struct AccessRoot {
    std::string path;
    bool read_write = false;
};

struct CounterState {
    int value = 0;
};

// No test registers an object of this type, so a state lookup for it has to fail.
struct UnregisteredState {};

} // namespace command_args_test

// Names the members read from JSON for AccessRoot; the required<AccessRoot> calls below rely on
// it.
TARN_JSON_RECORD(command_args_test::AccessRoot, path, read_write);

namespace tarn::commands {
namespace {

using command_args_test::AccessRoot;
using command_args_test::CounterState;
using command_args_test::UnregisteredState;
using platform::shell::BytesPayload;

// GoogleTest builds a new fixture for each test, so the application and counter are not shared
// between tests.
class ArgsTest : public ::testing::Test {
protected:
    Args args(const std::string& command, Payload payload) const {
        return Args(app_.handle(), command, std::move(payload));
    }
    // Json::parse throws on malformed text, so a typo in a test literal fails here and is not
    // mistaken for an Args error.
    Args args(const std::string& command, const char* json_text) const {
        return args(command, Payload(Json::parse(json_text)));
    }

    // Must stay declared before app_. Members are initialised in declaration order, and the
    // callback given to app_ reads counter_ to register it. The fixture keeps its own pointer so
    // that tests can compare identity later.
    std::shared_ptr<CounterState> counter_ = std::make_shared<CounterState>();
    testing::TestApp app_{[this](platform::shell::Builder& builder) { builder.manage(counter_); }};
};

// The size 4000000000 is above the signed 32-bit maximum of 2147483647 but fits in 32 unsigned
// bits, so a reader that went through a signed type would fail here.
TEST_F(ArgsTest, RequiredDecodesEachSupportedType) {
    const Args call = args("sample", R"({
        "path": "/home/a b", "enabled": true, "count": -12, "size": 4000000000,
        "ratio": 0.5, "names": ["x", "y"], "env": {"K": "V"},
        "root": {"path": "/r", "read_write": true}, "raw": {"any": [1, null]}
    })");
    EXPECT_EQ(call.required<std::string>("path").value(), "/home/a b");
    EXPECT_EQ(call.required<bool>("enabled").value(), true);
    EXPECT_EQ(call.required<std::int32_t>("count").value(), -12);
    EXPECT_EQ(call.required<std::uint32_t>("size").value(), 4000000000U);
    EXPECT_DOUBLE_EQ(call.required<double>("ratio").value(), 0.5);
    EXPECT_EQ(call.required<std::vector<std::string>>("names").value(),
              (std::vector<std::string>{"x", "y"}));
    // The extra parentheses are needed: the preprocessor would otherwise split the macro argument
    // at the comma between the template arguments.
    EXPECT_EQ((call.required<std::map<std::string, std::string>>("env").value()),
              (std::map<std::string, std::string>{{"K", "V"}}));
    auto root = call.required<AccessRoot>("root");
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(root->path, "/r");
    EXPECT_TRUE(root->read_write);
    EXPECT_EQ(call.required<Json>("raw").value(), Json::parse(R"({"any":[1,null]})"));
}

// Keys match exactly, so "Path" and "path " do not count as path. A payload that is not an object,
// such as null, an array or 7, is reported as lacking the key, not as having the wrong type.
TEST_F(ArgsTest, MissingRequiredKeyNamesKeyAndCommandTwice) {
    const char* payloads[] = {"{}", R"({"Path":"/x","path ":"/y"})", "null", R"(["/x"])", R"("/x")",
                              "7"};
    for (const char* payload : payloads) {
        auto path = args("app_reveal_path", payload).required<std::string>("path");
        ASSERT_FALSE(path) << payload;
        EXPECT_EQ(path.error(), "invalid args `path` for command `app_reveal_path`: command "
                                "app_reveal_path missing required key path")
            << payload;
    }
}

// A key that is present with null is a type error for required, unlike an absent key, which gets
// the "missing required key" text.
TEST_F(ArgsTest, RequiredValueOfTheWrongTypeCarriesTheReaderDescription) {
    struct Row {
        const char* payload;
        const char* reason;
    };
    const Row rows[] = {
        {R"({"path":null})", "invalid type: null, expected a string"},
        {R"({"path":42})", "invalid type: integer `42`, expected a string"},
        {R"({"path":["a"]})", "invalid type: sequence, expected a string"},
        {R"({"path":{"p":1}})", "invalid type: map, expected a string"},
    };
    for (const auto& row : rows) {
        auto path = args("app_reveal_path", row.payload).required<std::string>("path");
        ASSERT_FALSE(path) << row.payload;
        EXPECT_EQ(path.error(),
                  std::string("invalid args `path` for command `app_reveal_path`: ") + row.reason);
    }
    // -1 is an integer but outside the range of u32, so the reason says "invalid value" instead of
    // "invalid type", and nothing wraps around to a large number.
    auto limit = args("tool_grep", R"({"maxResults":-1})").required<std::uint32_t>("maxResults");
    ASSERT_FALSE(limit);
    EXPECT_EQ(limit.error(), "invalid args `maxResults` for command `tool_grep`: invalid value: "
                             "integer `-1`, expected u32");
    // The key root is there, but the record inside lacks path. The error keeps the argument name
    // in its prefix and names the inner field in its reason.
    auto root =
        args("set_workspace", R"({"root":{"read_write":true}})").required<AccessRoot>("root");
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error(),
              "invalid args `root` for command `set_workspace`: missing field `path`");
}

// There are two layers: the call succeeds and the value inside is nullopt. Payloads that are not
// objects count as having no keys here as well.
TEST_F(ArgsTest, OptionalIsNoneWhenMissingOrNull) {
    for (const char* payload : {"{}", R"({"allowNewerMigrationVersion":null})", "null", "[true]"}) {
        auto allow = args("app_db_prepare", payload).optional<bool>("allowNewerMigrationVersion");
        ASSERT_TRUE(allow) << payload << ": " << allow.error();
        EXPECT_EQ(*allow, std::nullopt) << payload;
    }
    auto allow = args("app_db_prepare", R"({"allowNewerMigrationVersion":true})")
                     .optional<bool>("allowNewerMigrationVersion");
    ASSERT_TRUE(allow) << allow.error();
    EXPECT_EQ(*allow, true);
}

// Only absence and null mean "not given". A value of the wrong type is an error, so a caller's
// mistake is not silently taken as the default.
TEST_F(ArgsTest, OptionalPresentWithTheWrongTypeFails) {
    auto allow = args("app_db_prepare", R"({"allowNewerMigrationVersion":"yes"})")
                     .optional<bool>("allowNewerMigrationVersion");
    ASSERT_FALSE(allow);
    EXPECT_EQ(allow.error(), "invalid args `allowNewerMigrationVersion` for command "
                             "`app_db_prepare`: invalid type: string \"yes\", expected a boolean");
}

// The key bot_id with another value sits beside botId to show that the two spellings are not
// treated as one.
TEST_F(ArgsTest, ExtraKeysChangeNothing) {
    const Args plain = args("get_bot", R"({"botId":"b1"})");
    const Args noisy = args("get_bot", R"({"unused":[1,2],"botId":"b1","bot_id":"other"})");
    EXPECT_EQ(plain.required<std::string>("botId").value(),
              noisy.required<std::string>("botId").value());
}

// A raw body has no keys at all, and even optional fails on it instead of giving nullopt. This
// differs from a null or array payload, which optional accepts as empty.
TEST_F(ArgsTest, BytesPayloadFailsEveryJsonArgument) {
    const Args call = args("attachment_prepare_text_file_from_bytes", BytesPayload{"raw body"});
    const std::string expected =
        "invalid args `fileName` for command `attachment_prepare_text_file_from_bytes`: command "
        "attachment_prepare_text_file_from_bytes expected a value for key fileName but the IPC "
        "call used a bytes payload";
    auto required = call.required<std::string>("fileName");
    ASSERT_FALSE(required);
    EXPECT_EQ(required.error(), expected);
    auto optional = call.optional<std::string>("fileName");
    ASSERT_FALSE(optional);
    EXPECT_EQ(optional.error(), expected);
}

TEST_F(ArgsTest, StateReturnsTheRegisteredObject) {
    auto state = args("any", "{}").state<CounterState>("state");
    ASSERT_TRUE(state) << state.error();
    // Comparing addresses shows that the handler gets the registered object itself and not a copy,
    // so changes made through it are shared.
    EXPECT_EQ(state->get(), counter_.get());
}

TEST_F(ArgsTest, MissingStateNamesFieldAndCommand) {
    // The name "sessions" is only a label for the error text; the lookup goes by type.
    auto state = args("sqlite_open", "{}").state<UnregisteredState>("sessions");
    ASSERT_FALSE(state);
    EXPECT_TRUE(state.error().starts_with(
        "state not managed for field `sessions` on command `sqlite_open`. "))
        << state.error();
    // The fixed beginning must be followed by some further text, whose wording is left open by the
    // test.
    EXPECT_GT(
        state.error().size(),
        std::string("state not managed for field `sessions` on command `sqlite_open`. ").size());
}

// Both the identifier and the address of the registered counter must agree, so app() has to lead
// to the same application the Args was built with.
TEST_F(ArgsTest, ExposesTheApplicationAndCommand) {
    const Args call = args("get_home_dir", R"({"ignored":1})");
    EXPECT_EQ(call.command(), "get_home_dir");
    EXPECT_EQ(call.app().context().identifier, app_.handle().context().identifier);
    EXPECT_EQ(call.app().state<CounterState>().get(), counter_.get());
}

} // namespace
} // namespace tarn::commands

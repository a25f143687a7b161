/*
 * Checks how secrets travel between the commands, the system keychain and a server that is being
 * connected. Headers and environment variables are kept in separate entries with their own load,
 * save and delete commands, and the tests run both families through the same steps. The last two
 * tests save a secret first and then connect, to see the value reach the server while the listing
 * does not show it. Entries outlive a connection, so the tests remove what they stored.
 */
#include <gtest/gtest.h>

#include "fakes/fake_mcp_http_server.hpp"
#include "mcp/client/client_fixture.hpp"
#include "platform/keychain/keychain.hpp"
#include "support/secret_service.hpp"

namespace tarn::mcp::testing {
namespace {

using platform::keychain::Entry;

class McpSecrets : public McpClientTest {
protected:
    // Skipping in SetUp keeps the test body from running, so a machine without a Secret Service
    // reports a skip and not a failure.
    void SetUp() override {
        const auto& service = tarn::testing::PrivateSecretService::instance();
        if (!service.ready()) {
            GTEST_SKIP() << "no Secret Service: " << service.failure();
        }
    }

    // Reads the keychain directly, past the commands under test, so it shows the account name and
    // the text that were really stored. nullopt means there is no entry.
    static std::optional<std::string> stored(const std::string& account) {
        return Entry::open("com.vesktarn.mcp", account)->get_password().value();
    }
};

// What differs between the two kinds of secrets: the commands, the parameter that holds the map,
// the words used in error texts and the ending of the account name.
struct Family {
    const char* load;
    const char* save;
    const char* remove;
    const char* map_key;
    const char* label;
    const char* suffix;
};

// The suffix keeps the two entries of one server apart: for srv-1 they are "srv-1" and
// "srv-1:env".
const Family kFamilies[] = {
    {"mcp_load_server_secrets", "mcp_save_server_secrets", "mcp_delete_server_secrets", "headers",
     "headers", ""},
    {"mcp_load_server_env_secrets", "mcp_save_server_env_secrets", "mcp_delete_server_env_secrets",
     "env", "environment variables", ":env"},
};

TEST_F(McpSecrets, EachFamilySavesLoadsReplacesAndDeletesItsOwnEntryUnderTheTrimmedId) {
    for (const auto& family : kFamilies) {
        SCOPED_TRACE(family.load);
        const std::string account = std::string("srv-1") + family.suffix;
        // Loading before anything was saved gives an empty object, not an error.
        EXPECT_EQ(ok(family.load, {{"serverId", "srv-1"}}), Json::object());
        EXPECT_EQ(
            ok(family.save, {{"serverId", "  srv-1 "}, {family.map_key, {{"A", "1"}, {"B", "2"}}}}),
            Json(nullptr));
        EXPECT_EQ(stored(account), R"({"A":"1","B":"2"})");
        // A save replaces the whole map and does not merge: A and B are gone afterwards.
        ok(family.save, {{"serverId", "srv-1"}, {family.map_key, {{"C", "3"}}}});
        EXPECT_EQ(ok(family.load, {{"serverId", "srv-1"}}), (Json{{"C", "3"}}));

        // Saving an empty map deletes the entry instead of storing "{}", and doing so again
        // without an entry succeeds too.
        ok(family.save, {{"serverId", "srv-1"}, {family.map_key, Json::object()}});
        EXPECT_EQ(stored(account), std::nullopt);
        EXPECT_EQ(ok(family.save, {{"serverId", "srv-1"}, {family.map_key, Json::object()}}),
                  Json(nullptr));
        ok(family.save, {{"serverId", "srv-1"}, {family.map_key, {{"D", "4"}}}});
        EXPECT_EQ(ok(family.remove, {{"serverId", "srv-1"}}), Json(nullptr));
        // Deleting twice is no error, so a caller need not know whether an entry exists.
        EXPECT_EQ(ok(family.remove, {{"serverId", "srv-1"}}), Json(nullptr));
        EXPECT_EQ(ok(family.load, {{"serverId", "srv-1"}}), Json::object());
    }
}

TEST_F(McpSecrets, TheHeadersAndTheEnvironmentOfAServerAreIndependent) {
    ok("mcp_save_server_secrets", {{"serverId", "srv-2"}, {"headers", {{"H", "h"}}}});
    ok("mcp_save_server_env_secrets", {{"serverId", "srv-2"}, {"env", {{"E", "e"}}}});
    // Only the headers are deleted, and the environment entry under the same id must survive.
    ok("mcp_delete_server_secrets", {{"serverId", "srv-2"}});
    EXPECT_EQ(ok("mcp_load_server_env_secrets", {{"serverId", "srv-2"}}), (Json{{"E", "e"}}));
    ok("mcp_delete_server_env_secrets", {{"serverId", "srv-2"}});
}

TEST_F(McpSecrets, ABlankIdAndUnreadableStoredTextsAreRefused) {
    for (const auto& family : kFamilies) {
        SCOPED_TRACE(family.load);
        EXPECT_EQ(error(family.load, {{"serverId", "  "}}), "MCP server id is required");
        EXPECT_EQ(error(family.save, {{"serverId", ""}, {family.map_key, {{"A", "1"}}}}),
                  "MCP server id is required");
        EXPECT_EQ(error(family.remove, {{"serverId", " \t"}}), "MCP server id is required");

        const auto entry = Entry::open("com.vesktarn.mcp", std::string("srv-3") + family.suffix);
        // The texts are valid JSON of the wrong shape, an object with a number for a value, and no
        // JSON at all. They are written straight to the keychain to get past the save command.
        for (const auto* text : {R"(["a"])", R"({"A":1})", "not json"}) {
            ASSERT_TRUE(entry->set_password(text));
            EXPECT_TRUE(
                error(family.load, {{"serverId", "srv-3"}})
                    .starts_with(std::string("Failed to parse stored MCP ") + family.label + ": "))
                << text;
        }
        ASSERT_TRUE(entry->delete_password());
    }
}

TEST_F(McpSecrets, ConnectingFillsTheEnvironmentOfAStdioServerFromTheKeychain) {
    Json config = scripted_server("env", "stdio_peer.py", {"env"});
    // The config carries only the names of the variables. A name without a stored value stops the
    // connection, and the error lists it.
    config["env_keys"] = {"PEER_TOKEN"};
    EXPECT_EQ(error("mcp_connect", {{"config", config}}),
              "Missing secure env values for MCP server 'Server env': PEER_TOKEN");

    ok("mcp_save_server_env_secrets", {{"serverId", "env"}, {"env", {{"PEER_TOKEN", "kc-value"}}}});
    ok("mcp_connect", {{"config", config}});
    // The scripted peer is called with the variable's name as the tool and answers with the value
    // it found in its environment.
    const Json result =
        ok("mcp_call_tool",
           {{"serverId", "env"}, {"toolName", "PEER_TOKEN"}, {"arguments", Json::object()}});
    EXPECT_EQ(result.at("content").at(0).at("text"), "kc-value");
    // The value must not appear anywhere in the listing, whatever the field.
    EXPECT_EQ(ok("mcp_list_servers").dump().find("kc-value"), std::string::npos);
    ok("mcp_disconnect", {{"serverId", "env"}});
    ok("mcp_delete_server_env_secrets", {{"serverId", "env"}});
}

TEST_F(McpSecrets, ConnectingSendsTheHeadersOfAnHttpServerFromTheKeychain) {
    tarn::testing::FakeMcpHttpServer server;
    ok("mcp_save_server_secrets",
       {{"serverId", "web"}, {"headers", {{"Authorization", "Bearer kc-token"}}}});
    Json config = http_server("web", server.url());
    // The flag tells the client to fetch this server's headers from the keychain, as the config
    // itself holds no token.
    config["has_secure_headers"] = true;
    ok("mcp_connect", {{"config", config}});
    // The header has to be on every request of the connection, from initialize onwards.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("authorization"), "Bearer kc-token");
    }
    EXPECT_EQ(ok("mcp_list_servers").dump().find("kc-token"), std::string::npos);
    ok("mcp_disconnect", {{"serverId", "web"}});
    ok("mcp_delete_server_secrets", {{"serverId", "web"}});
}

} // namespace
} // namespace tarn::mcp::testing

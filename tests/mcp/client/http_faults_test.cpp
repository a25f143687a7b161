/*
 * Runs the client's commands against a fake HTTP MCP server and checks both ends: the results or
 * error texts a command gives back, and the requests the fake recorded, with their order, headers
 * and bodies. A test starts a fake, registers it through mcp_connect, then calls tools whose names
 * select a behaviour such as expiring the session, hanging or sending broken text. Connecting
 * sends initialize, notifications/initialized and tools/list, so a first tool call is the fourth
 * recorded request, and the indexes used below depend on that.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "fakes/fake_mcp_http_server.hpp"
#include "fakes/http_server.hpp"
#include "mcp/client/client_fixture.hpp"

namespace tarn::mcp::testing {
namespace {

using tarn::testing::FakeMcpHttpServer;

class HttpMcpServer : public McpClientTest {
protected:
    // Builds the parameters of mcp_call_tool. The server id is the one connect() registers, so a
    // call made before connect() finds no server.
    Json call(const std::string& tool, const Json& arguments = Json::object()) const {
        return Json{{"serverId", "web"}, {"toolName", tool}, {"arguments", arguments}};
    }

    // The headers given here replace the whole "headers" entry of the config. A refused connection
    // fails the test inside ok().
    void connect(const FakeMcpHttpServer& server, Json headers = Json::object()) {
        Json config = http_server("web", server.url());
        config["headers"] = std::move(headers);
        ok("mcp_connect", {{"config", config}});
    }
};

TEST_F(HttpMcpServer, TheSessionAndVersionTravelWithEveryLaterPost) {
    FakeMcpHttpServer server("2025-06-18");
    // The padded name and value must arrive trimmed, and the configured Accept must be the one
    // that is sent.
    connect(server, {{"Accept", "application/json"}, {" X-Client-Tag ", " blue "}});
    EXPECT_EQ(
        ok("mcp_call_tool", call("echo", {{"b", 1}, {"a", 2}})).at("content").at(0).at("text"),
        R"({"a":2,"b":1})");
    const auto requests = server.requests();
    ASSERT_EQ(server.methods(), (std::vector<std::string>{"initialize", "notifications/initialized",
                                                          "tools/list", "tools/call"}));
    // The server hands out the session and the version in its answer to initialize, so that first
    // request can carry neither.
    EXPECT_EQ(requests[0].header("mcp-session-id"), std::nullopt);
    EXPECT_EQ(requests[0].header("mcp-protocol-version"), std::nullopt);
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    EXPECT_EQ(requests[0].header("x-client-tag"), "blue");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].header("mcp-session-id"), "session-1");
        EXPECT_EQ(requests[i].header("mcp-protocol-version"), "2025-06-18");
    }
    // The requests are numbered in turn and the notification takes no id, so tools/list is 2 and
    // tools/call is 3.
    EXPECT_EQ(Json::parse(requests[2].body).at("id"), 2);
    EXPECT_EQ(Json::parse(requests[3].body).at("id"), 3);

    const Json row = ok("mcp_list_servers").at(0);
    EXPECT_EQ(row.at("compatibility_tier"), "stable");
    // Configured header values stay out of the listing: the map is empty and a flag tells that
    // there are some. Searching the whole dumped row also catches a value that slipped into
    // another field.
    EXPECT_EQ(row.at("headers"), Json::object());
    EXPECT_EQ(row.at("has_secure_headers"), true);
    EXPECT_EQ(row.dump().find("blue"), std::string::npos);

    // Disconnecting ends the session at the server too, with a DELETE that must name the session.
    // It is expected to be on record by the time the command returns.
    ok("mcp_disconnect", {{"serverId", "web"}});
    const auto closing = server.requests().back();
    EXPECT_EQ(closing.method, "DELETE");
    EXPECT_EQ(closing.header("mcp-session-id"), "session-1");
}

TEST_F(HttpMcpServer, NoVersionHeaderIsSentForTheUnversionedRevision) {
    FakeMcpHttpServer server("2025-03-26");
    connect(server);
    // This covers the requests after initialize as well, where a later revision such as 2025-06-18
    // would bring the header.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("mcp-protocol-version"), std::nullopt);
    }
    EXPECT_EQ(ok("mcp_list_servers").at(0).at("compatibility_tier"), "legacy");
}

TEST_F(HttpMcpServer, AnExpiredSessionIsSetUpAgainOnceAndTheCallRepeated) {
    FakeMcpHttpServer server;
    connect(server);
    const Json result = ok("mcp_call_tool", call("expire_once", {{"n", 1}}));
    EXPECT_EQ(result.at("content").at(0).at("text"), R"({"n":1})");
    const auto requests = server.requests();
    ASSERT_EQ(server.methods(),
              (std::vector<std::string>{"initialize", "notifications/initialized", "tools/list",
                                        "tools/call", "initialize", "notifications/initialized",
                                        "tools/call"}));
    // The new initialize must not carry the expired session id. What follows it uses the id from
    // the second answer.
    EXPECT_EQ(requests[4].header("mcp-session-id"), std::nullopt);
    EXPECT_EQ(requests[5].header("mcp-session-id"), "session-2");
    EXPECT_EQ(requests[6].header("mcp-session-id"), "session-2");
    // Ids go on counting across the new session. The first attempt had 3, the second initialize
    // takes 4, and the repeated call gets a fresh 5 instead of its old id.
    EXPECT_EQ(Json::parse(requests[4].body).at("id"), 4);
    EXPECT_EQ(Json::parse(requests[6].body).at("id"), 5);

    EXPECT_EQ(error("mcp_call_tool", call("expire_always")), "HTTP MCP session expired");
    // One re-initialisation and one repetition, no more.
    const auto methods = server.methods();
    // The seven requests checked above are skipped, so the comparison starts with the first
    // attempt of expire_always.
    EXPECT_EQ(std::vector<std::string>(methods.begin() + 7, methods.end()),
              (std::vector<std::string>{"tools/call", "initialize", "notifications/initialized",
                                        "tools/call"}));
}

TEST_F(HttpMcpServer, BrokenAnswersEndTheCallWithTheirText) {
    FakeMcpHttpServer server;
    connect(server);
    // An answer sent as an event stream gives the same result as a plain JSON body.
    EXPECT_EQ(ok("mcp_call_tool", call("streamed", {{"s", true}})).at("content").at(0).at("text"),
              R"({"s":true})");
    // The two prefixes tell a broken stream event from a broken JSON body. The parser's own words
    // after them are not compared.
    EXPECT_TRUE(error("mcp_call_tool", call("bad_frame"))
                    .starts_with("Failed to parse streamed JSON-RPC response: "));
    EXPECT_TRUE(error("mcp_call_tool", call("not_json"))
                    .starts_with("Failed to parse JSON-RPC response: "));
    EXPECT_EQ(error("mcp_call_tool", call("fail")),
              "HTTP MCP server '" + server.url() +
                  "' returned 500 Internal Server Error: Internal "
                  "Error");
    // 16 << 10 is 16384, so exactly that many characters of the server's text are kept before the
    // note about the cut.
    EXPECT_EQ(error("mcp_call_tool", call("fail_loudly")),
              "HTTP MCP server '" + server.url() + "' returned 500 Internal Server Error: " +
                  std::string(16 << 10, 'x') + "… (the server's text was cut at 16 KiB)");
    // The connection stays usable after each.
    EXPECT_EQ(ok("mcp_call_tool", call("echo")).at("is_error"), false);
}

TEST_F(HttpMcpServer, AServerThatNeverAnswersFailsAtTheRequestLimit) {
    FakeMcpHttpServer server;
    connect(server);
    const auto text = error("mcp_call_tool", call("hang"));
    // Only the part up to the address is fixed, so the reason that follows is not compared but
    // printed if the check fails.
    EXPECT_TRUE(text.starts_with("Failed to reach MCP server '" + server.url() + "': ")) << text;
    EXPECT_EQ(ok("mcp_call_tool", call("echo")).at("is_error"), false);
}

TEST_F(HttpMcpServer, AHungCallDelaysNeitherTheListingsNorADisconnect) {
    FakeMcpHttpServer server;
    connect(server);
    // A second server shows that a call hanging on one does not block calls to another.
    FakeMcpHttpServer other;
    Json config = http_server("other", other.url());
    ok("mcp_connect", {{"config", config}});
    // std::launch::async gives the call its own thread. A deferred task would not start before
    // get(), and the loop below would wait for a request that is never sent.
    auto hung =
        std::async(std::launch::async, [this] { return error("mcp_call_tool", call("hang")); });
    // The commands below prove something only while the call is under way, so wait until the
    // server has recorded it.
    while (server.methods().back() != "tools/call") {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Both servers are the same fake, so 18 is nine tools from each.
    EXPECT_EQ(ok("mcp_list_tools").size(), 18u);
    EXPECT_EQ(ok("mcp_list_servers").size(), 2u);
    EXPECT_EQ(ok("mcp_disconnect", {{"serverId", "web"}}), Json(nullptr));
    EXPECT_EQ(ok("mcp_call_tool",
                 {{"serverId", "other"}, {"toolName", "echo"}, {"arguments", Json::object()}})
                  .at("is_error"),
              false);
    // A wait of zero only asks for the state. The call must still be hanging here, which shows
    // that the commands above did not wait for it.
    EXPECT_EQ(hung.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // The session closes once the hung call has reached its limit.
    EXPECT_TRUE(hung.get().starts_with("Failed to reach MCP server '" + server.url() + "': "));
    // The DELETE may arrive a little after the hung call returns, so it is polled for. The
    // deadline only ends the loop, and the check after it decides.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.methods().back() != "DELETE" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.methods().back(), "DELETE");
    EXPECT_EQ(ok("mcp_list_servers").size(), 1u);
}

TEST_F(HttpMcpServer, AFailedSessionCloseStillDisconnects) {
    FakeMcpHttpServer server;
    server.set_delete_status(500);
    connect(server);
    // The server answers the DELETE with 500, yet the command succeeds and the server leaves the
    // list.
    EXPECT_EQ(ok("mcp_disconnect", {{"serverId", "web"}}), Json(nullptr));
    EXPECT_EQ(ok("mcp_list_servers"), Json::array());
}

TEST_F(HttpMcpServer, AnUnreachableOrRefusedServerRegistersNothing) {
    tarn::testing::RefusingPort refusing;
    const auto url = refusing.url("/mcp");
    EXPECT_TRUE(error("mcp_connect", {{"config", http_server("web", url)}})
                    .starts_with("Failed to reach MCP server '" + url + "': "));

    FakeMcpHttpServer legacy("2024-11-05");
    EXPECT_EQ(error("mcp_connect", {{"config", http_server("web", legacy.url())}}),
              "Unsupported MCP protocol version '2024-11-05' for Streamable HTTP. Supported "
              "versions: 2025-11-25, 2025-06-18, 2025-03-26. MCP 2024-11-05 requires the "
              "deprecated HTTP+SSE transport, which Vesk does not support.");
    // The version is refused only after initialize was answered, so a session is already open and
    // must be closed. Neither the notification nor tools/list may be sent.
    EXPECT_EQ(legacy.methods(), (std::vector<std::string>{"initialize", "DELETE"}));

    Json bad_header = http_server("web", legacy.url());
    // Trimming cannot mend a blank inside the name, so the connection is refused with the name
    // quoted as it was configured.
    bad_header["headers"] = {{"X Tag", "v"}};
    EXPECT_EQ(error("mcp_connect", {{"config", bad_header}}),
              "Invalid HTTP header name 'X Tag': invalid HTTP header name");
    EXPECT_EQ(ok("mcp_list_servers"), Json::array());
}

} // namespace
} // namespace tarn::mcp::testing

/*
 * Runs the MCP client against stdio peers that misbehave in one way each and checks the error
 * text, the server listing, the status events and the processes left behind. A peer's mode is its
 * first script argument and often doubles as the server id. The cases fall into two groups: faults
 * that end just the call and keep the server listed, and the death of the server, which removes it
 * and sends one event. Other tests cover size limits, records refused at connect, and replacing a
 * server under the same id.
 */
#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mcp/client/client_fixture.hpp"
#include "support/files.hpp"
#include "support/repeated_text.hpp"
#include "support/temp_dir.hpp"

namespace tarn::mcp::testing {
namespace {

namespace fs = std::filesystem;

class FaultyStdioServers : public McpClientTest {
protected:
    // The arguments of an mcp_call_tool for the tool HOME, which the tests use as a plain sign of
    // life: a working peer answers with its HOME variable.
    Json call_home(const std::string& id) const {
        return Json{{"serverId", id}, {"toolName", "HOME"}, {"arguments", Json::object()}};
    }

    // Polls every 10 ms for at most 10 seconds. It returns without a failure when the time is up,
    // so the checks that follow have to notice a child that is still there.
    static void wait_until_no_children() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!running_children().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

TEST_F(FaultyStdioServers, LogTextAndNotificationFloodsAreReadPast) {
    for (const auto* mode : {"banner", "flood"}) {
        SCOPED_TRACE(mode);
        const Json tools =
            ok("mcp_connect", {{"config", scripted_server(mode, "stdio_peer.py", {mode})}});
        // The whole list is compared, so nothing the peer wrote besides its answer may show up as
        // a tool.
        EXPECT_EQ(tools, Json::parse(R"([{"name":"HOME","description":"","input_schema":)"
                                     R"({"type":"object"}},{"name":"PEER_TOKEN","description":)"
                                     R"("d","input_schema":{"type":"object"}}])"));
        const Json result = ok("mcp_call_tool", call_home(mode));
        EXPECT_EQ(result.at("content").at(0).at("text"), std::getenv("HOME"));
        ok("mcp_disconnect", {{"serverId", mode}});
    }
    EXPECT_TRUE(running_children().empty());
}

TEST_F(FaultyStdioServers, BrokenAnswersEndTheCallWithTheirTextAndLeaveTheConnection) {
    // These texts lack the "stopped and was disconnected" ending that a dead server's error
    // carries, because here the connection is kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"garbage", "Failed to parse JSON-RPC response: missing field `jsonrpc`"},
        {"malformed", "Failed to parse JSON-RPC response: invalid type: string \"x\", expected "
                      "i64"},
        {"oversized", "Failed to read from MCP server: a message is larger than 64 MiB"},
    };
    for (const auto& [mode, text] : cases) {
        SCOPED_TRACE(mode);
        ok("mcp_connect", {{"config", scripted_server(mode, "stdio_peer.py", {mode})}});
        EXPECT_EQ(error("mcp_call_tool", call_home(mode)), text);
        // The server is still listed after the bad answer, which is why an explicit disconnect
        // follows.
        EXPECT_EQ(ok("mcp_list_servers").size(), 1u);
        ok("mcp_disconnect", {{"serverId", mode}});
    }
    EXPECT_TRUE(running_children().empty());
}

TEST_F(FaultyStdioServers, AServerThatDiesMidCallIsDisconnectedAndThePageTold) {
    ok("mcp_connect", {{"config", scripted_server("die", "stdio_peer.py", {"die"})}});
    // The call that meets the death reports it and removes the server. The event has the same
    // cause, but without the closing full stop and the advice.
    EXPECT_EQ(error("mcp_call_tool", call_home("die")),
              "MCP server closed connection. MCP server 'Server die' stopped and was "
              "disconnected; reconnect it to use its tools.");
    EXPECT_EQ(status_events(), (std::vector<Json>{{{"server_id", "die"},
                                                   {"name", "Server die"},
                                                   {"status", "disconnected"},
                                                   {"error", "MCP server closed connection"}}}));
    EXPECT_EQ(ok("mcp_list_servers"), Json::array());
    // The entry is gone by now, so a second call fails at the lookup and gets a different text.
    EXPECT_EQ(error("mcp_call_tool", call_home("die")), "MCP server 'die' not connected");
    EXPECT_TRUE(running_children().empty());
}

TEST_F(FaultyStdioServers, AKilledServerIsDisconnectedOnTheNextCallAndCanBeReconnected) {
    const Json config = scripted_server("crash", "stdio_peer.py", {"banner"});
    ok("mcp_connect", {{"config", config}});
    const auto children = running_children();
    // front() on an empty list would be undefined and could send the signal to an arbitrary
    // process, so the test must stop here when the count is wrong.
    ASSERT_EQ(children.size(), 1u);
    ::kill(children.front(), SIGKILL);
    // Once the process is gone, nobody holds the reading end of its input. The next write then
    // fails with a broken pipe, which makes the error text below predictable.
    wait_until_no_children();

    // The death is reported by the next call, whose failed write also triggers the event and the
    // removal.
    EXPECT_EQ(error("mcp_call_tool", call_home("crash")),
              "Failed to write to MCP server: Broken pipe. MCP server 'Server crash' stopped and "
              "was disconnected; reconnect it to use its tools.");
    EXPECT_EQ(status_events(),
              (std::vector<Json>{{{"server_id", "crash"},
                                  {"name", "Server crash"},
                                  {"status", "disconnected"},
                                  {"error", "Failed to write to MCP server: Broken pipe"}}}));
    EXPECT_EQ(ok("mcp_list_servers"), Json::array());
    // The tools go together with the server, so none of a dead server's tools remain on offer.
    EXPECT_EQ(ok("mcp_list_tools"), Json::array());
    EXPECT_EQ(error("mcp_call_tool", call_home("crash")), "MCP server 'crash' not connected");

    ok("mcp_connect", {{"config", config}});
    EXPECT_EQ(ok("mcp_call_tool", call_home("crash")).at("content").at(0).at("text"),
              std::getenv("HOME"));
    ok("mcp_disconnect", {{"serverId", "crash"}});
    // Still the one event from the crash: neither the reconnect nor the requested disconnect added
    // another.
    EXPECT_EQ(status_events().size(), 1u);
}

TEST_F(FaultyStdioServers, HungCallsDelayNeitherTheListingsNorAnotherServerNorADisconnect) {
    tarn::testing::TempDir scratch;
    // The peer is given this path, and the file's appearance is the sign that a call has reached
    // it.
    const auto received = scratch / "calls";
    ok("mcp_connect",
       {{"config", scripted_server("hung", "stdio_peer.py", {"hang", received.string()})}});
    ok("mcp_connect", {{"config", scripted_server("other", "stdio_peer.py", {"banner"})}});
    std::vector<std::future<std::string>> hung;
    for (int n = 0; n < 3; ++n) {
        // Each call needs its own thread at once. With a deferred launch it would not start before
        // get(), and nothing would be hanging.
        hung.push_back(std::async(std::launch::async,
                                  [this] { return error("mcp_call_tool", call_home("hung")); }));
    }
    // One reaches the server; the other two wait for it, as requests to one server take turns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(received) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(received));
    // A wait of zero seconds only asks for the state: `timeout` means the call has not returned
    // yet. The lambda is true only while all three are still waiting.
    const auto pending = [&hung] {
        return std::all_of(hung.begin(), hung.end(), [](const std::future<std::string>& call) {
            return call.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
        });
    };

    // Each of the two servers contributes two tools.
    EXPECT_EQ(ok("mcp_list_tools").size(), 4u);
    EXPECT_EQ(ok("mcp_list_servers").size(), 2u);
    EXPECT_EQ(ok("mcp_call_tool", call_home("other")).at("content").at(0).at("text"),
              std::getenv("HOME"));
    // Checked after the listings and the other server's call, so those were answered while all
    // three calls were still hanging.
    EXPECT_TRUE(pending());

    // Runs on its own thread, so that the other server can be called while the disconnect may
    // still be under way.
    auto disconnecting = std::async(std::launch::async, [this] {
        return ok("mcp_disconnect", {{"serverId", "hung"}});
    });
    EXPECT_EQ(ok("mcp_call_tool", call_home("other")).at("content").at(0).at("text"),
              std::getenv("HOME"));
    // The disconnect has to come back although calls are pending, and it is what releases them.
    // Were one to stay hung, its get() below would block the test.
    EXPECT_EQ(disconnecting.get(), Json(nullptr));
    // Which of the three calls reached the server is a matter of timing, so the endings are
    // compared without order. The one in flight sees the connection close, while the two still
    // waiting for their turn find the server gone.
    std::multiset<std::string> endings;
    for (auto& call : hung) {
        endings.insert(call.get());
    }
    EXPECT_EQ(endings, (std::multiset<std::string>{"MCP server 'hung' not connected",
                                                   "MCP server 'hung' not connected",
                                                   "MCP server closed connection"}));
    // A disconnect that was asked for sends no status event, even with calls cut off by it.
    EXPECT_TRUE(status_events().empty());
    EXPECT_EQ(ok("mcp_list_servers").size(), 1u);
    ok("mcp_disconnect", {{"serverId", "other"}});
    EXPECT_TRUE(running_children().empty());
}

TEST_F(FaultyStdioServers, AHugeErrorIsCutAndAHugeToolListRefused) {
    ok("mcp_connect", {{"config", scripted_server("loud", "stdio_peer.py", {"huge_error"})}});
    const std::string text = error("mcp_call_tool", call_home("loud"));
    // The limit of 16384 bytes includes the prefix "MCP error: " with its 11 bytes, which leaves
    // 16373 for the server's text. The note about the cut is added on top.
    EXPECT_EQ(text, "MCP error: " + std::string((16 << 10) - 11, 'e') +
                        "… (the server's text was cut at 16 KiB)");
    ok("mcp_disconnect", {{"serverId", "loud"}});

    // Too many tools are not trimmed to the limit: the whole connect is refused, and the server's
    // process must be gone afterwards.
    EXPECT_EQ(error("mcp_connect",
                    {{"config", scripted_server("many", "stdio_peer.py", {"many_tools"})}}),
              "MCP server 'Server many' lists 100000 tools; at most 1000 are accepted from one "
              "server");
    EXPECT_EQ(ok("mcp_list_servers"), Json::array());
    EXPECT_TRUE(running_children().empty());
}

TEST_F(FaultyStdioServers, UnfitToolsAreLeftOutAndLongDescriptionsCut) {
    using tarn::testing::repeated;
    const Json object_schema = {{"type", "object"}};
    // 102400 bytes of description alone exceed the 64 KiB allowed for a schema.
    const Json large_schema = {{"description", std::string(100 << 10, 's')}, {"type", "object"}};
    struct Case {
        std::string name;
        std::string description;
        Json schema;
        // The description as listed, none when the tool is left out.
        std::optional<std::string> kept;
    };
    // Names of 128 and 129 bytes sit on both sides of the length limit, and "café" shows that
    // visible letters outside ASCII are accepted. The other names hold control or invisible
    // characters, or nothing at all. The kept text of "notes" has 1 + 4094 * 2 bytes plus 3 for
    // the ellipsis, 8192 in all.
    const std::vector<Case> cases = {
        {"HOME", "Reads HOME.", object_schema, "Reads HOME."},
        // Two-byte characters after one byte: a cut at 8 KiB less the ellipsis falls inside one.
        {"notes", "x" + repeated("é", 1 << 19), object_schema, "x" + repeated("é", 4094) + "…"},
        {"café", "", object_schema, ""},
        {std::string(128, 'n'), "", object_schema, ""},
        {"ok\u202eelif_eteled", "", object_schema, std::nullopt},
        {"", "", object_schema, std::nullopt},
        {std::string(129, 'n'), "", object_schema, std::nullopt},
        {"tab\tname", "", object_schema, std::nullopt},
        {"del\x7f", "", object_schema, std::nullopt},
        {"next\u0085line", "", object_schema, std::nullopt},
        {"zero\u200bwidth", "", object_schema, std::nullopt},
        {"line\u2028break", "", object_schema, std::nullopt},
        {"isolate\u2066d", "", object_schema, std::nullopt},
        {"bom\ufeff", "", object_schema, std::nullopt},
        {"big_schema", "", large_schema, std::nullopt},
    };
    Json listed = Json::array();
    Json kept = Json::array();
    for (const auto& c : cases) {
        listed.push_back(
            {{"name", c.name}, {"description", c.description}, {"inputSchema", c.schema}});
        // The expected list keeps the order of the cases, so the comparison also covers order. The
        // peer's key `inputSchema` becomes `input_schema` in the answer.
        if (c.kept) {
            kept.push_back(
                {{"name", c.name}, {"description", *c.kept}, {"input_schema", c.schema}});
        }
    }
    tarn::testing::TempDir scratch;
    tarn::testing::write_file(scratch / "script.json", Json{{"tools", listed}}.dump());

    const Json tools =
        ok("mcp_connect",
           {{"config", scripted_server("odd", "stdio_peer.py",
                                       {"scripted", (scratch / "script.json").string()})}});
    const auto names = [](const Json& tools) {
        std::vector<std::string> listed;
        for (const auto& tool : tools) {
            listed.push_back(tool.at("name"));
        }
        return listed;
    };
    // Must hold before the loop: equal names mean equal lengths, so tools[i] exists for each index
    // of `kept`. A mismatch is also reported by name, without the long texts.
    ASSERT_EQ(names(tools), names(kept));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Compared whole, reported short: the texts run to a mebibyte.
        EXPECT_TRUE(tools[i] == kept[i])
            << kept[i].at("name") << ": "
            << tools[i].at("description").get_ref<const std::string&>().size()
            << " bytes of description";
    }
    // The count covers the tools that were kept, 4 of the 15 listed by the peer.
    EXPECT_EQ(ok("mcp_list_servers").at(0).at("tool_count"), kept.size());
    ok("mcp_disconnect", {{"serverId", "odd"}});
}

TEST_F(FaultyStdioServers, AServerThatNeverAnswersTimesOutAndIsKilledOnDisconnect) {
    // One falls silent; the other writes notifications without end, a line ready for every read.
    for (const auto* mode : {"silent", "babble"}) {
        SCOPED_TRACE(mode);
        ok("mcp_connect", {{"config", scripted_server(mode, "stdio_peer.py", {mode})}});
        // For the babbling peer the limit has to span the whole wait. If each line that arrived
        // restarted it, this call would never end.
        EXPECT_EQ(error("mcp_call_tool", call_home(mode)),
                  "Timed out waiting for MCP server response to 'tools/call'");
        // A timeout ends the call but not the server, whose process runs on until the disconnect.
        EXPECT_FALSE(running_children().empty());
        ok("mcp_disconnect", {{"serverId", mode}});
        // Checked at once, without waiting: the child must be gone by the time the disconnect
        // returns, even one that ignores its input.
        EXPECT_TRUE(running_children().empty());
    }
}

TEST_F(FaultyStdioServers, AnOlderVersionIsListedWithItsTierAndAnUnreadableToolListIsEmpty) {
    // Neither the old version nor the unreadable tool list fails the connect. The answer is just
    // an empty list.
    EXPECT_EQ(
        ok("mcp_connect", {{"config", scripted_server("legacy", "stdio_peer.py", {"legacy"})}}),
        Json::array());
    // The listing is where the older version shows, through its tier and a warning meant for the
    // user.
    const Json row = ok("mcp_list_servers").at(0);
    EXPECT_EQ(row.at("negotiated_protocol_version"), "2024-11-05");
    EXPECT_EQ(row.at("compatibility_tier"), "best_effort");
    EXPECT_EQ(row.at("compatibility_warning"), "Connected using an older MCP version. Basic "
                                               "tools may work, but some features could be "
                                               "limited.");
    EXPECT_EQ(row.at("tool_count"), 0);
    ok("mcp_disconnect", {{"serverId", "legacy"}});
}

TEST_F(FaultyStdioServers, RecordsThatCannotStartAreRefusedBeforeAnythingRuns) {
    Json blank = scripted_server("blank", "stdio_peer.py", {"banner"});
    // A command of nothing but spaces counts as missing, and so does the URL further down.
    blank["command"] = "   ";
    EXPECT_EQ(error("mcp_connect", {{"config", blank}}), "A stdio MCP server needs a command.");

    Json bad_env = scripted_server("env", "stdio_peer.py", {"env"});
    bad_env["env"] = {{"1X", "v"}};
    EXPECT_EQ(error("mcp_connect", {{"config", bad_env}}),
              "Invalid MCP env var name '1X'. Use letters, numbers, and underscores, starting "
              "with a letter or underscore.");

    Json missing = scripted_server("missing", "stdio_peer.py", {"env"});
    missing["command"] = "/nonexistent/server";
    // The system's reason for the failed start reaches the caller of mcp_connect directly,
    // together with the command that was tried.
    EXPECT_EQ(error("mcp_connect", {{"config", missing}}),
              "Failed to spawn MCP server '/nonexistent/server': No such file or directory");

    Json no_url = http_server("web", "   ");
    EXPECT_EQ(error("mcp_connect", {{"config", no_url}}), "An HTTP MCP server needs a URL.");

    // This record fails while the arguments are read, so its text names the argument and the
    // command before the reader's own message.
    EXPECT_EQ(error("mcp_connect", {{"config", {{"id", "x"}}}}),
              "invalid args `config` for command `mcp_connect`: missing field `name`");
    // After five refusals nothing is listed and no process is left.
    EXPECT_EQ(ok("mcp_list_servers"), Json::array());
    EXPECT_TRUE(running_children().empty());
}

TEST_F(FaultyStdioServers, InlineEnvironmentValuesReachTheChildAndStayOutOfTheListing) {
    Json config = scripted_server("env", "stdio_peer.py", {"env"});
    config["env"] = {{"PEER_TOKEN", "inline-secret"}};
    ok("mcp_connect", {{"config", config}});
    const Json result =
        ok("mcp_call_tool",
           {{"serverId", "env"}, {"toolName", "PEER_TOKEN"}, {"arguments", Json::object()}});
    // The peer's tool returns the variable from its own environment, which proves that the real
    // value, not a redacted one, was passed to the child.
    EXPECT_EQ(result.at("content").at(0).at("text"), "inline-secret");
    // The row shows the record in its redacted form: the name moves to `env_keys`, and the flag is
    // true although the record never set it.
    const Json row = ok("mcp_list_servers").at(0);
    EXPECT_EQ(row.at("env"), Json::object());
    EXPECT_EQ(row.at("env_keys"), Json::array({"PEER_TOKEN"}));
    EXPECT_EQ(row.at("has_secure_env"), true);
    // Searching the whole row catches the value in any other field.
    EXPECT_EQ(row.dump().find("inline-secret"), std::string::npos);
    ok("mcp_disconnect", {{"serverId", "env"}});
}

TEST_F(FaultyStdioServers, ConnectingTheSameIdAgainReplacesAndEndsTheOldServer) {
    ok("mcp_connect", {{"config", scripted_server("same", "stdio_peer.py", {"banner"})}});
    const auto first = running_children();
    ASSERT_EQ(first.size(), 1u);
    ok("mcp_connect", {{"config", scripted_server("same", "stdio_peer.py", {"flood"})}});
    const auto second = running_children();
    // One child means that the old server had ended before the second connect returned, and the
    // different pid below shows that the new one took its place.
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);
    EXPECT_EQ(ok("mcp_list_servers").size(), 1u);

    Json failing = scripted_server("same", "stdio_peer.py", {"banner"});
    failing["command"] = "/nonexistent/server";
    // The returned text does not matter here: the helper itself fails the test if this connect
    // succeeds.
    error("mcp_connect", {{"config", failing}});
    // A replacement that cannot start must not cost the user the working server. The same pid is
    // still running, and the call below shows that it still answers.
    EXPECT_EQ(running_children(), second);
    ok("mcp_call_tool", call_home("same"));
    ok("mcp_disconnect", {{"serverId", "same"}});
}

} // namespace
} // namespace tarn::mcp::testing

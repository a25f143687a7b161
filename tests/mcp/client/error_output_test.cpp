/*
 * Checks what a user learns from a stdio server's standard error when that server fails. The peers
 * are started through mcp_connect in a mode that makes them die while connecting, die during a
 * call or write a lot. The tests then compare the command's error text with the status event,
 * which carry the same output in different wording. They also look at the length limit, the hiding
 * of secret values and whether a talkative server still answers.
 */
#include <gtest/gtest.h>

#include <set>

#include "mcp/client/client_fixture.hpp"
#include "mcp/client/error_output.hpp"

namespace tarn::mcp::testing {
namespace {

// Ends with the line break, so the position found plus this size is the first byte of the output
// itself.
constexpr std::string_view kLastOutput = "Its last error output:\n";

class StdioServerErrorOutput : public McpClientTest {};

TEST_F(StdioServerErrorOutput, AServerWhoseScriptIsMissingIsNamedWithWhatItSaid) {
    Json missing = scripted_server("missing", "stdio_peer.py");
    // Replaces the whole argument list, including the script path the helper put first, so python3
    // starts but finds nothing to run.
    missing["args"] = {"/nonexistent/server.py"};
    const std::string named = " MCP server 'Server missing' stopped while connecting. Its last "
                              "error output:\n";
    // The child may be gone before the handshake is written or only before it is answered.
    const std::set<std::string> causes{"MCP server closed connection.",
                                       "Failed to write to MCP server: Broken pipe."};
    const std::string text = error("mcp_connect", {{"config", missing}});
    // Whatever precedes this fixed part is the cause, which depends on timing and is therefore
    // checked against a set.
    const auto at = text.find(named);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_TRUE(causes.contains(text.substr(0, at))) << text;
    // The interpreter names itself as it was found on the PATH.
    EXPECT_TRUE(text.ends_with("python3: can't open file '/nonexistent/server.py': [Errno 2] No "
                               "such file or directory"))
        << text;
    // A failed connect leaves neither a listed server nor a process.
    EXPECT_EQ(ok("mcp_list_servers"), Json::array());
    EXPECT_TRUE(running_children().empty());
}

TEST_F(StdioServerErrorOutput, OnlyTheLastLinesOfALongOutputAreShown) {
    const std::string text = error(
        "mcp_connect", {{"config", scripted_server("words", "stdio_peer.py", {"last_words"})}});
    const auto start = text.find(kLastOutput);
    ASSERT_NE(start, std::string::npos) << text;
    EXPECT_EQ(text.substr(0, start), "MCP server closed connection. MCP server 'Server words' "
                                     "stopped while connecting. ");
    const std::string output = text.substr(start + kLastOutput.size());
    // The upper bound is the limit itself. The lower bound fails a cut that throws away far more
    // than it has to.
    EXPECT_LE(output.size(), client::kErrorOutputTailBytes);
    EXPECT_GT(output.size(), client::kErrorOutputTailBytes / 2);
    // The shown tail begins at the start of a line, not in the middle of one, and still reaches
    // the very last line.
    EXPECT_TRUE(output.starts_with("noise line ")) << output.substr(0, 80);
    EXPECT_TRUE(output.ends_with("\nfatal: the server's settings file is missing")) << output;
}

TEST_F(StdioServerErrorOutput, AServerThatDiesMidCallLeavesItsReasonInTheCallAndTheEvent) {
    // This connect must succeed: the peer dies only when the tool is called, which leads to other
    // wording than a death while connecting.
    ok("mcp_connect", {{"config", scripted_server("loud", "stdio_peer.py", {"die_loud"})}});
    EXPECT_EQ(error("mcp_call_tool",
                    {{"serverId", "loud"}, {"toolName", "HOME"}, {"arguments", Json::object()}}),
              "MCP server closed connection. MCP server 'Server loud' stopped and was "
              "disconnected; reconnect it to use its tools. Its last error output:\n"
              "boom: lost the database");
    // One event is sent, without the advice to reconnect that the call's own error contains.
    EXPECT_EQ(status_events(),
              (std::vector<Json>{{{"server_id", "loud"},
                                  {"name", "Server loud"},
                                  {"status", "disconnected"},
                                  {"error", "MCP server closed connection. Its last error "
                                            "output:\nboom: lost the database"}}}));
    EXPECT_TRUE(running_children().empty());
}

TEST_F(StdioServerErrorOutput, TheServersSecretValuesAreHiddenInWhatItSaid) {
    Json config = scripted_server("leaky", "stdio_peer.py", {"die_loud"});
    // The peer gets a token this time, and its last words gain a line that quotes it. The value
    // must be replaced while the words around it stay readable.
    config["env"] = {{"PEER_TOKEN", "inline-secret"}};
    ok("mcp_connect", {{"config", config}});
    const std::string text =
        error("mcp_call_tool",
              {{"serverId", "leaky"}, {"toolName", "HOME"}, {"arguments", Json::object()}});
    EXPECT_TRUE(text.ends_with("Its last error output:\nboom: lost the database\ntoken "
                               "[REDACTED] refused"))
        << text;
    // at(0) throws when no event was sent, so a missing event cannot pass as one without the
    // secret.
    EXPECT_EQ(status_events().at(0).dump().find("inline-secret"), std::string::npos);
}

TEST_F(StdioServerErrorOutput, AServerThatWritesMuchOnStandardErrorKeepsAnswering) {
    ok("mcp_connect", {{"config", scripted_server("chatty", "stdio_peer.py", {"chatty"})}});
    // A pipe holds a limited amount. If nobody read the peer's standard error, its writes would
    // block sooner or later and a call would go unanswered, hence several calls in a row.
    for (int call = 0; call < 3; ++call) {
        const Json result =
            ok("mcp_call_tool",
               {{"serverId", "chatty"}, {"toolName", "HOME"}, {"arguments", Json::object()}});
        // The tool answers with the HOME of the peer's environment, which is expected to equal
        // that of the test process.
        EXPECT_EQ(result.at("content").at(0).at("text"), std::getenv("HOME"));
    }
    ok("mcp_disconnect", {{"serverId", "chatty"}});
    EXPECT_TRUE(running_children().empty());
}

} // namespace
} // namespace tarn::mcp::testing

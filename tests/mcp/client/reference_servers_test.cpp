/*
 * Checks the client against the real reference servers, run with node over stdio or Streamable
 * HTTP, so that its reading of the protocol is not tested against fakes alone. The tests for
 * server-everything connect in their own way and then share exercise_everything, which expects the
 * same answers over both transports. Around that, each test checks what its transport leaves
 * behind: the stdio tests compare the child processes before and after, and the HTTP test reads
 * the server's output for the end of the session. The servers must be installed beforehand.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mcp/client/client_fixture.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tarn::mcp::testing {
namespace {

using tarn::testing::ChildProcess;

// Takes the flat list that mcp_connect returns, not the pairs of server id and tool from
// mcp_list_tools.
std::vector<std::string> tool_names(const Json& tools) {
    std::vector<std::string> names;
    for (const auto& tool : tools) {
        names.push_back(tool.at("name").get<std::string>());
    }
    return names;
}

std::string first_text(const Json& result) {
    return result.at("content").at(0).at("text").get<std::string>();
}

// Finds a port by binding to port 0, which the zeroed address holds, so that the system picks an
// unused one. The socket is closed again because the server has to bind the port itself.
int free_port() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // getsockname reads the buffer size from length and writes the used size back, so it must be
    // set before the call.
    socklen_t length = sizeof(address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    // The port is stored in network byte order and has to be turned round before it is put in an
    // address.
    return ntohs(address.sin_port);
}

class ReferenceServers : public McpClientTest {
protected:
    void SetUp() override {
        // Missing servers fail the test instead of skipping it, and the message tells how to
        // install them.
        ASSERT_TRUE(std::filesystem::exists(reference_server("server-everything")))
            << "run scripts/install-deps to install the reference servers";
    }

    // Connects, lists and calls the tools every server-everything offers, over any transport.
    void exercise_everything(const std::string& id) {
        // Each entry is a pair of the server id and the tool. The id must belong to the only
        // connected server, because every pair is compared with it and the list of servers must
        // hold one row.
        const Json listed = ok("mcp_list_tools");
        std::vector<std::string> listed_names;
        for (const auto& pair : listed) {
            ASSERT_EQ(pair.size(), 2u);
            EXPECT_EQ(pair.at(0), id);
            // The servers write inputSchema, while the commands hand out snake case keys only.
            EXPECT_TRUE(pair.at(1).contains("input_schema"));
            EXPECT_FALSE(pair.at(1).contains("inputSchema"));
            listed_names.push_back(pair.at(1).at("name").get<std::string>());
        }
        for (const auto* name : {"echo", "get-sum", "trigger-long-running-operation"}) {
            EXPECT_NE(std::find(listed_names.begin(), listed_names.end(), name), listed_names.end())
                << name;
        }

        const Json echoed =
            ok("mcp_call_tool",
               {{"serverId", id}, {"toolName", "echo"}, {"arguments", {{"message", "hi"}}}});
        // The whole result is compared, so structured_content has to be present as null when the
        // tool sends none.
        EXPECT_EQ(echoed, (Json{{"content", {{{"text", "Echo: hi"}, {"type", "text"}}}},
                                {"is_error", false},
                                {"structured_content", nullptr}}));

        const Json structured = ok("mcp_call_tool", {{"serverId", id},
                                                     {"toolName", "get-structured-content"},
                                                     {"arguments", {{"location", "New York"}}}});
        EXPECT_EQ(structured.at("structured_content"),
                  (Json{{"conditions", "Cloudy"}, {"humidity", 82}, {"temperature", 33}}));

        // Arguments the server refuses come back as a result with is_error set, so the command
        // itself succeeds and ok() is right here. The text "x" stands where a number belongs, and
        // b is absent.
        const Json refused =
            ok("mcp_call_tool",
               {{"serverId", id}, {"toolName", "get-sum"}, {"arguments", {{"a", "x"}}}});
        EXPECT_EQ(refused.at("is_error"), true);
        EXPECT_NE(first_text(refused).find("Invalid arguments for tool get-sum"),
                  std::string::npos);

        // An unknown tool is reported in the same way, as text in a result and not as a failed
        // command.
        const Json unknown =
            ok("mcp_call_tool",
               {{"serverId", id}, {"toolName", "no-such-tool"}, {"arguments", Json::object()}});
        EXPECT_EQ(first_text(unknown), "MCP error -32602: Tool no-such-tool not found");

        const Json long_running =
            ok("mcp_call_tool", {{"serverId", id},
                                 {"toolName", "trigger-long-running-operation"},
                                 {"arguments", {{"duration", 1}, {"steps", 4}}}});
        EXPECT_EQ(first_text(long_running),
                  "Long running operation completed. Duration: 1 seconds, Steps: 4.");

        const Json servers = ok("mcp_list_servers");
        ASSERT_EQ(servers.size(), 1u);
        EXPECT_EQ(servers.at(0).at("id"), id);
        EXPECT_EQ(servers.at(0).at("negotiated_protocol_version"), "2025-11-25");
        EXPECT_EQ(servers.at(0).at("compatibility_tier"), "latest");
        // The warning key is left out altogether for the latest version, not set to null.
        EXPECT_FALSE(servers.at(0).contains("compatibility_warning"));
        EXPECT_EQ(servers.at(0).at("tool_count"), listed.size());
    }
};

TEST_F(ReferenceServers, EverythingOverStdioListsAndCallsToolsAndIsGoneAfterDisconnect) {
    // The children present now are the baseline, so processes that were already running do not
    // disturb the comparison at the end.
    const auto before = running_children();
    const Json tools =
        ok("mcp_connect",
           {{"config", node_server("everything",
                                   {reference_server("server-everything").string(), "stdio"})}});
    EXPECT_GE(tools.size(), 10u);
    // Each tool is written with a name, a description and an input_schema.
    EXPECT_EQ(tools.at(0).size(), 3u);
    EXPECT_GT(running_children().size(), before.size());

    exercise_everything("everything");
    // A flood of log notifications on the server's output is read past.
    ok("mcp_call_tool", {{"serverId", "everything"},
                         {"toolName", "toggle-simulated-logging"},
                         {"arguments", Json::object()}});
    // Several calls in a row make it likely that log messages arrive between a request and its
    // answer. Each call must still find its own.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(first_text(ok("mcp_call_tool", {{"serverId", "everything"},
                                                  {"toolName", "echo"},
                                                  {"arguments", {{"message", "again"}}}})),
                  "Echo: again");
    }

    EXPECT_EQ(ok("mcp_disconnect", {{"serverId", "everything"}}), Json(nullptr));
    // The server process has to be gone when mcp_disconnect returns, since nothing waits here.
    EXPECT_EQ(running_children(), before);
    EXPECT_EQ(ok("mcp_list_servers"), Json::array());
    EXPECT_EQ(ok("mcp_list_tools"), Json::array());
    EXPECT_EQ(
        error("mcp_call_tool",
              {{"serverId", "everything"}, {"toolName", "echo"}, {"arguments", Json::object()}}),
        "MCP server 'everything' not connected");
    // Disconnecting an id that is no longer connected succeeds as well.
    EXPECT_EQ(ok("mcp_disconnect", {{"serverId", "everything"}}), Json(nullptr));
}

TEST_F(ReferenceServers, EverythingOverStreamableHttpKeepsItsSessionAndClosesIt) {
    const int port = free_port();
    // The port is added to a copy of the current environment, so the child still has the PATH it
    // needs to find node.
    auto environment = tarn::testing::current_environment();
    environment["PORT"] = std::to_string(port);
    // The argument after the script becomes $0, so the path needs no quoting of its own. With
    // exec, node replaces the shell and is itself the child process, and 2>&1 puts its error
    // output into the captured stream that is searched below.
    auto server = ChildProcess::spawn({
        .argv = {"sh", "-c", "exec node \"$0\" streamableHttp 2>&1",
                 reference_server("server-everything").string()},
        .environment = environment,
        .log_file = std::nullopt,
        .captured_output = STDOUT_FILENO,
    });
    ASSERT_TRUE(server) << server.error();
    // Connecting before the server listens would be refused, so its output is read up to the line
    // that announces the port.
    while (true) {
        auto line = server->read_line(std::chrono::seconds(30));
        ASSERT_TRUE(line) << line.error();
        if (line->find("listening on port") != std::string::npos) {
            break;
        }
    }
    // The blanks around the address must be trimmed by the client, or the connection fails.
    const auto url = fmt::format(" http://127.0.0.1:{}/mcp ", port);
    const Json tools = ok("mcp_connect", {{"config", http_server("web", url)}});
    EXPECT_GE(tools.size(), 10u);

    exercise_everything("web");

    EXPECT_EQ(ok("mcp_disconnect", {{"serverId", "web"}}), Json(nullptr));
    bool closed = false;
    // Other output may come before the line about the termination, so up to 20 lines are read. A
    // read that brings no line ends the test.
    for (int i = 0; i < 20 && !closed; ++i) {
        auto line = server->read_line(std::chrono::seconds(5));
        ASSERT_TRUE(line) << line.error();
        closed = line->find("Received session termination request") != std::string::npos;
    }
    EXPECT_TRUE(closed);
}

TEST_F(ReferenceServers, FilesystemOverStdioReadsALargeFile) {
    tarn::testing::TempDir folder;
    // 6 << 20 is 6291456 bytes, which arrive as one text in a single answer and must not be cut.
    const std::string large(6 << 20, 'q');
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the server reads it.
    std::ofstream(folder.path() / "large.txt") << large;
    // Symbolic links are resolved once, so the root given to the server and the path asked for
    // below agree.
    const auto root = std::filesystem::canonical(folder.path()).string();
    const auto before = running_children();
    const Json tools = ok(
        "mcp_connect",
        {{"config", node_server("files", {reference_server("server-filesystem").string(), root})}});
    const auto names = tool_names(tools);
    ASSERT_NE(std::find(names.begin(), names.end(), "read_text_file"), names.end());

    const Json read = ok("mcp_call_tool", {{"serverId", "files"},
                                           {"toolName", "read_text_file"},
                                           {"arguments", {{"path", root + "/large.txt"}}}});
    EXPECT_EQ(read.at("is_error"), false);
    EXPECT_EQ(first_text(read), large);

    // A path outside the root is refused by the server, which again is a result with is_error and
    // not a failed command.
    const Json outside = ok("mcp_call_tool", {{"serverId", "files"},
                                              {"toolName", "read_text_file"},
                                              {"arguments", {{"path", "/etc/hostname"}}}});
    EXPECT_EQ(outside.at("is_error"), true);

    ok("mcp_disconnect", {{"serverId", "files"}});
    EXPECT_EQ(running_children(), before);
}

} // namespace
} // namespace tarn::mcp::testing

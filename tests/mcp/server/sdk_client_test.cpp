#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "mcp/mcp_fixture.hpp"
#include "support/process.hpp"

namespace tarn::mcp::server {
namespace {

const std::filesystem::path kClientDir =
    std::filesystem::path(TARN_SOURCE_DIR) / "tests" / "mcp" / "sdk_client";

class SdkClient : public mcp::testing::McpServerTest {};

// The official TypeScript SDK, installed by scripts/install-deps, as a real peer.
TEST_F(SdkClient, InitializesListsAndCallsToolsAndIsRefusedWithoutTheTokenOrFromAForeignOrigin) {
    ASSERT_TRUE(std::filesystem::exists(kClientDir / "node_modules" / "@modelcontextprotocol"))
        << "run scripts/install-deps to install the SDK client";
    approvals().upsert(approval("waiting", 3));
    auto client = tarn::testing::ChildProcess::spawn({
        .argv = {"node", (kClientDir / "client.mjs").string(),
                 fmt::format("http://127.0.0.1:{}/mcp", port()), bearer()},
        .environment = tarn::testing::current_environment(),
        .log_file = std::nullopt,
        .captured_output = STDOUT_FILENO,
    });
    ASSERT_TRUE(client) << client.error();
    const auto line = client->read_line(std::chrono::seconds(60));
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(client->wait_for_exit(std::chrono::seconds(10)), 0);
    const Json report = Json::parse(*line);

    EXPECT_EQ(report.at("serverVersion"), (Json{{"name", "Vesk Tarn"}, {"version", "0.12.0"}}));
    ASSERT_EQ(report.at("tools").size(), 29u);
    EXPECT_EQ(report.at("tools").at(15), "list_pending_approvals");
    EXPECT_EQ(report.at("conversations"),
              (Json{{"content", {{{"type", "text"}, {"text", "[]"}}}}}));
    EXPECT_EQ(report.at("unknown").at("isError"), true);
    EXPECT_EQ(report.at("unknown").at("content").at(0).at("text"), "Unknown tool: no_such_tool");
    const Json listed =
        Json::parse(report.at("approvals").at("content").at(0).at("text").get<std::string>());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.at(0).at("id"), "waiting");
    const Json& wrong_token = report.at("wrongToken");
    EXPECT_EQ(wrong_token.at("status"), 401);
    EXPECT_NE(wrong_token.at("message").get<std::string>().find(
                  "Unauthorized. Include the local MCP bearer token in the Authorization header."),
              std::string::npos);
    const Json& foreign = report.at("foreignOrigin");
    EXPECT_EQ(foreign.at("status"), 403);
    EXPECT_NE(
        foreign.at("message").get<std::string>().find("Forbidden origin for local MCP server."),
        std::string::npos);
}

} // namespace
} // namespace tarn::mcp::server

#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/server/local_server_state.hpp"
#include "mcp/server/pending_approvals.hpp"
#include "mcp/tools/context.hpp"
#include "platform/json/json.hpp"
#include "support/command_harness.hpp"

namespace tarn::mcp::testing {

struct HttpAnswer {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    Json json() const { return Json::parse(body); }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request on a fresh connection to 127.0.0.1:port.
HttpAnswer http_request(int port, std::string_view method, std::string_view target,
                        const Headers& headers, std::string_view body);

// An application handle with a prepared application database and every state the tools reach,
// registered as the set-up does: the pending approvals, the database gates (open), the sender
// policy, the agents, a container runtime that probes only `engines`, the mount policy, Zorazir
// Ovadi and the channel bridge. Every event of the tools, the agents and the bridge is recorded.
class McpToolTest : public ::testing::Test {
protected:
    explicit McpToolTest(std::vector<std::string> engines = {"/nonexistent/tarn-test-engine"});
    // Stops the runtime first: its tasks use what the test holds.
    ~McpToolTest() override;

    const tools::ToolContext& context() const { return *context_; }
    server::McpPendingApprovalsState& approvals() { return *context_->approvals; }
    const tarn::testing::CommandHarness& harness() const { return harness_; }

    // Runs a tool through the dispatcher and waits for its result.
    Json call_tool(const std::string& name, const Json& arguments = Json::object());
    // The text of a tool result; fails the test when the result's shape is wrong.
    static std::string result_text(const Json& result);
    static bool is_error(const Json& result);

    void exec(std::string_view sql);
    // The rows of a query, as tarn::testing::rows gives them.
    Json query(std::string_view sql);
    // Each {"event", "payload"}, in order.
    std::vector<Json> events() const;
    // The payloads of one event, in order.
    std::vector<Json> payloads(std::string_view event) const;
    // Starts delivering the outbox's rows through the bridge.
    void start_outbox_processor();

    static server::McpPendingApprovalRecord approval(std::string id, std::int64_t created_at);

private:
    tarn::testing::CommandHarness harness_;
    std::filesystem::path database_;
    mutable std::mutex events_mutex_;
    std::vector<Json> events_;
    std::optional<tools::ToolContext> context_;
};

// The same with the server listening on an ephemeral loopback port.
class McpServerTest : public McpToolTest {
protected:
    explicit McpServerTest(std::vector<std::string> engines = {"/nonexistent/tarn-test-engine"});

    int port() const { return port_; }
    std::string bearer() const { return "Bearer " + state_->token(); }
    const server::LocalMcpServerState& state() const { return *state_; }

    // A JSON POST to /mcp with the token, plus `extra` headers.
    HttpAnswer post(const Json& body, const Headers& extra = {});
    // A JSON-RPC request with the token; answers the whole HTTP answer.
    HttpAnswer rpc(std::string_view method, const Json& params = Json::object(),
                   const Headers& extra = {});

private:
    std::shared_ptr<server::LocalMcpServerState> state_;
    int port_ = 0;
};

} // namespace tarn::mcp::testing

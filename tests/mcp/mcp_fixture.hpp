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

// An application handle with a prepared application database, the pending approvals, the
// database gates and the tool context, its events recorded.
class McpToolTest : public ::testing::Test {
protected:
    McpToolTest();
    // Stops the runtime first: its tasks use what the test holds.
    ~McpToolTest() override;

    const tools::ToolContext& context() const { return *context_; }
    server::McpPendingApprovalsState& approvals() { return *approvals_; }
    const tarn::testing::CommandHarness& harness() const { return harness_; }

    // Runs a tool through the dispatcher and waits for its result.
    Json call_tool(const std::string& name, const Json& arguments = Json::object());
    // The text of a tool result; fails the test when the result's shape is wrong.
    static std::string result_text(const Json& result);
    static bool is_error(const Json& result);

    void exec(std::string_view sql);
    std::vector<Json> events() const;

    static server::McpPendingApprovalRecord approval(std::string id, std::int64_t created_at);

private:
    tarn::testing::CommandHarness harness_;
    std::filesystem::path database_;
    std::shared_ptr<server::McpPendingApprovalsState> approvals_;
    std::shared_ptr<database::write_gate::SyncRuntimeState> gates_;
    std::shared_ptr<policies::senders::SenderPolicyState> sender_policy_;
    mutable std::mutex events_mutex_;
    std::vector<Json> events_;
    std::optional<tools::ToolContext> context_;
};

// The same with the server listening on an ephemeral loopback port.
class McpServerTest : public McpToolTest {
protected:
    McpServerTest();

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

#include "mcp/tools/context.hpp"

namespace tarn::mcp::tools {

Result<ToolContext> tool_context(const platform::shell::AppHandle& app) {
    auto approvals = app.state<server::McpPendingApprovalsState>();
    auto gates = app.state<database::write_gate::SyncRuntimeState>();
    auto sender_policy = app.state<policies::senders::SenderPolicyState>();
    if (!approvals || !gates || !sender_policy) {
        return fail("The local MCP server needs the pending approvals, the database gates and the "
                    "sender policy");
    }
    return ToolContext{
        .paths = app.paths(),
        .runtime = app.runtime(),
        .emit = [app](std::string_view event, const Json& payload) { app.emit(event, payload); },
        .approvals = std::move(approvals),
        .sync_runtime = std::move(gates),
        .sender_policy = std::move(sender_policy),
    };
}

} // namespace tarn::mcp::tools

/*
 * Gathers what the tool bodies need from the application handle into one ToolContext, and fails as
 * a whole if a registered state is missing. Tool code can therefore dereference these pointers
 * without testing them again.
 */
#include "mcp/tools/context.hpp"

namespace tarn::mcp::tools {

Result<ToolContext> tool_context(const platform::shell::AppHandle& app) {
    // The emit callback captures its own copy of the handle, so it does not depend on the
    // parameter. The readers member is left to its default initializer, which creates it, and so
    // needs no check below.
    ToolContext context{
        .paths = app.paths(),
        .runtime = app.runtime(),
        .emit = [app](std::string_view event, const Json& payload) { app.emit(event, payload); },
        .approvals = app.state<server::McpPendingApprovalsState>(),
        .sync_runtime = app.state<database::write_gate::SyncRuntimeState>(),
        .sender_policy = app.state<policies::senders::SenderPolicyState>(),
        .bots = app.state<bots::BotManager>(),
        .containers = app.state<containers::runtime::ContainerRuntime>(),
        .mount_policy = app.state<policies::mount::MountPolicyState>(),
        .network_guard = app.state<policies::network::NetworkGuardState>(),
        .channels = app.state<channels::bridge::ChannelBridge>(),
    };
    if (!context.approvals || !context.sync_runtime || !context.sender_policy || !context.bots ||
        !context.containers || !context.mount_policy || !context.network_guard ||
        !context.channels) {
        return fail("The local MCP server needs the pending approvals, the database gates, the "
                    "sender policy, the agents, the container runtime, the mount policy, the "
                    "network guard and the channel bridge");
    }
    return context;
}

} // namespace tarn::mcp::tools

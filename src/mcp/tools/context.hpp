#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "bots/managed.hpp"
#include "bots/state.hpp"
#include "channels/bridge/bridge.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "mcp/server/pending_approvals.hpp"
#include "mcp/tools/read_connections.hpp"
#include "models/providers/provider_management.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/paths.hpp"
#include "policies/mount/state.hpp"
#include "policies/network/state.hpp"
#include "policies/senders/state.hpp"

namespace tarn::mcp::tools {

// What the tool bodies reach of the application. The referenced objects outlive it.
struct ToolContext {
    const platform::shell::AppPaths& paths;
    platform::runtime::Runtime& runtime;
    // Sends an event to every window.
    std::function<void(std::string_view event, const Json& payload)> emit;
    std::shared_ptr<server::McpPendingApprovalsState> approvals;
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync_runtime;
    std::shared_ptr<policies::senders::SenderPolicyState> sender_policy;
    std::shared_ptr<bots::BotManager> bots;
    std::shared_ptr<containers::runtime::ContainerRuntime> containers;
    std::shared_ptr<policies::mount::MountPolicyState> mount_policy;
    std::shared_ptr<policies::network::NetworkGuardState> network_guard;
    std::shared_ptr<channels::bridge::ChannelBridge> channels;
    // Shared by every copy of the context.
    std::shared_ptr<ReadConnections> readers = std::make_shared<ReadConnections>();

    models::providers::ProviderContext providers() const { return {paths, runtime, emit}; }
    bots::ContainerServices container_services() const { return {runtime, *containers}; }
    bots::SandboxServices sandbox_services() const {
        return {container_services(), *mount_policy, *network_guard};
    }
};

// From the states registered at set-up; a state that is missing is an error of the set-up.
Result<ToolContext> tool_context(const platform::shell::AppHandle& app);

} // namespace tarn::mcp::tools

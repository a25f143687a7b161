#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "bots/config.hpp"
#include "bots/state.hpp"
#include "bots/types.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "policies/mount/state.hpp"
#include "policies/network/state.hpp"

namespace tarn::bots {

// What the agent operations work on besides the registry. Engine commands block; they run on
// the runtime's blocking pool.
struct ContainerServices {
    platform::runtime::Runtime& runtime;
    containers::runtime::ContainerRuntime& containers;
};

// What a sandbox start needs on top: the mount allowlist and Zorazir Ovadi, read once per start.
struct SandboxServices : ContainerServices {
    const policies::mount::MountPolicyState& mount_policy;
    const policies::network::NetworkGuardState& network_guard;
};

// Starts the agent's container from its record; changes no record. Errors: "Container agents
// require a workspace path", the mount builder's and the container runtime's.
boost::asio::awaitable<Status> start_container_for_bot(const BotInfo& info,
                                                       const SandboxServices& services);

// A new agent, registered; a container agent's container runs when this returns. A failed start
// leaves no agent.
boost::asio::awaitable<Result<BotInfo>> create_managed_bot(CreateBotParams params, BotManager& bots,
                                                           const SandboxServices& services);

// A stored agent registered again; a container start that fails gives the agent status error.
boost::asio::awaitable<Result<BotInfo>>
restore_managed_bot(RestoreBotParams params, BotManager& bots, const SandboxServices& services);

// Brings a stopped agent back; any other agent is answered as it is.
boost::asio::awaitable<Result<BotInfo>> start_managed_bot(std::string bot_id, BotManager& bots,
                                                          const SandboxServices& services);

// Stops the agent, empties its queue and stops its container.
boost::asio::awaitable<Status> stop_managed_bot(std::string bot_id, BotManager& bots,
                                                const ContainerServices& services);

// Stops (or, with `delete_container`, removes) the agent's container, then forgets the agent.
boost::asio::awaitable<Status> delete_managed_bot(std::string bot_id, bool delete_container,
                                                  BotManager& bots,
                                                  const ContainerServices& services);

// Stores the new configuration and brings the container into line, writing the old
// configuration back when the container step fails.
boost::asio::awaitable<Result<BotInfo>> update_managed_bot(std::string bot_id,
                                                           CreateBotParams params, BotManager& bots,
                                                           const SandboxServices& services);

} // namespace tarn::bots

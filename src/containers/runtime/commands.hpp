#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "commands/registry.hpp"
#include "platform/result.hpp"

namespace tarn::containers::runtime {

// Ends the agent's container shells, job shells included. The app passes the shell sessions'
// one, so this folder need not know them.
using EndAgentShells = boost::asio::awaitable<Status> (*)(const commands::Args& args,
                                                  std::string bot_id);

// detect_container_runtime_status, detect_container_runtime, stop_container, start_container.
void add_commands(commands::Registry& registry, EndAgentShells end_agent_shells);

} // namespace tarn::containers::runtime

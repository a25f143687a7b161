#pragma once

#include <string>

#include "bots/config.hpp"
#include "platform/json/json.hpp"

// How the agent-creating tools read an agent's settings from their arguments.
namespace tarn::mcp::tools {

// The settings both create_bot and the set-up tools take as given: working_style, approval_mode
// and container_network_mode as strings, the boolean switches, container_image trimmed, the extra
// tools, the CPU limit from any number and the memory limit from a non-negative integer. Values of
// another type stay absent, so the bot manager's defaults apply.
void read_agent_options(const Json& arguments, bots::CreateBotParams& params);

// The record of a set-up tool's agent: the workspace, runtime and binding given, no extra
// directories, provider, model or instructions.
bots::CreateBotParams setup_create_bot_params(const Json& arguments, std::string workspace_path,
                                              std::string runtime_id, bots::ChannelBinding binding);

} // namespace tarn::mcp::tools

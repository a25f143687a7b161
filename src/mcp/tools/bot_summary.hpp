#pragma once

#include "bots/types.hpp"
#include "platform/json/json.hpp"

namespace tarn::mcp::tools {

// The six keys list_bots shows of an agent: id, status, workspace_path, container_network_mode,
// queue_length and channel_binding (null when unbound). Nothing else of the record.
Json bot_summary(const bots::BotInfo& info);

} // namespace tarn::mcp::tools

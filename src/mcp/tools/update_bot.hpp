#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "bots/types.hpp"
#include "mcp/tools/context.hpp"
#include "platform/json/json.hpp"

namespace tarn::mcp::tools {

// The agent's binding after the update: none with `local_only` true, else the given parts over
// the current binding. Errors: "channel_platform is required when the agent is not already
// bound.", "channel_chat_id is required when the agent is not already bound.", "Connect the
// requested channel before updating the agent".
boost::asio::awaitable<Result<std::optional<bots::ChannelBinding>>>
resolve_channel_binding_for_update(const ToolContext& context, const Json& arguments,
                                   const std::optional<bots::ChannelBinding>& current);

// Every setting from its argument when given, else from the agent as it is; then the managed
// update, which restarts, starts or removes a container agent's container to match.
boost::asio::awaitable<Json> update_bot(const ToolContext& context, const Json& arguments);

} // namespace tarn::mcp::tools

#pragma once

#include <boost/asio/awaitable.hpp>

#include "mcp/tools/context.hpp"
#include "platform/json/json.hpp"

// The agent tools: list, read, create, stop, delete and prompt the agents of the bot manager.
namespace tarn::mcp::tools {

boost::asio::awaitable<Json> list_bots(const ToolContext& context, const Json& arguments);
boost::asio::awaitable<Json> get_bot(const ToolContext& context, const Json& arguments);
// Binds the new agent to a chat of a connected channel when `channel_platform` and
// `channel_chat_id` are given and `local_only` is not true.
boost::asio::awaitable<Json> create_bot(const ToolContext& context, const Json& arguments);
boost::asio::awaitable<Json> stop_bot(const ToolContext& context, const Json& arguments);
boost::asio::awaitable<Json> delete_bot(const ToolContext& context, const Json& arguments);
// Hands the prompt to the interface as "tarn:bot-prompt"; the agent's queue is not touched here.
boost::asio::awaitable<Json> enqueue_prompt(const ToolContext& context, const Json& arguments);

// The first registered channel of the platform, or the requested id trimmed when it is not
// blank; none when no channel of the platform is registered.
boost::asio::awaitable<std::optional<std::string>>
resolve_connected_channel_id(const ToolContext& context, std::string platform,
                             std::string requested);

} // namespace tarn::mcp::tools

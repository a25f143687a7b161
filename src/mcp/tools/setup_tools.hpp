#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "mcp/tools/context.hpp"
#include "platform/json/json.hpp"

// One-shot set-up: connect a platform's channel and create an agent bound to one of its chats.
// A set-up that fails leaves nothing of itself behind: no agent, no sender group, and no channel
// it connected.
namespace tarn::mcp::tools {

// The id unchanged when it begins with the prefix (case-sensitive), else the prefix and the id.
std::string prefixed_chat_id(std::string_view id, std::string_view prefix);

boost::asio::awaitable<Json> setup_discord_channel(const ToolContext& context,
                                                   const Json& arguments);
boost::asio::awaitable<Json> setup_telegram_channel(const ToolContext& context,
                                                    const Json& arguments);
boost::asio::awaitable<Json> setup_whatsapp_channel(const ToolContext& context,
                                                    const Json& arguments);

} // namespace tarn::mcp::tools

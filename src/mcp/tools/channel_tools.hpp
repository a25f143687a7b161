#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "channels/bridge/bridge.hpp"
#include "mcp/tools/context.hpp"
#include "platform/json/json.hpp"

// The channel tools: connect, list, inspect and disconnect the bridge's channels, queue a message
// into a chat and show a typing indicator.
namespace tarn::mcp::tools {

// The longest message text send_channel_message queues, in bytes.
inline constexpr std::size_t kMaxChannelMessageBytes = 64 * 1024;

// What each platform's connect takes when the arguments leave it out, and how it is worded.
struct PlatformConnect {
    std::string_view platform;
    std::string_view default_id;
    std::string_view default_name;
    // "Discord", "Telegram", "WhatsApp".
    std::string_view label;
};

inline constexpr PlatformConnect kDiscordConnect{"discord", "discord-default", "Discord",
                                                 "Discord"};
inline constexpr PlatformConnect kTelegramConnect{"telegram", "telegram-default", "Telegram",
                                                  "Telegram"};
inline constexpr PlatformConnect kWhatsAppConnect{"whatsapp", "whatsapp-default", "WhatsApp",
                                                  "WhatsApp"};

// The connection request from `id` and `name` (any string replaces the default), the token and
// the trigger word. Error: a channel id or name holding control characters.
Result<channels::bridge::ConnectRequest> connect_request(const Json& arguments,
                                                         const PlatformConnect& connect,
                                                         std::optional<std::string> token,
                                                         std::optional<std::string> trigger_word);

boost::asio::awaitable<Json> connect_discord(const ToolContext& context, const Json& arguments);
boost::asio::awaitable<Json> connect_telegram(const ToolContext& context, const Json& arguments);
boost::asio::awaitable<Json> connect_whatsapp(const ToolContext& context, const Json& arguments);
boost::asio::awaitable<Json> list_channels(const ToolContext& context, const Json& arguments);
boost::asio::awaitable<Json> disconnect_channel(const ToolContext& context, const Json& arguments);
boost::asio::awaitable<Json> get_channel_status(const ToolContext& context, const Json& arguments);
// Stores the message in the outbox (under the database write gate); delivery is the outbox's.
boost::asio::awaitable<Json> send_channel_message(const ToolContext& context,
                                                  const Json& arguments);
boost::asio::awaitable<Json> send_channel_typing(const ToolContext& context, const Json& arguments);

} // namespace tarn::mcp::tools

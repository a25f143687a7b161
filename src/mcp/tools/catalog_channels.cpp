/*
 * Builds the JSON descriptions of the tools that connect, list, inspect and disconnect chat
 * channels and write to their chats. Every entry pairs a tool name and a description text with an
 * object schema for its arguments, put together by the helpers of the schema namespace. Nothing
 * here connects or sends: the functions of the same names in channel_tools.cpp do the work, so a
 * property renamed here has to be renamed in their argument lookups too.
 */
#include "mcp/tools/catalog.hpp"

#include "mcp/tools/schema.hpp"

namespace tarn::mcp::tools {

namespace {

using namespace schema;

// Describes the id of disconnect_channel and the channel_id of both send tools, so the same value
// reads alike wherever a caller must pass it.
constexpr std::string_view kChannelInstance = "Connected channel instance ID";
constexpr std::string_view kChatIdentifier = "Channel-specific chat identifier";

} // namespace

Json channel_tool_definitions() {
    // The list after the properties names the arguments a caller must give. connect_discord lists
    // token but not trigger_word, in step with connect_bot, which refuses an empty token.
    // get_channel_status has no such list because leaving out id is how a caller asks for all
    // channels.
    return Json::array({
        tool("connect_discord",
             "Connect a Discord bot. The bot will listen for messages in channels it has access "
             "to. Use trigger_word or @mentions to activate.",
             object(
                 properties({{"token", typed("string", "Discord bot token from "
                                                       "https://discord.com/developers")},
                             {"trigger_word",
                              typed("string",
                                    "Optional word that triggers the agent (e.g. 'hey agent')")}}),
                 {"token"})),
        tool("connect_telegram", "Connect a Telegram bot using a token from @BotFather",
             object(properties({{"token", typed("string", "Bot token from @BotFather")}}),
                    {"token"})),
        tool("connect_whatsapp",
             "Start WhatsApp pairing. Returns a QR code that must be scanned with WhatsApp on your "
             "phone.",
             object(Json::object())),
        tool("list_channels", "List all connected channels with their status and agent identity",
             object(Json::object())),
        tool("disconnect_channel", "Disconnect a channel (stops the agent)",
             object(properties({{"id", typed("string", kChannelInstance)}}), {"id"})),
        tool("get_channel_status",
             "Get the connection status of all channels or a specific connected channel",
             object(properties({{"id", typed("string", "Optional connected channel instance ID "
                                                       "\u2014 omit to get all")}}))),
        tool("send_channel_message", "Queue a message for delivery into a connected channel chat",
             object(properties({{"channel_id", typed("string", kChannelInstance)},
                                {"chat_id", typed("string", kChatIdentifier)},
                                {"text", typed("string", "Message text to send")}}),
                    {"channel_id", "chat_id", "text"})),
        tool("send_channel_typing",
             "Send a typing indicator to a connected channel chat when supported",
             object(properties({{"channel_id", typed("string", kChannelInstance)},
                                {"chat_id", typed("string", kChatIdentifier)}}),
                    {"channel_id", "chat_id"})),
    });
}

} // namespace tarn::mcp::tools

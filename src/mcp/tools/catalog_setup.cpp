/*
 * Builds the JSON descriptions of the three set-up tools, which connect a platform and create an
 * agent for one chat in a single call. Each tool hands its own few properties to setup_properties,
 * which adds the agent options common to all three, and then names its required arguments. An
 * option added to the shared list therefore appears in every set-up tool at once, while a new
 * required argument has to be entered in each tool's own list.
 */
#include "mcp/tools/catalog.hpp"

#include "mcp/tools/schema.hpp"

namespace tarn::mcp::tools {

namespace {

using namespace schema;

// The properties of one set-up tool followed by those all three carry.
Json setup_properties(Properties own) {
    // Starts from the tool's own properties and adds the 12 shared ones. Discord brings 4 of its
    // own and ends with 16, Telegram 3 and 15, WhatsApp 2 and 14.
    Json all = properties(own);
    // The defaults are told only in the description texts, not as schema values, so a change of
    // default elsewhere means rewording them here. The shared workspace_path has no default and is
    // named in the required list of each tool.
    const Properties shared = {
        {"workspace_path", typed("string", "Absolute path to the project workspace")},
        {"runtime_id", one_of({"host", "container"},
                              "Use tools on your machine or in a container (default: host)")},
        {"working_style", typed("string", "Optional working style id for how the agent approaches "
                                          "work. If omitted, it uses the app default.")},
        {"approval_mode", one_of({"guided", "balanced", "full"},
                                 "How independently the agent should work. Defaults to balanced.")},
        {"shell_access_enabled",
         typed("boolean",
               "Allow terminal commands. Defaults to on for container agents and off for host "
               "agents.")},
        {"container_network_mode",
         one_of({"off", "direct", "proxy_enforced"},
                "Container-only network mode. Use proxy_enforced for Vuvaviz.")},
        {"container_network_enabled",
         typed("boolean", "Allow network access for container agents. Defaults to false.")},
        {"web_access_enabled",
         typed("boolean", "Allow public web fetch and web search. Defaults to on for online "
                          "container agents and off otherwise.")},
        {"data_protection_enabled",
         typed("boolean", "Scrub prompts before this agent sends them to the model.")},
        {"data_protection_tool_outputs_enabled",
         typed("boolean", "Scrub tool results before this agent sends them back to the model.")},
        {"computer_use_enabled",
         typed("boolean", "Allow this agent to use Computer Use on this computer.")},
        {"search_lens_enabled", typed("boolean", "Show visual previews for web results.")},
    };
    for (const auto& [name, property] : shared) {
        // Assigning by name means that a shared property replaces one of the tool's own with the
        // same name, so own names must stay distinct from the shared ones.
        all[std::string(name)] = property;
    }
    return all;
}

// Fits the platform's name into one common sentence: "Discord" gives "Exact Discord sender IDs
// that should be allowed to use this agent." The argument stays out of the required lists, as the
// text itself explains what omitting it means.
Json sender_ids(std::string_view platform_label) {
    return string_array(std::string("Exact ") + std::string(platform_label) +
                        " sender IDs that should be allowed to use this agent. Omit to use the "
                        "built-in Anyone group.");
}

} // namespace

Json setup_tool_definitions() {
    // The tools differ in how a platform is joined and how a chat is named. Discord and Telegram
    // require a bot token, while WhatsApp takes none because it is paired by QR code. The chat is
    // channel_id, chat_id or chat_jid in turn, and only Discord offers a trigger word.
    return Json::array({
        tool("setup_discord_channel",
             "End-to-end setup: connect Discord, create an agent bound to a specific channel, and "
             "optionally create a sender group for the people allowed to message it.",
             object(setup_properties(
                        {{"bot_token", typed("string", "Discord bot token")},
                         {"channel_id", typed("string", "Discord channel ID (right-click channel "
                                                        "\u2192 Copy Channel ID)")},
                         {"sender_ids", sender_ids("Discord")},
                         {"trigger_word", typed("string", "Optional trigger word")}}),
                    {"bot_token", "channel_id", "workspace_path"})),
        tool("setup_telegram_channel",
             "End-to-end setup: connect Telegram, create an agent bound to a specific chat, and "
             "optionally create a sender group for the people allowed to message it.",
             object(setup_properties(
                        {{"bot_token", typed("string", "Telegram bot token from @BotFather")},
                         {"chat_id", typed("string", "Telegram chat ID (send /chatid to the bot "
                                                     "or use @userinfobot)")},
                         {"sender_ids", sender_ids("Telegram")}}),
                    {"bot_token", "chat_id", "workspace_path"})),
        tool("setup_whatsapp_channel",
             "End-to-end setup: start WhatsApp pairing, create an agent bound to a specific chat "
             "JID, and optionally create a sender group for the people allowed to message it. "
             "After calling this, the user must scan the QR code in the Vesk Tarn app.",
             object(setup_properties(
                        {{"chat_jid",
                          typed("string", "WhatsApp chat JID (e.g. 15551234567@s.whatsapp.net)")},
                         {"sender_ids", sender_ids("WhatsApp")}}),
                    {"chat_jid", "workspace_path"})),
    });
}

} // namespace tarn::mcp::tools

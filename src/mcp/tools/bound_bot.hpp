#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "mcp/tools/context.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

// The second step of a one-shot channel set-up: the agent bound to one chat, and the sender
// group of the people allowed to address it.
namespace tarn::mcp::tools {

// ASCII letters lower-cased, digits kept, every run of other characters one "-", no "-" at
// either end; "group" when nothing is left.
std::string normalize_group_id_fragment(std::string_view text);

// "platform:channel:sender" for every non-blank sender id, without repeats; empty when the
// platform or the channel id is blank.
std::vector<std::string> scope_sender_identities(std::string_view platform,
                                                 std::string_view channel_id,
                                                 const std::vector<std::string>& sender_ids);

// "Discord", "Telegram", "WhatsApp", "Vesk Tarn Go"; "Channel" for any other platform.
std::string_view platform_label(std::string_view platform);

struct BoundBotRequest {
    std::string platform;
    // The channel's id in the bridge.
    std::string channel_id;
    // Prefixed as inbound messages carry it.
    std::string bound_chat_id;
    // As the caller gave it; names the sender group.
    std::string raw_chat_id;
    std::string workspace_path;
    std::string runtime_id;
    std::vector<std::string> sender_ids;
};

struct BoundBot {
    std::string bot_id;
    std::string runtime_id;
    // "3. Access group: Anyone" or "3. Created sender group "{name}" with {n} sender identity(s)".
    std::string access_line;
};

// Makes the sender group (none for no identities: the agent admits anyone), then the agent
// bound to the chat with the set-up tool's settings. A failed creation removes the group it made
// again and answers the bot manager's text.
boost::asio::awaitable<Result<BoundBot>>
create_bound_bot(const ToolContext& context, const Json& arguments, BoundBotRequest request);

} // namespace tarn::mcp::tools

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

// Discord's gateway and REST payloads as the program reads and writes them.
namespace tarn::platform::discord {

using Snowflake = std::uint64_t;

// Gateway opcodes.
enum class Opcode : int {
    Dispatch = 0,
    Heartbeat = 1,
    Identify = 2,
    Resume = 6,
    Reconnect = 7,
    InvalidSession = 9,
    Hello = 10,
    HeartbeatAck = 11,
};

// Guild messages (bit 9), direct messages (bit 12) and message content (bit 15).
inline constexpr std::uint32_t kBotIntents = 0x9200;

// One gateway payload; `d` is null when the frame carries none.
struct GatewayFrame {
    int op = -1;
    std::optional<std::int64_t> s;
    std::optional<std::string> t;
    Json d;
};

struct User {
    Snowflake id = 0;
    std::string username;
    bool bot = false;
};

struct Ready {
    User user;
    std::string session_id;
    std::string resume_gateway_url;
};

struct Message {
    Snowflake id = 0;
    Snowflake channel_id = 0;
    std::optional<Snowflake> guild_id;
    User author;
    std::string content;
    std::vector<Snowflake> mentions;
};

// Interaction types.
inline constexpr int kComponentInteraction = 3;

struct Interaction {
    Snowflake id = 0;
    std::string token;
    int type = 0;
    Snowflake channel_id = 0;
    // The clicking user: `member.user` in a guild, `user` in a direct message.
    User user;
    // `data.custom_id` of a component interaction, empty otherwise.
    std::string custom_id;
};

// Button styles.
enum class ButtonStyle : int { Primary = 1, Secondary = 2, Success = 3, Danger = 4 };

struct Button {
    std::string custom_id;
    std::string label;
    ButtonStyle style = ButtonStyle::Primary;
};

// Reads a frame's text; fails on text that is not a JSON object with a numeric "op".
Result<GatewayFrame> parse_frame(std::string_view text);

// A Snowflake given as decimal text (or, leniently, as a JSON number).
std::optional<Snowflake> read_snowflake(const Json& value);

Result<User> read_user(const Json& value);
Result<Ready> read_ready(const Json& d);
Result<Message> read_message(const Json& d);
Result<Interaction> read_interaction(const Json& d);

std::string identify_frame(std::string_view token, std::uint32_t intents);
std::string resume_frame(std::string_view token, std::string_view session_id, std::int64_t seq);
std::string heartbeat_frame(std::optional<std::int64_t> seq);

// The body of a create-message request: content and, when there are buttons, one action row.
// Mentions in the content notify no one (`allowed_mentions` parses none), as in every message the
// bot posts.
Json message_body(std::string_view content, const std::vector<Button>& buttons);
// A reply to an interaction seen only by the user who clicked; its mentions notify no one.
Json ephemeral_reply_body(std::string_view content);

} // namespace tarn::platform::discord

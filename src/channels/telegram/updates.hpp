#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "channels/telegram/records.hpp"
#include "channels/types.hpp"
#include "platform/json/json.hpp"

namespace tarn::channels::telegram {

inline constexpr std::string_view kChatIdPrefix = "tg:";

// An update the poll passes over: no new message, a bot's message, or no text and no caption.
struct SkippedUpdate {};

// "/chatid" written in a chat: the message, and the chat's id its answer names.
struct ChatIdRequest {
    InboundMessage message;
    std::int64_t chat_id = 0;
};

using UpdateAction = std::variant<SkippedUpdate, ChatIdRequest, InboundMessage>;

// What the poll does with one update that arrived on `channel_id`.
UpdateAction read_update(const TelegramUpdate& update, const std::string& channel_id);

// The sendMessage body that answers "/chatid".
Json chat_id_reply(std::int64_t chat_id);

// The chat id as the Bot API takes it: one leading "tg:" removed.
std::string api_chat_id(std::string_view chat_id);

} // namespace tarn::channels::telegram

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bots/types.hpp"
#include "platform/json/json.hpp"

namespace tarn::channels::bridge {

// Whether an agent's binding takes a message of this chat: WhatsApp only from the own chat, the
// platform and the chat exactly, and the channel when the binding names one.
bool channel_binding_can_receive_message(const bots::ChannelBinding& binding,
                                         std::string_view channel_id, std::string_view platform,
                                         std::string_view chat_id, bool is_self_chat);

// What one admitted agent is sent for one message: the payload of "tarn:bot-prompt".
struct BotPrompt {
    std::string bot_id;
    std::string prompt;
    std::string sender;
    std::string sender_name;
    std::string chat_id;
    std::string channel_id;
    std::optional<std::string> conversation_id;
};

} // namespace tarn::channels::bridge

TARN_JSON_RECORD(tarn::channels::bridge::BotPrompt, bot_id, prompt, sender, sender_name, chat_id,
                 channel_id, conversation_id);

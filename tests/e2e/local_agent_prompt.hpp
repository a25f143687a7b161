#pragma once

#include <string>

#include "platform/json/json.hpp"

namespace tarn::e2e {

// The arguments of `enqueue_bot_prompt` for a prompt the local user types to agent `bot_id`.
inline Json local_agent_prompt(const std::string& bot_id, const std::string& prompt) {
    return {{"botId", bot_id},           {"prompt", prompt},   {"sender", "__local_user__"},
            {"senderName", "You"},       {"channelId", ""},    {"chatId", ""},
            {"conversationId", nullptr}, {"metadata", nullptr}};
}

} // namespace tarn::e2e

/*
 * Decides what becomes of a decoded update, and converts chat ids between the prefixed form used
 * by the channels and the bare form the Bot API takes. Updates without usable text end as skipped;
 * the others become an inbound message, wrapped in a request when they ask for the chat id.
 */
#include "channels/telegram/updates.hpp"

#include <fmt/format.h>

namespace tarn::channels::telegram {

namespace {

constexpr std::string_view kChatIdCommand = "/chatid";
constexpr std::string_view kUnknownSender = "Unknown";

} // namespace

UpdateAction read_update(const TelegramUpdate& update, const std::string& channel_id) {
    if (!update.message) {
        return SkippedUpdate{};
    }
    const TelegramMessage& message = *update.message;
    if (message.from && message.from->is_bot) {
        return SkippedUpdate{};
    }
    // A text that is present wins even when empty, so an empty text beside a caption skips the
    // update.
    const std::optional<std::string>& chosen = message.text ? message.text : message.caption;
    if (!chosen || chosen->empty()) {
        return SkippedUpdate{};
    }
    InboundMessage inbound;
    inbound.channel_id = channel_id;
    inbound.platform = std::string(kTelegramPlatform);
    inbound.chat_id = fmt::format("{}{}", kChatIdPrefix, message.chat.id);
    inbound.sender = message.from ? std::to_string(message.from->id) : std::string();
    inbound.sender_name = message.from ? display_name(*message.from) : std::string(kUnknownSender);
    inbound.prompt = *chosen;
    // A prefix test: "/chatid@somebot" and "/chatid please" match too, but a leading space does
    // not.
    if (chosen->starts_with(kChatIdCommand)) {
        return ChatIdRequest{std::move(inbound), message.chat.id};
    }
    return inbound;
}

Json chat_id_reply(std::int64_t chat_id) {
    Json body = Json::object();
    body["chat_id"] = chat_id;
    body["text"] =
        fmt::format("Chat ID: `{}`\nUse this ID to bind an agent to this chat.", chat_id);
    body["parse_mode"] = "Markdown";
    return body;
}

std::string api_chat_id(std::string_view chat_id) {
    // "tg:-100123" becomes "-100123"; an id without the prefix passes unchanged.
    if (chat_id.starts_with(kChatIdPrefix)) {
        chat_id.remove_prefix(kChatIdPrefix.size());
    }
    return std::string(chat_id);
}

} // namespace tarn::channels::telegram

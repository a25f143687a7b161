#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "channels/inbound_queue.hpp"
#include "channels/telegram/bot_api.hpp"
#include "channels/telegram/records.hpp"
#include "channels/types.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarn::channels::telegram {

// One Telegram bot connected through the Bot API by long polling. Its slots (the bot's identity
// and the polling task's stop flag) are each held only for a read or a replacement.
class TelegramAdapter {
public:
    // Makes no request.
    TelegramAdapter(platform::runtime::Runtime& runtime, std::string base_url, std::string token);
    TelegramAdapter(const TelegramAdapter&) = delete;
    TelegramAdapter& operator=(const TelegramAdapter&) = delete;

    // Asks getMe who the bot is, keeps the answer and starts the polling task, whose messages go
    // to `inbound` as coming from `channel_id`. Errors: "Failed to connect to Telegram: {}",
    // "Invalid Telegram response: {}", the answer's description (or "Unknown error"),
    // "No bot info returned"; nothing is kept and no task runs after one.
    boost::asio::awaitable<Status> start(std::string channel_id, InboundSender inbound);

    // Signals the polling task, which ends before its next poll. Never fails.
    void stop();

    // Platform "telegram"; connected with the bot's name once start has succeeded.
    ChannelStatus status() const;

    // Posts the text in parts of at most 4096 bytes, in order, with Markdown (a part Telegram
    // cannot read as Markdown again as plain text), from the first part `progress` has not seen
    // delivered. A part that is not delivered (read_send_answer)
    // ends the send with its failure; a broken exchange is a transient "Failed to send Telegram
    // message: {}". Parts already delivered stay delivered and counted in `progress`.
    boost::asio::awaitable<SendOutcome> send_message(std::string chat_id, std::string text,
                                                     PartProgress& progress);

    // Shows "typing" in the chat; the outcome is not looked at.
    boost::asio::awaitable<void> send_typing(std::string chat_id);

private:
    platform::runtime::Runtime& runtime_;
    std::shared_ptr<const BotApi> api_;
    mutable std::mutex mutex_;
    std::optional<TelegramBotInfo> bot_info_;
    std::shared_ptr<std::atomic<bool>> shutdown_;
};

} // namespace tarn::channels::telegram

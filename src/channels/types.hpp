#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/json/record.hpp"
#include "platform/result.hpp"

// The records that pass between the chat adapters, the channel bridge, the outbox and the
// interface, and the chat addressing they carry.
namespace tarn::channels {

inline constexpr std::string_view kChannelStatusEvent = "tarn:channel-status";
inline constexpr std::string_view kChannelMessageEvent = "tarn:channel-message";

inline constexpr std::string_view kTelegramPlatform = "telegram";
inline constexpr std::string_view kDiscordPlatform = "discord";
inline constexpr std::string_view kWhatsAppPlatform = "whatsapp";
// Answered as connected without an adapter or a registry entry.
inline constexpr std::string_view kVeskMobilePlatform = "vesk_mobile";

// The bot id of outbox rows that no agent wrote; such rows never touch the agents.
inline constexpr std::string_view kChannelSystemBotId = "__channel_system__";

// Sends one event to every window.
using EventSink = std::function<void(std::string_view event, const Json& payload)>;

// "/chatid" asked in a chat: answered there with the chat's id, forwarded to no agent.
struct ChatIdQuestion {
    // Sends the answer; owns what it needs.
    std::function<boost::asio::awaitable<void>()> answer;
};

// One chat message received from a platform.
struct InboundMessage {
    std::string channel_id;
    std::string platform;
    // In the adapter's prefixed form: "tg:-100123", "discord:42", "wa:…".
    std::string chat_id;
    // Empty when the platform names no sender.
    std::string sender;
    std::string sender_name;
    std::string prompt;
    bool mentioned_bot = false;
    bool is_self_chat = false;
    // A click of the approval request's asker on one of its buttons; the prompt is the approval
    // command it stands for.
    bool button_click = false;
    // Set when the message asks for the chat's id.
    std::shared_ptr<const ChatIdQuestion> chat_id_question = {};

    bool operator==(const InboundMessage&) const = default;
};

// The state of one connected channel.
struct ChannelStatus {
    std::string id;
    std::string name;
    std::string platform;
    bool connected = false;
    std::optional<std::string> bot_name;
    std::optional<std::string> error;

    bool operator==(const ChannelStatus&) const = default;
};

// An approval question to be posted into a chat.
struct ChannelApprovalRequest {
    std::string title;
    std::string description;
    std::optional<std::string> detail;
    std::string requester_id;
    std::string code;
    bool allow_bare_command = false;
    std::optional<std::string> platform;
    std::optional<std::string> trigger_word;

    bool operator==(const ChannelApprovalRequest&) const = default;
};

// Why a send did not reach the chat. A transient failure (a rate limit, a server fault, a broken
// exchange) may go through when tried again, not before `retry_after`; any other is final.
struct SendFailure {
    std::string error;
    bool transient = false;
    std::chrono::seconds retry_after{0};
    // No channel was connected under the id: nothing was posted.
    bool not_connected = false;
    // The chat would not take it (the bot was blocked or removed there, it may not post there,
    // the chat is gone): a final failure of that chat alone, not of the bot.
    bool chat_refused = false;

    bool operator==(const SendFailure&) const = default;
};

using SendOutcome = std::expected<void, SendFailure>;

// How far the delivery of a text cut into parts has come. The first `delivered` parts went out
// in an earlier attempt and are not posted again; each part the platform accepts raises it, and
// `acknowledged` (when set) hears the new count while parts remain.
struct PartProgress {
    std::size_t delivered = 0;
    std::function<void(std::size_t delivered)> acknowledged;

    // One more of `total` parts went out.
    void advance(std::size_t total) {
        ++delivered;
        if (acknowledged && delivered < total) {
            acknowledged(delivered);
        }
    }
};

// A final failure with this text.
inline std::unexpected<SendFailure> send_refused(std::string error) {
    return std::unexpected(SendFailure{std::move(error)});
}

// Reads one approval request from JSON text: an object (a key given twice fails, unknown keys
// are skipped) or an array of exactly eight values in field order, followed by white space only.
Result<ChannelApprovalRequest> read_approval_request(std::string_view text);

} // namespace tarn::channels

TARN_JSON_RECORD(tarn::channels::InboundMessage, channel_id, platform, chat_id, sender, sender_name,
                 prompt, mentioned_bot, is_self_chat);
TARN_JSON_RECORD(tarn::channels::ChannelStatus, id, name, platform, connected, bot_name, error);
TARN_JSON_RECORD(tarn::channels::ChannelApprovalRequest, title, description, detail, requester_id,
                 code, allow_bare_command, platform, trigger_word);

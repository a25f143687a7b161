#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The rows of `outbound_channel_messages` as the outbox writes and delivers them.
namespace tarn::channels::outbox {

inline constexpr std::string_view kMessageKind = "message";
inline constexpr std::string_view kApprovalRequestKind = "approval_request";

// What a writer queues; the texts are trimmed and checked by enqueue_outbound_message.
struct OutboundMessageRequest {
    std::optional<std::string> bot_id;
    std::string channel_id;
    std::string chat_id;
    std::string kind;
    std::optional<std::string> content;
    std::optional<std::string> payload_json;
    std::optional<std::string> delivery_attempt_id;
    std::optional<std::string> context_conversation_id;
};

// One claimed row, its texts as stored.
struct PendingOutboundMessage {
    std::string id;
    std::string bot_id;
    std::string channel_id;
    std::string chat_id;
    std::string message_id;
    std::string content;
    std::string kind;
    std::optional<std::string> payload_json;
    std::optional<std::string> delivery_attempt_id;
    std::optional<std::string> context_conversation_id;
    // The parts of its text an earlier claim already delivered.
    std::int64_t delivered_parts = 0;
    // How often the row has been claimed, this claim included.
    std::int64_t attempts = 0;

    bool operator==(const PendingOutboundMessage&) const = default;
};

// The chat a row goes to; rows of one chat are delivered one at a time, in order.
struct OutboxChat {
    std::string channel_id;
    std::string chat_id;

    auto operator<=>(const OutboxChat&) const = default;
};

} // namespace tarn::channels::outbox

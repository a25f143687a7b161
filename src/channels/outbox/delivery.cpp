/*
 * Chooses by its kind how a claimed row is posted: text goes straight to the bridge, while an
 * approval request is first read from its JSON payload. A row with an unknown kind or an unusable
 * payload is refused before the bridge is called. `progress` is held by reference, so it must
 * outlive the awaited delivery.
 */
#include "channels/outbox/delivery.hpp"

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace tarn::channels::outbox {

namespace asio = boost::asio;

asio::awaitable<SendOutcome> deliver_outbound_message(bridge::ChannelBridge& bridge,
                                                      PendingOutboundMessage message,
                                                      PartProgress& progress) {
    if (message.kind == kMessageKind || message.kind.empty()) {
        co_return co_await bridge.send_message_to_channel(std::move(message.channel_id),
                                                          std::move(message.chat_id),
                                                          std::move(message.content), progress);
    }
    // Checked before the payload, so an unknown kind is reported as such even when the payload is
    // missing too.
    if (message.kind != kApprovalRequestKind) {
        co_return send_refused(
            fmt::format("Unsupported outbound channel message kind '{}'", message.kind));
    }
    if (!message.payload_json ||
        platform::text::trim_unicode_whitespace(*message.payload_json).empty()) {
        co_return send_refused("Approval outbox message is missing payload_json");
    }
    auto request = read_approval_request(*message.payload_json);
    if (!request) {
        co_return send_refused(fmt::format("Invalid approval outbox payload: {}", request.error()));
    }
    co_return co_await bridge.send_approval_request_to_channel(
        std::move(message.channel_id), std::move(message.chat_id), std::move(*request), progress);
}

} // namespace tarn::channels::outbox

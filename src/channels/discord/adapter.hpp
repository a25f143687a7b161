#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "channels/inbound_queue.hpp"
#include "channels/types.hpp"
#include "platform/discord/gateway.hpp"
#include "platform/discord/rest.hpp"
#include "platform/result.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/wake_one_notifier.hpp"

namespace tarn::channels::discord {

// One Discord bot connected through the gateway. Its slots: the gateway client (for stop), the
// REST handle (sends and typing; empty means not connected), the bot's name (the status) and
// the gateway task's stop notifier.
class DiscordAdapter {
public:
    // Makes no request. `api_base` such as "https://discord.com/api/v10".
    DiscordAdapter(platform::runtime::Runtime& runtime, std::string api_base,
                   platform::discord::GatewayOptions options = {});
    DiscordAdapter(const DiscordAdapter&) = delete;
    DiscordAdapter& operator=(const DiscordAdapter&) = delete;

    // Learns the bot's name, keeps the handles and starts the gateway task, whose events go to
    // `inbound` as coming from `channel_id`. Error: "Failed to get bot info: {}"; nothing is kept
    // and no task runs after it.
    boost::asio::awaitable<Status> start(std::string token, std::string channel_id,
                                         InboundSender inbound);

    // Closes the gateway connection, wakes the gateway task and empties the slots. Never fails.
    boost::asio::awaitable<void> stop();

    // Platform "discord"; connected with the bot's name while the name is kept.
    ChannelStatus status() const;

    // The text in parts of at most 2000 bytes, in order. Errors (final): "Discord not
    // connected", "Invalid channel ID", "Failed to send Discord message: {}" (refused by the
    // chat when Discord refused the channel or its user).
    boost::asio::awaitable<SendOutcome> send_message(std::string chat_id, std::string text,
                                                     PartProgress& progress);
    // The question with its Approve, Approve All and Deny buttons. Errors as send_message, the
    // last "Failed to send Discord approval request: {}".
    boost::asio::awaitable<SendOutcome> send_approval_request(std::string chat_id,
                                                              ChannelApprovalRequest request);
    // "Discord not connected" or "Invalid channel ID"; a refused request is not reported.
    boost::asio::awaitable<Status> send_typing(std::string chat_id);

private:
    using RestHandle = std::shared_ptr<const platform::discord::RestClient>;

    // The REST client, taken from its slot (which is not held during the send), and the
    // channel a chat id names.
    struct SendTarget {
        RestHandle rest;
        std::uint64_t channel;

        const platform::discord::RestClient& api() const { return *rest; }
    };
    // Fails "Discord not connected" or "Invalid channel ID".
    boost::asio::awaitable<Result<SendTarget>> send_target(std::string_view chat_id);

    platform::runtime::Runtime& runtime_;
    std::string api_base_;
    platform::discord::GatewayOptions options_;
    platform::runtime::AsyncMutex<std::shared_ptr<platform::discord::GatewayClient>>
        gateway_shards_;
    platform::runtime::AsyncMutex<RestHandle> rest_client_;
    mutable std::mutex bot_name_mutex_;
    std::optional<std::string> bot_name_;
    std::shared_ptr<platform::runtime::WakeOneNotifier> shutdown_notify_;
};

} // namespace tarn::channels::discord

#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "channels/inbound_queue.hpp"
#include "platform/discord/gateway.hpp"
#include "platform/discord/rest.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/runtime.hpp"

namespace tarn::channels::discord {

// The Discord channel's event handler: turns direct messages, guild messages that mention the
// bot (or carry the trigger word, or an approval command) and approval button clicks into
// inbound messages. A message id seen before is dropped, so a redelivery is routed once.
class Handler final : public platform::discord::EventHandler {
public:
    // At most this many ids are remembered; one more drops the oldest kSeenIdsDropped.
    static constexpr std::size_t kSeenIdsKept = 100;
    static constexpr std::size_t kSeenIdsDropped = 50;

    Handler(platform::runtime::Runtime& runtime, std::string channel_id, std::string trigger_word,
            InboundSender inbound, std::shared_ptr<const platform::discord::RestClient> rest);

    boost::asio::awaitable<void> ready(const platform::discord::Ready& event) override;
    boost::asio::awaitable<void> message(const platform::discord::Message& event) override;
    // Button clicks on approval messages: answered at once with a text only the clicking user
    // sees; the asker's click goes on as its approval command.
    boost::asio::awaitable<void>
    interaction_create(const platform::discord::Interaction& event) override;

private:
    // False when the id was seen before; records it otherwise.
    boost::asio::awaitable<bool> first_delivery(std::uint64_t message_id);
    boost::asio::awaitable<bool> mentions_bot(const platform::discord::Message& event);
    bool passes_guild_filter(const std::string& content) const;

    platform::runtime::Runtime& runtime_;
    std::string channel_id_;
    std::string trigger_word_;
    InboundSender inbound_;
    std::shared_ptr<const platform::discord::RestClient> rest_;
    platform::runtime::AsyncMutex<std::optional<std::uint64_t>> bot_user_id_;
    platform::runtime::AsyncMutex<std::deque<std::uint64_t>> seen_message_ids_;
};

} // namespace tarn::channels::discord

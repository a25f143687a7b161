#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "channels/inbound_queue.hpp"
#include "channels/telegram/bot_api.hpp"

namespace tarn::channels::telegram {

inline constexpr std::string_view kLogTarget = "vesk_tarn_lib::channels::telegram";

// The server holds a getUpdates this long when nothing is waiting; the exchange may take five
// seconds more.
inline constexpr int kLongPollSeconds = 30;
inline constexpr std::chrono::seconds kPollExchangeLimit{35};
// The pause after a failed or refused poll.
inline constexpr std::chrono::seconds kPollRetryPause{5};

// What the polling task of one started bot owns.
struct PollingTask {
    std::shared_ptr<const BotApi> api;
    std::string channel_id;
    std::string bot_name;
    InboundSender inbound;
    // Set once by stop; looked at before each poll.
    std::shared_ptr<std::atomic<bool>> shutdown;
    // The update after the last one seen; none before the first.
    std::optional<std::int64_t> offset;
    // The highest update id handled: an update at or below it is not handled again.
    std::optional<std::int64_t> last_update_id;
};

// "getUpdates?timeout=30", with "&offset={}" once an offset is known.
std::string updates_query(const std::optional<std::int64_t>& offset);

// Long-polls getUpdates until stopped: forwards each new text (or caption) to the inbound
// queue, "/chatid" with its answer attached, and confirms every update with the next offset. An
// answer of updates all handled before is followed by the retry pause.
boost::asio::awaitable<void> poll_updates(PollingTask task);

} // namespace tarn::channels::telegram

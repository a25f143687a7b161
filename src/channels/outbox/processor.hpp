#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>

#include <boost/asio/awaitable.hpp>

#include "bots/state.hpp"
#include "channels/bridge/bridge.hpp"
#include "channels/outbox/channel_waits.hpp"
#include "channels/outbox/types.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/app.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::channels::outbox {

inline constexpr std::string_view kLogTarget = "vesk_tarn_lib::channel_outbox";

inline constexpr std::chrono::milliseconds kIdleWait{400};
inline constexpr std::chrono::milliseconds kWritePauseWait{400};
inline constexpr std::chrono::seconds kErrorWait{1};
// A row whose deliveries keep meeting faults that may pass fails at its last claim.
inline constexpr std::int64_t kMaxDeliveryAttempts = 5;
// Chats delivered to at the same time; further rows wait for one of them to end.
inline constexpr std::size_t kMaxConcurrentDeliveries = 8;

// What the processor works with for the life of the process.
struct OutboxServices {
    std::filesystem::path database;
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync;
    std::shared_ptr<bots::BotManager> bots;
    std::shared_ptr<bridge::ChannelBridge> bridge;
    // Kept from pass to pass, since a fresh connection reads the whole schema again: opened with
    // the outbox columns repaired on first use, dropped after an error.
    std::optional<platform::sqlite::Connection> connection = std::nullopt;
    ChannelWaits waits = ChannelWaits();
    // The chats with a delivery under way; no other row of theirs is claimed meanwhile.
    std::set<OutboxChat> in_flight = {};
    // How long the processor rests when it claimed nothing and nothing woke it.
    std::chrono::milliseconds idle_wait = kIdleWait;
};

// Handles at most one row: claims it under the write gate (taken without waiting), delivers it
// without the gate, records the outcome under the gate and tells the agent how its reply went.
// Rows of the channels `waits` holds back stay as they are; one whose channel went away during
// its claim goes back to 'pending' while the channel is awaited.
// A delivery that may go through later (rate limit, server fault, broken exchange) puts the row
// back as 'pending' with the parts of its text already delivered, which its next claim does not
// post again, and the time before which neither it nor any other row of its chat is claimed:
// what the platform asked, 1 s to the stale age. Nothing else waits for it. At its
// kMaxDeliveryAttempts-th claim such a failure fails the row with its text, as any final one.
// True when a row was claimed and delivered, failed or queued to be tried again; false when
// nothing was done (no row due, or a write pause). Errors: the connection's, the claim's,
// "Failed to queue outbox message {} to be tried again: {}", "Failed to mark outbox message {}
// as sent: {}", "Failed to mark scheduled delivery attempt {} as delivered: {}" and their
// failed forms.
boost::asio::awaitable<Result<bool>> process_next(OutboxServices& services);

// Starts the processor task, which empties the outbox while background work is enabled and the
// database is ready, for the life of the process: rows of different chats are delivered at the
// same time (at most kMaxConcurrentDeliveries), the rows of one chat one after another. A queued
// row and the end of a delivery wake it, so a chat's next row, or one held back by the limit,
// goes at once. Logs "[channel-outbox] failed to resolve database path: {}" and starts nothing
// when the database cannot be found.
void spawn_processor(const platform::shell::AppHandle& app, std::shared_ptr<bots::BotManager> bots,
                     std::shared_ptr<bridge::ChannelBridge> bridge,
                     std::shared_ptr<database::write_gate::SyncRuntimeState> sync);

// Starts the processor task as above, with what it works with given.
void spawn_processor(platform::runtime::Runtime& runtime, std::shared_ptr<OutboxServices> services);

} // namespace tarn::channels::outbox

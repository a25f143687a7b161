#include "channels/outbox/processor.hpp"

#include <algorithm>
#include <set>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "channels/database.hpp"
#include "channels/outbox/claim.hpp"
#include "channels/outbox/delivery.hpp"
#include "channels/outbox/marks.hpp"
#include "channels/outbox/schema.hpp"
#include "platform/log/logger.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::channels::outbox {

namespace asio = boost::asio;
using platform::runtime::sleep_for;

namespace {

std::optional<std::string> attempt_id_of(const PendingOutboundMessage& message) {
    if (!message.delivery_attempt_id) {
        return std::nullopt;
    }
    std::string id(platform::text::trim_unicode_whitespace(*message.delivery_attempt_id));
    if (id.empty()) {
        return std::nullopt;
    }
    return id;
}

bool names_an_agent(const std::string& bot_id) {
    return !platform::text::trim_unicode_whitespace(bot_id).empty() &&
           bot_id != kChannelSystemBotId;
}

Status record_sent(platform::sqlite::Connection& connection,
                   const PendingOutboundMessage& message) {
    if (auto marked = mark_message_sent(connection, message.id); !marked) {
        return fail(fmt::format("Failed to mark outbox message {} as sent: {}", message.id,
                                marked.error()));
    }
    if (const auto attempt = attempt_id_of(message)) {
        if (auto marked = mark_delivery_attempt_delivered(connection, *attempt); !marked) {
            return fail(fmt::format("Failed to mark scheduled delivery attempt {} as delivered: {}",
                                    *attempt, marked.error()));
        }
    }
    return {};
}

Status record_failed(platform::sqlite::Connection& connection,
                     const PendingOutboundMessage& message, const std::string& error) {
    if (auto marked = mark_message_failed(connection, message.id, error); !marked) {
        return fail(fmt::format("Failed to mark outbox message {} as failed: {}", message.id,
                                marked.error()));
    }
    if (const auto attempt = attempt_id_of(message)) {
        if (auto marked = mark_delivery_attempt_failed(connection, *attempt, error); !marked) {
            return fail(fmt::format("Failed to mark scheduled delivery attempt {} as failed: {}",
                                    *attempt, marked.error()));
        }
    }
    return {};
}

Status record_retry(platform::sqlite::Connection& connection, const PendingOutboundMessage& message,
                    std::size_t delivered, const std::string& error, std::chrono::seconds wait) {
    if (auto marked = mark_message_retry(connection, message.id, delivered, error, wait); !marked) {
        return fail(fmt::format("Failed to queue outbox message {} to be tried again: {}",
                                message.id, marked.error()));
    }
    return {};
}

// The processor's connection, opened with the outbox columns repaired when none is kept.
Result<platform::sqlite::Connection*> kept_connection(OutboxServices& services) {
    if (!services.connection) {
        TARN_TRY(connection, open_channel_database(services.database));
        TARN_CHECK(ensure_outbox_columns(connection));
        services.connection = std::move(connection);
    }
    return &*services.connection;
}

Status record_parts(OutboxServices& services, const std::string& id, std::size_t delivered) {
    TARN_TRY(connection, kept_connection(services));
    if (auto marked = mark_parts_delivered(*connection, id, delivered); !marked) {
        return fail(fmt::format("Failed to record the delivered parts of outbox message {}: {}", id,
                                marked.error()));
    }
    return {};
}

// How long a row whose delivery may go through later waits, and its chat with it: what the
// platform asked for, at least the error wait and at most the age of a stale claim.
std::chrono::seconds retry_wait(const SendFailure& failure) {
    return std::clamp(failure.retry_after, kErrorWait, std::chrono::seconds(kStaleSendingSeconds));
}

asio::awaitable<std::set<std::string, std::less<>>> connected_channels(OutboxServices& services) {
    std::set<std::string, std::less<>> ids;
    auto statuses = co_await services.bridge->list_channels();
    for (auto& status : statuses) {
        ids.insert(std::move(status.id));
    }
    co_return ids;
}

// The channels whose rows wait now, read under the held write gate.
Result<std::vector<std::string>>
held_channels(OutboxServices& services, const std::set<std::string, std::less<>>& connected) {
    TARN_TRY(connection, kept_connection(services));
    TARN_TRY(saved, read_reconnecting_channels(*connection));
    return services.waits.awaited(saved, connected, ChannelWaits::Clock::now());
}

// Claims the next row under a write gate taken without waiting; none during a write pause or
// when no row is due.
Result<std::optional<PendingOutboundMessage>>
claim(OutboxServices& services, const std::set<std::string, std::less<>>& connected) {
    auto guard = services.sync->try_acquire_db_write();
    if (!guard) {
        return std::optional<PendingOutboundMessage>{};
    }
    TARN_TRY(held, held_channels(services, connected));
    TARN_TRY(connection, kept_connection(services));
    return claim_next_message(*connection, held, services.in_flight);
}

asio::awaitable<Result<std::optional<PendingOutboundMessage>>> claim_due(OutboxServices& services) {
    const auto connected = co_await connected_channels(services);
    co_return claim(services, connected);
}

// A row whose channel went away between its claim and its send goes back to 'pending' while the
// channel is awaited; true when it did.
asio::awaitable<Result<bool>> put_back_while_awaited(OutboxServices& services,
                                                     const PendingOutboundMessage& message) {
    const auto connected = co_await connected_channels(services);
    auto guard = co_await services.sync->acquire_db_write();
    TARN_CO_TRY(held, held_channels(services, connected));
    if (std::ranges::find(held, message.channel_id) == held.end()) {
        co_return false;
    }
    TARN_CO_TRY(connection, kept_connection(services));
    if (auto marked = mark_message_pending(*connection, message.id); !marked) {
        co_return fail(fmt::format("Failed to put outbox message {} back as pending: {}",
                                   message.id, marked.error()));
    }
    co_return true;
}

// Until a queued row or the end of a delivery is announced, or the idle wait has passed.
asio::awaitable<void> idle(platform::runtime::WakeAllNotifier::Registration& announced,
                           std::chrono::milliseconds wait) {
    using namespace asio::experimental::awaitable_operators;
    // Built outside the co_await: g++ 12 corrupts class-type temporaries inside one.
    auto woken = announced.wait() || sleep_for(wait);
    co_await std::move(woken);
}

// Delivers a claimed row without the write gate and records the outcome under it.
asio::awaitable<Status> deliver_claimed(OutboxServices& services, PendingOutboundMessage message) {
    PendingOutboundMessage sent = message;
    PartProgress progress{static_cast<std::size_t>(message.delivered_parts), {}};
    progress.acknowledged = [&](std::size_t parts) {
        // Never holds up the send: what a write pause keeps out is recorded at the end.
        auto guard = services.sync->try_acquire_db_write();
        if (guard) {
            (void)record_parts(services, message.id, parts);
        }
    };
    auto delivered = co_await deliver_outbound_message(*services.bridge, std::move(sent), progress);
    const bool retries =
        !delivered && delivered.error().transient && message.attempts < kMaxDeliveryAttempts;
    if (retries) {
        const auto wait = retry_wait(delivered.error());
        {
            auto guard = co_await services.sync->acquire_db_write();
            TARN_CO_TRY(connection, kept_connection(services));
            TARN_CO_CHECK(record_retry(*connection, message, progress.delivered,
                                       delivered.error().error, wait));
        }
        TARN_LOG_WARN(kLogTarget, "[channel-outbox] will retry {} for bot {} to {}:{} in {} s: {}",
                      message.id, message.bot_id, message.channel_id, message.chat_id, wait.count(),
                      delivered.error().error);
        co_return Status{};
    }
    if (!delivered && delivered.error().not_connected) {
        TARN_CO_TRY(put_back, co_await put_back_while_awaited(services, message));
        if (put_back) {
            co_return Status{};
        }
    }
    {
        auto guard = co_await services.sync->acquire_db_write();
        TARN_CO_TRY(connection, kept_connection(services));
        TARN_CO_CHECK(delivered ? record_sent(*connection, message)
                                : record_failed(*connection, message, delivered.error().error));
    }
    const bool agent = names_an_agent(message.bot_id);
    if (delivered) {
        if (agent) {
            co_await services.bots->complete_processing(message.bot_id);
        }
        co_return Status{};
    }
    // A chat that refuses the reply (a stranger who blocked the bot) fails that row alone; the
    // agent goes on serving every other chat.
    if (agent && delivered.error().chat_refused) {
        co_await services.bots->complete_processing(message.bot_id);
    } else if (agent) {
        co_await services.bots->set_bot_error(message.bot_id, delivered.error().error);
    }
    TARN_LOG_WARN(kLogTarget, "[channel-outbox] failed to deliver {} for bot {} to {}:{}: {}",
                  message.id, message.bot_id, message.channel_id, message.chat_id,
                  delivered.error().error);
    co_return Status{};
}

void report_processor_error(OutboxServices& services, const std::string& error) {
    TARN_LOG_WARN(kLogTarget, "[channel-outbox] processor error: {}", error);
    services.connection.reset();
}

// One claimed row's delivery, its chat busy until it ends. The end wakes the processor, so the
// chat's next row, or a row held back by the limit of deliveries in flight, goes at once.
asio::awaitable<void> deliver_in_flight(std::shared_ptr<OutboxServices> services,
                                        PendingOutboundMessage message) {
    const OutboxChat chat{message.channel_id, message.chat_id};
    auto recorded = co_await deliver_claimed(*services, std::move(message));
    services->in_flight.erase(chat);
    services->sync->announce_write();
    if (!recorded) {
        report_processor_error(*services, recorded.error());
    }
}

// Claims rows as they come due and delivers each in a task of its own, on the strand the
// processor runs on, so that a delivery that waits on its platform holds up only its chat.
asio::awaitable<void> run_processor(platform::runtime::Runtime& runtime,
                                    std::shared_ptr<OutboxServices> services) {
    auto& sync = *services->sync;
    const auto executor = co_await asio::this_coro::executor;
    while (true) {
        co_await sync.wait_for_background_work_enabled();
        co_await sync.wait_for_database_ready();
        if (sync.write_pause_depth() != 0) {
            co_await sleep_for(kWritePauseWait);
            continue;
        }
        if (!sync.background_work_enabled()) {
            continue;
        }
        if (!services->connection) {
            Result<platform::sqlite::Connection*> repaired;
            {
                auto guard = co_await sync.acquire_db_write();
                repaired = kept_connection(*services);
            }
            if (!repaired) {
                TARN_LOG_WARN(kLogTarget, "[channel-outbox] schema repair error: {}",
                              repaired.error());
                co_await sleep_for(kErrorWait);
                continue;
            }
        }
        auto announced = sync.register_for_announced_writes(executor);
        if (services->in_flight.size() >= kMaxConcurrentDeliveries) {
            co_await idle(announced, services->idle_wait);
            continue;
        }
        auto claimed = co_await claim_due(*services);
        if (!claimed) {
            report_processor_error(*services, claimed.error());
            co_await sleep_for(kErrorWait);
        } else if (!*claimed) {
            co_await idle(announced, services->idle_wait);
        } else {
            services->in_flight.insert(OutboxChat{(*claimed)->channel_id, (*claimed)->chat_id});
            runtime.spawn(executor, deliver_in_flight(services, std::move(**claimed)));
        }
    }
}

} // namespace

asio::awaitable<Result<bool>> process_next(OutboxServices& services) {
    TARN_CO_TRY(claimed, co_await claim_due(services));
    if (!claimed) {
        co_return false;
    }
    TARN_CO_CHECK(co_await deliver_claimed(services, std::move(*claimed)));
    co_return true;
}

void spawn_processor(const platform::shell::AppHandle& app, std::shared_ptr<bots::BotManager> bots,
                     std::shared_ptr<bridge::ChannelBridge> bridge,
                     std::shared_ptr<database::write_gate::SyncRuntimeState> sync) {
    auto database = platform::shell::app_database_path(app.paths());
    if (!database) {
        TARN_LOG_WARN(kLogTarget, "[channel-outbox] failed to resolve database path: {}",
                      database.error());
        return;
    }
    spawn_processor(app.runtime(), std::make_shared<OutboxServices>(
                                       OutboxServices{std::move(*database), std::move(sync),
                                                      std::move(bots), std::move(bridge)}));
}

void spawn_processor(platform::runtime::Runtime& runtime,
                     std::shared_ptr<OutboxServices> services) {
    runtime.spawn(asio::make_strand(runtime.executor()),
                  run_processor(runtime, std::move(services)));
}

} // namespace tarn::channels::outbox

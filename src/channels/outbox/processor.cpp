#include "channels/outbox/processor.hpp"

#include <algorithm>
#include <set>

#include <boost/asio/experimental/awaitable_operators.hpp>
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

// How long the processor waits after a delivery that may go through later: what the platform
// asked for, at least the error wait and at most the age at which the row is claimed again.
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
    return claim_next_message(*connection, held);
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

// Until a queued row is announced or the idle wait has passed.
asio::awaitable<void> idle(platform::runtime::WakeAllNotifier::Registration& announced) {
    using namespace asio::experimental::awaitable_operators;
    // Built outside the co_await: g++ 12 corrupts class-type temporaries inside one.
    auto woken = announced.wait() || sleep_for(kIdleWait);
    co_await std::move(woken);
}

asio::awaitable<void> run_processor(OutboxServices services) {
    auto& sync = *services.sync;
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
        if (!services.connection) {
            Result<platform::sqlite::Connection*> repaired;
            {
                auto guard = co_await sync.acquire_db_write();
                repaired = kept_connection(services);
            }
            if (!repaired) {
                TARN_LOG_WARN(kLogTarget, "[channel-outbox] schema repair error: {}",
                              repaired.error());
                co_await sleep_for(kErrorWait);
                continue;
            }
        }
        auto announced = sync.register_for_announced_writes(executor);
        auto handled = co_await process_next(services);
        if (!handled) {
            TARN_LOG_WARN(kLogTarget, "[channel-outbox] processor error: {}", handled.error());
            services.connection.reset();
            co_await sleep_for(kErrorWait);
        } else if (!*handled) {
            co_await idle(announced);
        }
    }
}

} // namespace

asio::awaitable<Result<bool>> process_next(OutboxServices& services) {
    const auto connected = co_await connected_channels(services);
    TARN_CO_TRY(claimed, claim(services, connected));
    if (!claimed) {
        co_return false;
    }
    PendingOutboundMessage message = std::move(*claimed);
    PendingOutboundMessage sent = message;
    PartProgress progress{static_cast<std::size_t>(message.delivered_parts), {}};
    std::size_t recorded = progress.delivered;
    progress.acknowledged = [&](std::size_t parts) {
        // Never holds up the send: what a write pause keeps out is recorded at the end.
        auto guard = services.sync->try_acquire_db_write();
        if (guard && record_parts(services, message.id, parts)) {
            recorded = parts;
        }
    };
    auto delivered = co_await deliver_outbound_message(*services.bridge, std::move(sent), progress);
    if (!delivered && delivered.error().transient) {
        if (progress.delivered != recorded) {
            auto guard = co_await services.sync->acquire_db_write();
            TARN_CO_CHECK(record_parts(services, message.id, progress.delivered));
        }
        TARN_LOG_WARN(kLogTarget, "[channel-outbox] will retry {} for bot {} to {}:{}: {}",
                      message.id, message.bot_id, message.channel_id, message.chat_id,
                      delivered.error().error);
        co_await sleep_for(retry_wait(delivered.error()));
        co_return true;
    }
    if (!delivered && delivered.error().not_connected) {
        TARN_CO_TRY(put_back, co_await put_back_while_awaited(services, message));
        if (put_back) {
            co_return true;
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
        co_return true;
    }
    if (agent) {
        co_await services.bots->set_bot_error(message.bot_id, delivered.error().error);
    }
    TARN_LOG_WARN(kLogTarget, "[channel-outbox] failed to deliver {} for bot {} to {}:{}: {}",
                  message.id, message.bot_id, message.channel_id, message.chat_id,
                  delivered.error().error);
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
    app.runtime().spawn(run_processor(
        OutboxServices{std::move(*database), std::move(sync), std::move(bots), std::move(bridge)}));
}

} // namespace tarn::channels::outbox

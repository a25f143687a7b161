#include "channels/whatsapp_backend/store.hpp"

#include <algorithm>

#include "channels/whatsapp_backend/sealed_snapshot.hpp"
#include "channels/whatsapp_backend/session_key.hpp"

namespace tarn::channels::whatsapp_backend {

namespace wa = platform::whatsapp;
namespace sqlite = platform::sqlite;
using Store = wa::Store;

Store::Async<StoreResult<std::shared_ptr<AppDbBackedMemoryBackend>>>
AppDbBackedMemoryBackend::open(platform::runtime::Runtime& runtime, std::filesystem::path file,
                               std::shared_ptr<database::write_gate::SyncRuntimeState> sync,
                               std::string channel_id) {
    auto session = co_await open_session(runtime, std::move(file), sync, channel_id);
    if (!session) {
        co_return std::unexpected(std::move(session.error()));
    }
    co_return std::make_shared<AppDbBackedMemoryBackend>(runtime, std::move(*session),
                                                         std::move(sync), std::move(channel_id));
}

AppDbBackedMemoryBackend::AppDbBackedMemoryBackend(
    platform::runtime::Runtime& runtime, OpenedSession session,
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync, std::string channel_id)
    : runtime_(runtime), pool_(std::move(session.pool)), sync_(std::move(sync)),
      channel_id_(std::move(channel_id)),
      state_(runtime.executor(), std::move(session.snapshot.state)),
      next_device_id_(std::max<std::int32_t>(session.snapshot.next_device_id, 1)),
      key_(runtime.executor(), std::move(session.key)) {}

AppDbBackedMemoryBackend::TakenSnapshot
AppDbBackedMemoryBackend::take_snapshot(const PersistedBackendState& state) {
    return {{state, next_device_id_.load()}, ++taken_snapshots_};
}

Store::Async<StoreResult<std::string>> AppDbBackedMemoryBackend::session_key() {
    auto key = co_await key_.lock();
    if (!*key) {
        auto created = co_await create_session_key(runtime_, channel_id_);
        if (!created) {
            co_return std::unexpected(std::move(created.error()));
        }
        *key = std::move(*created);
    }
    co_return **key;
}

Store::Async<StoreResult<Bytes>>
AppDbBackedMemoryBackend::sealed(const PersistedBackendSnapshot& snapshot) {
    auto key = co_await session_key();
    if (!key) {
        co_return std::unexpected(std::move(key.error()));
    }
    co_return seal_snapshot(snapshot, *key, channel_id_);
}

Store::Changed AppDbBackedMemoryBackend::persist(TakenSnapshot taken) {
    auto sealed_blob = co_await sealed(taken.snapshot);
    if (!sealed_blob) {
        co_return std::unexpected(std::move(sealed_blob.error()));
    }
    const Bytes& blob = *sealed_blob;
    auto gate = co_await sync_->acquire_db_write();
    co_return co_await runtime_.run_blocking([&] {
        return pool_->with_connection([&](sqlite::Connection& connection) -> StoreResult<> {
            if (taken.sequence <= written_snapshot_) {
                return {};
            }
            auto written = upsert_snapshot(connection, channel_id_, blob);
            if (written) {
                written_snapshot_ = taken.sequence;
            }
            return written;
        });
    });
}

Store::Async<std::optional<wa::DeviceRecord>> AppDbBackedMemoryBackend::load() {
    co_return co_await read([](PersistedBackendState& state) { return state.device; });
}

Store::Changed AppDbBackedMemoryBackend::save(const wa::DeviceRecord& device) {
    co_return co_await mutate([&](PersistedBackendState& state) { state.device = device; });
}

Store::Async<StoreResult<std::int32_t>> AppDbBackedMemoryBackend::create() {
    const std::int32_t id = next_device_id_.fetch_add(1);
    auto created = co_await mutate([](PersistedBackendState& state) {
        if (!state.device) {
            state.device = wa::new_device_record();
        }
    });
    if (!created) {
        co_return std::unexpected(std::move(created.error()));
    }
    co_return id;
}

Store::Async<bool> AppDbBackedMemoryBackend::exists() {
    co_return co_await read([](PersistedBackendState& state) { return state.device.has_value(); });
}

Store::Changed AppDbBackedMemoryBackend::snapshot_db(const std::string& name,
                                                     const std::optional<Bytes>& extra) {
    auto state = co_await state_.lock();
    TakenSnapshot taken = take_snapshot(*state);
    state.unlock();
    auto blob = co_await sealed(taken.snapshot);
    if (!blob) {
        co_return std::unexpected(std::move(blob.error()));
    }
    if (auto saved = co_await persist(std::move(taken)); !saved) {
        co_return saved;
    }
    auto gate = co_await sync_->acquire_db_write();
    co_return co_await runtime_.run_blocking([&] {
        return pool_->with_connection([&](sqlite::Connection& connection) {
            return insert_debug_snapshot(connection, channel_id_, name, *blob, extra);
        });
    });
}

Store::Changed AppDbBackedMemoryBackend::clear() {
    auto state = co_await state_.lock();
    *state = PersistedBackendState{};
    TakenSnapshot taken = take_snapshot(*state);
    state.unlock();
    if (auto written = co_await persist(std::move(taken)); !written) {
        co_return written;
    }
    auto gate = co_await sync_->acquire_db_write();
    co_return co_await runtime_.run_blocking([&] {
        return pool_->with_connection([&](sqlite::Connection& connection) {
            return delete_debug_snapshots(connection, channel_id_);
        });
    });
}

boost::asio::awaitable<StoreResult<>>
clear_channel_session(platform::runtime::Runtime& runtime, std::filesystem::path file,
                      std::shared_ptr<database::write_gate::SyncRuntimeState> sync,
                      std::string channel_id) {
    auto session = co_await open_session(runtime, std::move(file), sync, channel_id);
    if (!session) {
        co_return std::unexpected(std::move(session.error()));
    }
    if (!session->key) {
        co_return StoreResult<>{};
    }
    AppDbBackedMemoryBackend store(runtime, std::move(*session), std::move(sync),
                                   std::move(channel_id));
    co_return co_await store.clear();
}

boost::asio::awaitable<StoreResult<bool>>
has_paired_session(platform::runtime::Runtime& runtime, std::filesystem::path file,
                   std::shared_ptr<database::write_gate::SyncRuntimeState> sync,
                   std::string channel_id) {
    auto session =
        co_await open_session(runtime, std::move(file), std::move(sync), std::move(channel_id));
    if (!session) {
        co_return std::unexpected(std::move(session.error()));
    }
    co_return holds_paired_device(session->snapshot.state);
}

boost::asio::awaitable<StoreResult<>>
delete_channel_session(platform::runtime::Runtime& runtime, std::filesystem::path file,
                       std::shared_ptr<database::write_gate::SyncRuntimeState> sync,
                       std::string channel_id) {
    auto pool = co_await runtime.run_blocking([&] { return open_snapshot_pool(file); });
    if (!pool) {
        co_return std::unexpected(std::move(pool.error()));
    }
    auto gate = co_await sync->acquire_db_write();
    SnapshotPool& opened = **pool;
    auto deleted = co_await runtime.run_blocking([&] {
        return opened.with_connection([&](sqlite::Connection& connection) -> StoreResult<> {
            if (auto schema = ensure_schema(connection); !schema) {
                return schema;
            }
            return delete_snapshot_rows(connection, channel_id);
        });
    });
    { auto released = std::move(gate); }
    if (!deleted) {
        co_return deleted;
    }
    co_return co_await delete_session_key(runtime, std::move(channel_id));
}

} // namespace tarn::channels::whatsapp_backend

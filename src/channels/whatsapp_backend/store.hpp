#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include <boost/asio/awaitable.hpp>

#include "channels/whatsapp_backend/state.hpp"
#include "channels/whatsapp_backend/tables.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/whatsapp/store.hpp"

namespace tarn::channels::whatsapp_backend {

// The session store of one WhatsApp channel: the whole state in memory, written as the channel's
// sealed snapshot row after every change, under the database write gate. Reads never touch the
// database. The first write of a channel without a key stores a fresh one in the keychain; when
// that fails, the write fails and nothing is written. A change stays in memory when its write
// fails; the next write that succeeds stores it. Writes reach the row in the order their snapshots
// were taken.
class AppDbBackedMemoryBackend final : public platform::whatsapp::Store {
public:
    // Opens the pool, prepares the tables and loads the channel's row under the write gate.
    static Async<StoreResult<std::shared_ptr<AppDbBackedMemoryBackend>>>
    open(platform::runtime::Runtime& runtime, std::filesystem::path file,
         std::shared_ptr<database::write_gate::SyncRuntimeState> sync, std::string channel_id);

    AppDbBackedMemoryBackend(platform::runtime::Runtime& runtime, OpenedSession session,
                             std::shared_ptr<database::write_gate::SyncRuntimeState> sync,
                             std::string channel_id);

    Async<std::optional<platform::whatsapp::DeviceRecord>> load() override;
    Changed save(const platform::whatsapp::DeviceRecord& device) override;
    Async<StoreResult<std::int32_t>> create() override;
    Async<bool> exists() override;
    Changed snapshot_db(const std::string& name, const std::optional<Bytes>& extra) override;
    // The row stays, holding the empty state; the counter of device ids goes on.
    Changed clear() override;

    Changed put_identity(const std::string& address,
                         const platform::whatsapp::Identity& key) override;
    Async<std::optional<Bytes>> load_identity(const std::string& address) override;
    Changed delete_identity(const std::string& address) override;
    Async<std::optional<Bytes>> get_session(const std::string& address) override;
    Changed put_session(const std::string& address, const Bytes& record) override;
    Changed delete_session(const std::string& address) override;
    Async<StoreResult<bool>> has_session(const std::string& address) override;
    Changed store_prekey(std::uint32_t id, const Bytes& record, bool uploaded) override;
    Changed store_prekeys_batch(const std::vector<std::pair<std::uint32_t, Bytes>>& keys,
                                bool uploaded) override;
    Async<std::optional<Bytes>> load_prekey(std::uint32_t id) override;
    Changed remove_prekey(std::uint32_t id) override;
    Async<std::uint32_t> get_max_prekey_id() override;
    Changed store_signed_prekey(std::uint32_t id, const Bytes& record) override;
    Async<std::optional<Bytes>> load_signed_prekey(std::uint32_t id) override;
    Async<std::vector<std::pair<std::uint32_t, Bytes>>> load_all_signed_prekeys() override;
    Changed remove_signed_prekey(std::uint32_t id) override;
    Changed put_sender_key(const std::string& name, const Bytes& record) override;
    Async<std::optional<Bytes>> get_sender_key(const std::string& name) override;
    Changed delete_sender_key(const std::string& name) override;

    Async<std::optional<platform::whatsapp::AppStateSyncKey>>
    get_sync_key(const Bytes& id) override;
    Changed set_sync_key(const Bytes& id, const platform::whatsapp::AppStateSyncKey& key) override;
    Changed delete_sync_key(const Bytes& id) override;
    Async<platform::whatsapp::HashState> get_version(const std::string& collection) override;
    Changed set_version(const std::string& collection,
                        const platform::whatsapp::HashState& state) override;
    Changed delete_version(const std::string& collection) override;
    Changed put_mutation_macs(const std::string& collection, std::uint64_t version,
                              const std::vector<std::pair<Bytes, Bytes>>& macs) override;
    Async<std::optional<Bytes>> get_mutation_mac(const std::string& collection,
                                                 const Bytes& index_mac) override;
    Changed delete_mutation_macs(const std::string& collection,
                                 const std::vector<Bytes>& index_macs) override;
    Async<std::optional<Bytes>> get_latest_sync_key_id() override;

    Async<std::vector<platform::whatsapp::Jid>>
    get_skdm_recipients(const std::string& group) override;
    Changed add_skdm_recipients(const std::string& group,
                                const std::vector<platform::whatsapp::Jid>& devices) override;
    Changed clear_skdm_recipients(const std::string& group) override;
    Async<std::optional<platform::whatsapp::LidMapping>>
    get_lid_mapping(const std::string& lid) override;
    Async<std::optional<platform::whatsapp::LidMapping>>
    get_pn_mapping(const std::string& phone) override;
    Changed put_lid_mapping(const platform::whatsapp::LidMapping& mapping) override;
    Async<std::vector<platform::whatsapp::LidMapping>> get_all_lid_mappings() override;
    Changed save_base_key(const std::string& address, const std::string& message_id,
                          const Bytes& key) override;
    Async<bool> has_same_base_key(const std::string& address, const std::string& message_id,
                                  const Bytes& key) override;
    Changed delete_base_key(const std::string& address, const std::string& message_id) override;
    Changed update_device_list(const platform::whatsapp::DeviceListRecord& record) override;
    Async<std::optional<platform::whatsapp::DeviceListRecord>>
    get_devices(const std::string& user) override;
    Changed mark_forget_sender_key(const std::string& group,
                                   const std::string& participant) override;
    Async<StoreResult<std::vector<std::string>>>
    consume_forget_marks(const std::string& group) override;
    Async<std::optional<platform::whatsapp::TcTokenEntry>>
    get_tc_token(const std::string& jid) override;
    Changed put_tc_token(const std::string& jid,
                         const platform::whatsapp::TcTokenEntry& entry) override;
    Changed delete_tc_token(const std::string& jid) override;
    Async<std::vector<std::string>> get_all_tc_token_jids() override;
    Async<StoreResult<std::uint32_t>> delete_expired_tc_tokens(std::int64_t cutoff) override;
    Changed store_sent_message(const std::string& chat, const std::string& message_id,
                               const Bytes& payload) override;
    Async<StoreResult<std::optional<Bytes>>>
    take_sent_message(const std::string& chat, const std::string& message_id) override;
    Async<StoreResult<std::uint32_t>> delete_expired_sent_messages(std::int64_t cutoff) override;

private:
    // A copy of the whole state with the counter, and its place in the order of writes.
    struct TakenSnapshot {
        PersistedBackendSnapshot snapshot;
        std::uint64_t sequence;
    };

    // Under the state lock: `look` reads and answers.
    template <class Look>
    auto read(Look look) -> Async<std::invoke_result_t<Look, PersistedBackendState&>> {
        auto state = co_await state_.lock();
        co_return look(*state);
    }

    // The change-and-persist step: `change` runs under the state lock and may answer a value,
    // which is given when the write succeeds; the write runs after the lock is released.
    template <class Change>
    auto mutate(Change change)
        -> Async<StoreResult<std::invoke_result_t<Change, PersistedBackendState&>>> {
        using Answer = std::invoke_result_t<Change, PersistedBackendState&>;
        auto state = co_await state_.lock();
        if constexpr (std::is_void_v<Answer>) {
            change(*state);
            TakenSnapshot taken = take_snapshot(*state);
            state.unlock();
            co_return co_await persist(std::move(taken));
        } else {
            Answer answer = change(*state);
            TakenSnapshot taken = take_snapshot(*state);
            state.unlock();
            auto written = co_await persist(std::move(taken));
            if (!written) {
                co_return std::unexpected(std::move(written.error()));
            }
            co_return answer;
        }
    }

    // Called under the state lock.
    TakenSnapshot take_snapshot(const PersistedBackendState& state);
    // The channel's key, created and stored in the keychain on first use.
    Async<StoreResult<std::string>> session_key();
    // The snapshot sealed with the channel's key.
    Async<StoreResult<Bytes>> sealed(const PersistedBackendSnapshot& snapshot);
    // Writes the row unless a later snapshot is there already.
    Changed persist(TakenSnapshot taken);

    platform::runtime::Runtime& runtime_;
    std::shared_ptr<SnapshotPool> pool_;
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync_;
    std::string channel_id_;
    platform::runtime::AsyncMutex<PersistedBackendState> state_;
    std::atomic<std::int32_t> next_device_id_;
    platform::runtime::AsyncMutex<std::optional<std::string>> key_;
    // Under the state lock.
    std::uint64_t taken_snapshots_ = 0;
    // Under the pool's lock.
    std::uint64_t written_snapshot_ = 0;
};

// Whether the channel's stored session has paired (holds_paired_device); reads the row under the
// write gate on a pool of its own and writes nothing but the table preparation.
boost::asio::awaitable<StoreResult<bool>>
has_paired_session(platform::runtime::Runtime& runtime, std::filesystem::path file,
                   std::shared_ptr<database::write_gate::SyncRuntimeState> sync,
                   std::string channel_id);

// Opens the channel's stored session and clears it (AppDbBackedMemoryBackend::clear); a channel
// without a stored row gets none. A session that does not open is left as it is and its error
// answered.
boost::asio::awaitable<StoreResult<>>
clear_channel_session(platform::runtime::Runtime& runtime, std::filesystem::path file,
                      std::shared_ptr<database::write_gate::SyncRuntimeState> sync,
                      std::string channel_id);

// Deletes the channel's stored session (its row and labelled copies, under the write gate), then
// its key in the keychain.
boost::asio::awaitable<StoreResult<>>
delete_channel_session(platform::runtime::Runtime& runtime, std::filesystem::path file,
                       std::shared_ptr<database::write_gate::SyncRuntimeState> sync,
                       std::string channel_id);

} // namespace tarn::channels::whatsapp_backend

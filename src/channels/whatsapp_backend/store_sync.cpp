#include "channels/whatsapp_backend/store.hpp"

namespace tarn::channels::whatsapp_backend {

namespace wa = platform::whatsapp;
using Store = wa::Store;
using State = PersistedBackendState;

Store::Async<std::optional<wa::AppStateSyncKey>>
AppDbBackedMemoryBackend::get_sync_key(const Bytes& id) {
    co_return co_await read([&](State& state) { return find_copy(state.sync_keys, id); });
}

Store::Changed AppDbBackedMemoryBackend::set_sync_key(const Bytes& id,
                                                      const wa::AppStateSyncKey& key) {
    co_return co_await mutate([&](State& state) {
        state.sync_keys[id] = key;
        state.latest_sync_key_id = id;
    });
}

Store::Changed AppDbBackedMemoryBackend::delete_sync_key(const Bytes& id) {
    co_return co_await mutate([&](State& state) { state.sync_keys.erase(id); });
}

Store::Async<wa::HashState> AppDbBackedMemoryBackend::get_version(const std::string& collection) {
    co_return co_await read([&](State& state) {
        return find_copy(state.app_state_versions, collection).value_or(wa::HashState{});
    });
}

Store::Changed AppDbBackedMemoryBackend::set_version(const std::string& collection,
                                                     const wa::HashState& version) {
    co_return co_await mutate(
        [&](State& state) { state.app_state_versions[collection] = version; });
}

Store::Changed AppDbBackedMemoryBackend::delete_version(const std::string& collection) {
    co_return co_await mutate([&](State& state) { state.app_state_versions.erase(collection); });
}

Store::Changed
AppDbBackedMemoryBackend::put_mutation_macs(const std::string& collection, std::uint64_t,
                                            const std::vector<std::pair<Bytes, Bytes>>& macs) {
    co_return co_await mutate([&](State& state) {
        for (const auto& [index_mac, value_mac] : macs) {
            state.mutation_macs[{collection, index_mac}] = value_mac;
        }
    });
}

Store::Async<std::optional<Bytes>>
AppDbBackedMemoryBackend::get_mutation_mac(const std::string& collection, const Bytes& index_mac) {
    co_return co_await read([&](State& state) {
        return find_copy(state.mutation_macs, std::pair{collection, index_mac});
    });
}

Store::Changed
AppDbBackedMemoryBackend::delete_mutation_macs(const std::string& collection,
                                               const std::vector<Bytes>& index_macs) {
    co_return co_await mutate([&](State& state) {
        for (const auto& index_mac : index_macs) {
            state.mutation_macs.erase({collection, index_mac});
        }
    });
}

Store::Async<std::optional<Bytes>> AppDbBackedMemoryBackend::get_latest_sync_key_id() {
    co_return co_await read([](State& state) { return state.latest_sync_key_id; });
}

} // namespace tarn::channels::whatsapp_backend

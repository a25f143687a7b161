#include <algorithm>

#include "channels/whatsapp_backend/store.hpp"

namespace tarn::channels::whatsapp_backend {

namespace wa = platform::whatsapp;
using Store = wa::Store;
using State = PersistedBackendState;

Store::Changed AppDbBackedMemoryBackend::put_identity(const std::string& address,
                                                      const wa::Identity& key) {
    co_return co_await mutate([&](State& state) { state.identities[address] = key; });
}

Store::Async<std::optional<Bytes>>
AppDbBackedMemoryBackend::load_identity(const std::string& address) {
    co_return co_await read([&](State& state) -> std::optional<Bytes> {
        const auto key = find_copy(state.identities, address);
        if (!key) {
            return std::nullopt;
        }
        return Bytes(key->begin(), key->end());
    });
}

Store::Changed AppDbBackedMemoryBackend::delete_identity(const std::string& address) {
    co_return co_await mutate([&](State& state) { state.identities.erase(address); });
}

Store::Async<std::optional<Bytes>>
AppDbBackedMemoryBackend::get_session(const std::string& address) {
    co_return co_await read([&](State& state) { return find_copy(state.sessions, address); });
}

Store::Changed AppDbBackedMemoryBackend::put_session(const std::string& address,
                                                     const Bytes& record) {
    co_return co_await mutate([&](State& state) { state.sessions[address] = record; });
}

Store::Changed AppDbBackedMemoryBackend::delete_session(const std::string& address) {
    co_return co_await mutate([&](State& state) { state.sessions.erase(address); });
}

Store::Async<StoreResult<bool>> AppDbBackedMemoryBackend::has_session(const std::string& address) {
    const auto session = co_await get_session(address);
    co_return session.has_value();
}

Store::Changed AppDbBackedMemoryBackend::store_prekey(std::uint32_t id, const Bytes& record,
                                                      bool uploaded) {
    co_return co_await mutate([&](State& state) {
        state.prekeys[id] = PreKeyEntry{record, uploaded};
    });
}

Store::Changed AppDbBackedMemoryBackend::store_prekeys_batch(
    const std::vector<std::pair<std::uint32_t, Bytes>>& keys, bool uploaded) {
    for (const auto& [id, record] : keys) {
        if (auto stored = co_await store_prekey(id, record, uploaded); !stored) {
            co_return stored;
        }
    }
    co_return StoreResult<>{};
}

Store::Async<std::optional<Bytes>> AppDbBackedMemoryBackend::load_prekey(std::uint32_t id) {
    co_return co_await read([&](State& state) -> std::optional<Bytes> {
        const auto entry = find_copy(state.prekeys, id);
        if (!entry) {
            return std::nullopt;
        }
        return entry->record;
    });
}

Store::Changed AppDbBackedMemoryBackend::remove_prekey(std::uint32_t id) {
    co_return co_await mutate([&](State& state) { state.prekeys.erase(id); });
}

Store::Async<std::uint32_t> AppDbBackedMemoryBackend::get_max_prekey_id() {
    co_return co_await read([](State& state) {
        std::uint32_t largest = 0;
        for (const auto& entry : state.prekeys) {
            largest = std::max(largest, entry.first);
        }
        return largest;
    });
}

Store::Changed AppDbBackedMemoryBackend::store_signed_prekey(std::uint32_t id,
                                                             const Bytes& record) {
    co_return co_await mutate([&](State& state) { state.signed_prekeys[id] = record; });
}

Store::Async<std::optional<Bytes>> AppDbBackedMemoryBackend::load_signed_prekey(std::uint32_t id) {
    co_return co_await read([&](State& state) { return find_copy(state.signed_prekeys, id); });
}

Store::Async<std::vector<std::pair<std::uint32_t, Bytes>>>
AppDbBackedMemoryBackend::load_all_signed_prekeys() {
    co_return co_await read([](State& state) {
        return std::vector<std::pair<std::uint32_t, Bytes>>(state.signed_prekeys.begin(),
                                                            state.signed_prekeys.end());
    });
}

Store::Changed AppDbBackedMemoryBackend::remove_signed_prekey(std::uint32_t id) {
    co_return co_await mutate([&](State& state) { state.signed_prekeys.erase(id); });
}

Store::Changed AppDbBackedMemoryBackend::put_sender_key(const std::string& name,
                                                        const Bytes& record) {
    co_return co_await mutate([&](State& state) { state.sender_keys[name] = record; });
}

Store::Async<std::optional<Bytes>>
AppDbBackedMemoryBackend::get_sender_key(const std::string& name) {
    co_return co_await read([&](State& state) { return find_copy(state.sender_keys, name); });
}

Store::Changed AppDbBackedMemoryBackend::delete_sender_key(const std::string& name) {
    co_return co_await mutate([&](State& state) { state.sender_keys.erase(name); });
}

} // namespace tarn::channels::whatsapp_backend

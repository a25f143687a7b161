#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/whatsapp/records.hpp"

// The whole session of one WhatsApp channel as its store holds it in memory.
namespace tarn::channels::whatsapp_backend {

using platform::whatsapp::Bytes;

struct BytesHash {
    std::size_t operator()(const Bytes& bytes) const {
        return std::hash<std::string_view>()(
            {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
};

struct PairHash {
    template <class A, class B> std::size_t operator()(const std::pair<A, B>& pair) const {
        const std::size_t first = hash(pair.first);
        return first ^ (hash(pair.second) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
    }

private:
    static std::size_t hash(const std::string& text) { return std::hash<std::string>()(text); }
    static std::size_t hash(const Bytes& bytes) { return BytesHash()(bytes); }
};

struct PreKeyEntry {
    Bytes record;
    bool uploaded = false;

    bool operator==(const PreKeyEntry&) const = default;
};

struct SentMessageEntry {
    Bytes payload;
    // Whole seconds since the Unix epoch.
    std::int64_t sent_at = 0;

    bool operator==(const SentMessageEntry&) const = default;
};

template <class K, class V, class H = std::hash<K>> using Map = std::unordered_map<K, V, H>;
using TextPair = std::pair<std::string, std::string>;

// Declared in the order of the stored encoding.
struct PersistedBackendState {
    Map<std::string, platform::whatsapp::Identity> identities;
    Map<std::string, Bytes> sessions;
    Map<std::uint32_t, PreKeyEntry> prekeys;
    Map<std::uint32_t, Bytes> signed_prekeys;
    Map<std::string, Bytes> sender_keys;
    Map<Bytes, platform::whatsapp::AppStateSyncKey, BytesHash> sync_keys;
    std::optional<Bytes> latest_sync_key_id;
    Map<std::string, platform::whatsapp::HashState> app_state_versions;
    Map<std::pair<std::string, Bytes>, Bytes, PairHash> mutation_macs;
    Map<std::string, std::vector<platform::whatsapp::Jid>> skdm_recipients;
    Map<std::string, platform::whatsapp::LidMapping> lid_mappings;
    Map<std::string, std::string> pn_to_lid;
    Map<TextPair, Bytes, PairHash> base_keys;
    Map<std::string, platform::whatsapp::DeviceListRecord> device_lists;
    Map<std::string, std::vector<std::string>> forget_marks;
    Map<std::string, platform::whatsapp::TcTokenEntry> tc_tokens;
    Map<TextPair, SentMessageEntry, PairHash> sent_messages;
    std::optional<platform::whatsapp::DeviceRecord> device;

    bool operator==(const PersistedBackendState&) const = default;
};

// The unit stored whole as one channel's row.
struct PersistedBackendSnapshot {
    PersistedBackendState state;
    std::int32_t next_device_id = 1;

    bool operator==(const PersistedBackendSnapshot&) const = default;
};

// A copy of the value under `key`, if any.
template <class MapType, class Key>
std::optional<typename MapType::mapped_type> find_copy(const MapType& map, const Key& key) {
    const auto found = map.find(key);
    if (found == map.end()) {
        return std::nullopt;
    }
    return found->second;
}

// A device record carrying the phone-number address, the linked identity or the signed device
// identity: the channel has paired.
bool holds_paired_device(const PersistedBackendState& state);

} // namespace tarn::channels::whatsapp_backend

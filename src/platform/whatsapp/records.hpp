#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/whatsapp/jid.hpp"

// The records the client keeps in its store; the store holds them unchanged.
namespace tarn::platform::whatsapp {

using Bytes = std::vector<std::uint8_t>;
// A public identity key.
using Identity = std::array<std::uint8_t, 32>;

// A Curve25519 pair: 32 private bytes, then 32 public bytes.
struct KeyPair {
    std::array<std::uint8_t, 32> private_key{};
    std::array<std::uint8_t, 32> public_key{};

    bool operator==(const KeyPair&) const = default;
};

// The linked device's own state.
struct DeviceRecord {
    // Absent until paired.
    std::optional<Jid> phone_number;
    std::optional<Jid> lid;
    std::uint32_t registration_id = 0;
    KeyPair noise_key;
    KeyPair identity_key;
    KeyPair signed_prekey;
    std::int32_t signed_prekey_id = 1;
    std::array<std::uint8_t, 64> signed_prekey_signature{};
    std::array<std::uint8_t, 32> adv_secret{};
    // The signed device identity received at pairing.
    std::optional<Bytes> account;
    std::string push_name;
    std::uint32_t app_version_primary = 0;
    std::uint32_t app_version_secondary = 0;
    std::uint32_t app_version_tertiary = 0;
    std::int64_t app_version_last_fetched = 0;
    std::optional<Bytes> edge_routing;
    std::optional<std::string> props_hash;
    std::int32_t next_prekey_id = 1;
    // The client library's credentials that none of the fields above carries, as its JSON text;
    // empty when there are none.
    std::string library_creds;

    bool operator==(const DeviceRecord&) const = default;
};

struct AppStateSyncKey {
    Bytes key_data;
    Bytes fingerprint;
    std::int64_t timestamp = 0;

    bool operator==(const AppStateSyncKey&) const = default;
};

// Version and running hash of one app-state collection; the default is version 0.
struct HashState {
    std::uint64_t version = 0;
    std::array<std::uint8_t, 128> hash{};
    std::unordered_map<std::string, Bytes> index_value_map;

    bool operator==(const HashState&) const = default;
};

struct LidMapping {
    std::string lid;
    std::string phone_number;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::string learning_source;

    bool operator==(const LidMapping&) const = default;
};

struct DeviceEntry {
    std::uint32_t device_id = 0;
    std::optional<std::uint32_t> key_index;

    bool operator==(const DeviceEntry&) const = default;
};

struct DeviceListRecord {
    std::string user;
    std::vector<DeviceEntry> devices;
    std::int64_t timestamp = 0;
    std::optional<std::string> phash;

    bool operator==(const DeviceListRecord&) const = default;
};

// A trusted-contact token.
struct TcTokenEntry {
    Bytes token;
    std::int64_t token_timestamp = 0;
    std::optional<std::int64_t> sender_timestamp;

    bool operator==(const TcTokenEntry&) const = default;
};

// A fresh record: random registration id, key pairs and secret; not yet paired.
DeviceRecord new_device_record();

} // namespace tarn::platform::whatsapp

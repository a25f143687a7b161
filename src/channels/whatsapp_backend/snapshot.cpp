#include "channels/whatsapp_backend/snapshot.hpp"

#include <cstring>
#include <stdexcept>
#include <type_traits>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace tarn::channels::whatsapp_backend {

namespace {

namespace wa = platform::whatsapp;

// Counts the bytes, or writes them when given a buffer.
class Sink {
public:
    explicit Sink(std::uint8_t* out = nullptr) : out_(out) {}

    void put(const void* bytes, std::size_t count) {
        if (out_ != nullptr && count > 0) {
            std::memcpy(out_ + size_, bytes, count);
        }
        size_ += count;
    }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* out_;
    std::size_t size_ = 0;
};

template <class Integer>
requires std::is_integral_v<Integer>
void put(Sink& sink, Integer value) {
    using Unsigned = std::make_unsigned_t<Integer>;
    auto bits = static_cast<Unsigned>(value);
    std::uint8_t bytes[sizeof(Integer)];
    for (std::size_t i = 0; i < sizeof(Integer); ++i) {
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    sink.put(bytes, sizeof(Integer));
}

void put(Sink& sink, bool value) {
    put(sink, static_cast<std::uint8_t>(value ? 1 : 0));
}

void put_count(Sink& sink, std::size_t count) {
    put(sink, static_cast<std::uint64_t>(count));
}

void put(Sink& sink, const std::string& text) {
    put_count(sink, text.size());
    sink.put(text.data(), text.size());
}

void put(Sink& sink, const Bytes& bytes) {
    put_count(sink, bytes.size());
    sink.put(bytes.data(), bytes.size());
}

template <std::size_t N> void put(Sink& sink, const std::array<std::uint8_t, N>& bytes) {
    sink.put(bytes.data(), N);
}

template <class T> void put(Sink& sink, const std::optional<T>& value);
template <class T> void put(Sink& sink, const std::vector<T>& items);
template <class A, class B> void put(Sink& sink, const std::pair<A, B>& pair);
template <class K, class V, class H> void put(Sink& sink, const Map<K, V, H>& map);

void put(Sink& sink, const wa::Jid& jid) {
    put(sink, jid.user);
    put(sink, jid.server);
    put(sink, jid.agent);
    put(sink, jid.device);
    put(sink, jid.integrator);
}

void put(Sink& sink, const wa::KeyPair& pair) {
    put_count(sink, pair.private_key.size() + pair.public_key.size());
    put(sink, pair.private_key);
    put(sink, pair.public_key);
}

void put(Sink& sink, const wa::DeviceRecord& device) {
    put(sink, device.phone_number);
    put(sink, device.lid);
    put(sink, device.registration_id);
    put(sink, device.noise_key);
    put(sink, device.identity_key);
    put(sink, device.signed_prekey);
    put(sink, device.signed_prekey_id);
    put(sink, device.signed_prekey_signature);
    put(sink, device.adv_secret);
    put(sink, device.account);
    put(sink, device.push_name);
    put(sink, device.app_version_primary);
    put(sink, device.app_version_secondary);
    put(sink, device.app_version_tertiary);
    put(sink, device.app_version_last_fetched);
    put(sink, device.edge_routing);
    put(sink, device.props_hash);
    put(sink, device.next_prekey_id);
}

void put(Sink& sink, const wa::AppStateSyncKey& key) {
    put(sink, key.key_data);
    put(sink, key.fingerprint);
    put(sink, key.timestamp);
}

void put(Sink& sink, const wa::HashState& state) {
    put(sink, state.version);
    put(sink, state.hash);
    put(sink, state.index_value_map);
}

void put(Sink& sink, const wa::LidMapping& mapping) {
    put(sink, mapping.lid);
    put(sink, mapping.phone_number);
    put(sink, mapping.created_at);
    put(sink, mapping.updated_at);
    put(sink, mapping.learning_source);
}

void put(Sink& sink, const wa::DeviceEntry& entry) {
    put(sink, entry.device_id);
    put(sink, entry.key_index);
}

void put(Sink& sink, const wa::DeviceListRecord& record) {
    put(sink, record.user);
    put(sink, record.devices);
    put(sink, record.timestamp);
    put(sink, record.phash);
}

void put(Sink& sink, const wa::TcTokenEntry& entry) {
    put(sink, entry.token);
    put(sink, entry.token_timestamp);
    put(sink, entry.sender_timestamp);
}

void put(Sink& sink, const PreKeyEntry& entry) {
    put(sink, entry.record);
    put(sink, entry.uploaded);
}

void put(Sink& sink, const SentMessageEntry& entry) {
    put(sink, entry.payload);
    put(sink, entry.sent_at);
}

template <class T> void put(Sink& sink, const std::optional<T>& value) {
    put(sink, value.has_value());
    if (value) {
        put(sink, *value);
    }
}

template <class T> void put(Sink& sink, const std::vector<T>& items) {
    put_count(sink, items.size());
    for (const auto& item : items) {
        put(sink, item);
    }
}

template <class A, class B> void put(Sink& sink, const std::pair<A, B>& pair) {
    put(sink, pair.first);
    put(sink, pair.second);
}

template <class K, class V, class H> void put(Sink& sink, const Map<K, V, H>& map) {
    put_count(sink, map.size());
    for (const auto& [key, value] : map) {
        put(sink, key);
        put(sink, value);
    }
}

void put(Sink& sink, const PersistedBackendState& state) {
    put(sink, state.identities);
    put(sink, state.sessions);
    put(sink, state.prekeys);
    put(sink, state.signed_prekeys);
    put(sink, state.sender_keys);
    put(sink, state.sync_keys);
    put(sink, state.latest_sync_key_id);
    put(sink, state.app_state_versions);
    put(sink, state.mutation_macs);
    put(sink, state.skdm_recipients);
    put(sink, state.lid_mappings);
    put(sink, state.pn_to_lid);
    put(sink, state.base_keys);
    put(sink, state.device_lists);
    put(sink, state.forget_marks);
    put(sink, state.tc_tokens);
    put(sink, state.sent_messages);
    put(sink, state.device);
}

// Marks the device's library credentials after the record, where a reader that does not know
// them ignores them.
constexpr std::array<std::uint8_t, 4> kLibraryCredsMark{'V', 'T', 'L', 'C'};

void put(Sink& sink, const PersistedBackendSnapshot& snapshot) {
    put(sink, snapshot.state);
    put(sink, snapshot.next_device_id);
    const auto& device = snapshot.state.device;
    if (device && !device->library_creds.empty()) {
        put(sink, kLibraryCredsMark);
        put(sink, device->library_creds);
    }
}

struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Source {
public:
    explicit Source(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    const std::uint8_t* take(std::size_t count) {
        if (count > bytes_.size() - at_) {
            throw Malformed(fmt::format("unexpected end of snapshot at byte {}", at_));
        }
        const auto* taken = bytes_.data() + at_;
        at_ += count;
        return taken;
    }
    std::size_t at() const { return at_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

template <class Integer>
requires std::is_integral_v<Integer>
void get(Source& source, Integer& value) {
    using Unsigned = std::make_unsigned_t<Integer>;
    const auto* bytes = source.take(sizeof(Integer));
    Unsigned bits = 0;
    for (std::size_t i = 0; i < sizeof(Integer); ++i) {
        bits |= static_cast<Unsigned>(static_cast<Unsigned>(bytes[i]) << (8 * i));
    }
    value = static_cast<Integer>(bits);
}

// A byte that must be 0 or 1.
bool get_flag(Source& source, std::string_view what) {
    const std::size_t at = source.at();
    const std::uint8_t byte = *source.take(1);
    if (byte > 1) {
        throw Malformed(fmt::format("invalid {} {} at byte {}", what, byte, at));
    }
    return byte == 1;
}

void get(Source& source, bool& value) {
    value = get_flag(source, "boolean");
}

std::uint64_t get_count(Source& source) {
    std::uint64_t count = 0;
    get(source, count);
    return count;
}

void get(Source& source, Bytes& bytes) {
    const std::uint64_t count = get_count(source);
    const auto* data = source.take(static_cast<std::size_t>(count));
    bytes.assign(data, data + count);
}

void get(Source& source, std::string& text) {
    const std::size_t at = source.at();
    const std::uint64_t count = get_count(source);
    const auto* data = source.take(static_cast<std::size_t>(count));
    text.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    if (!platform::text::is_valid_utf8(text)) {
        throw Malformed(fmt::format("text at byte {} is not UTF-8", at));
    }
}

template <std::size_t N> void get(Source& source, std::array<std::uint8_t, N>& bytes) {
    std::memcpy(bytes.data(), source.take(N), N);
}

template <class T> void get(Source& source, std::optional<T>& value);
template <class T> void get(Source& source, std::vector<T>& items);
template <class A, class B> void get(Source& source, std::pair<A, B>& pair);
template <class K, class V, class H> void get(Source& source, Map<K, V, H>& map);

void get(Source& source, wa::Jid& jid) {
    get(source, jid.user);
    get(source, jid.server);
    get(source, jid.agent);
    get(source, jid.device);
    get(source, jid.integrator);
}

void get(Source& source, wa::KeyPair& pair) {
    const std::size_t at = source.at();
    const std::uint64_t count = get_count(source);
    if (count != pair.private_key.size() + pair.public_key.size()) {
        throw Malformed(fmt::format("key pair of {} bytes at byte {}", count, at));
    }
    get(source, pair.private_key);
    get(source, pair.public_key);
}

void get(Source& source, wa::DeviceRecord& device) {
    get(source, device.phone_number);
    get(source, device.lid);
    get(source, device.registration_id);
    get(source, device.noise_key);
    get(source, device.identity_key);
    get(source, device.signed_prekey);
    get(source, device.signed_prekey_id);
    get(source, device.signed_prekey_signature);
    get(source, device.adv_secret);
    get(source, device.account);
    get(source, device.push_name);
    get(source, device.app_version_primary);
    get(source, device.app_version_secondary);
    get(source, device.app_version_tertiary);
    get(source, device.app_version_last_fetched);
    get(source, device.edge_routing);
    get(source, device.props_hash);
    get(source, device.next_prekey_id);
}

void get(Source& source, wa::AppStateSyncKey& key) {
    get(source, key.key_data);
    get(source, key.fingerprint);
    get(source, key.timestamp);
}

void get(Source& source, wa::HashState& state) {
    get(source, state.version);
    get(source, state.hash);
    get(source, state.index_value_map);
}

void get(Source& source, wa::LidMapping& mapping) {
    get(source, mapping.lid);
    get(source, mapping.phone_number);
    get(source, mapping.created_at);
    get(source, mapping.updated_at);
    get(source, mapping.learning_source);
}

void get(Source& source, wa::DeviceEntry& entry) {
    get(source, entry.device_id);
    get(source, entry.key_index);
}

void get(Source& source, wa::DeviceListRecord& record) {
    get(source, record.user);
    get(source, record.devices);
    get(source, record.timestamp);
    get(source, record.phash);
}

void get(Source& source, wa::TcTokenEntry& entry) {
    get(source, entry.token);
    get(source, entry.token_timestamp);
    get(source, entry.sender_timestamp);
}

void get(Source& source, PreKeyEntry& entry) {
    get(source, entry.record);
    get(source, entry.uploaded);
}

void get(Source& source, SentMessageEntry& entry) {
    get(source, entry.payload);
    get(source, entry.sent_at);
}

template <class T> void get(Source& source, std::optional<T>& value) {
    if (get_flag(source, "option tag")) {
        get(source, value.emplace());
    } else {
        value.reset();
    }
}

// No room is reserved from a count: a corrupt count runs out of bytes instead of memory.
template <class T> void get(Source& source, std::vector<T>& items) {
    const std::uint64_t count = get_count(source);
    items.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
        get(source, items.emplace_back());
    }
}

template <class A, class B> void get(Source& source, std::pair<A, B>& pair) {
    get(source, pair.first);
    get(source, pair.second);
}

// A key read twice keeps its later value.
template <class K, class V, class H> void get(Source& source, Map<K, V, H>& map) {
    const std::uint64_t count = get_count(source);
    map.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
        K key{};
        get(source, key);
        V value{};
        get(source, value);
        map.insert_or_assign(std::move(key), std::move(value));
    }
}

void get(Source& source, PersistedBackendState& state) {
    get(source, state.identities);
    get(source, state.sessions);
    get(source, state.prekeys);
    get(source, state.signed_prekeys);
    get(source, state.sender_keys);
    get(source, state.sync_keys);
    get(source, state.latest_sync_key_id);
    get(source, state.app_state_versions);
    get(source, state.mutation_macs);
    get(source, state.skdm_recipients);
    get(source, state.lid_mappings);
    get(source, state.pn_to_lid);
    get(source, state.base_keys);
    get(source, state.device_lists);
    get(source, state.forget_marks);
    get(source, state.tc_tokens);
    get(source, state.sent_messages);
    get(source, state.device);
}

// What follows the record is read only when it is marked as the library's credentials; anything
// else there is ignored.
void get_library_creds(Source& source, std::optional<wa::DeviceRecord>& device) {
    if (!device) {
        return;
    }
    try {
        std::array<std::uint8_t, 4> mark{};
        get(source, mark);
        if (mark != kLibraryCredsMark) {
            return;
        }
        std::string creds;
        get(source, creds);
        device->library_creds = std::move(creds);
    } catch (const Malformed&) {
    }
}

} // namespace

Bytes encode_snapshot(const PersistedBackendSnapshot& snapshot) {
    Sink measure;
    put(measure, snapshot);
    Bytes bytes(measure.size());
    Sink fill(bytes.data());
    put(fill, snapshot);
    return bytes;
}

Result<PersistedBackendSnapshot> decode_snapshot(std::span<const std::uint8_t> bytes) {
    Source source(bytes);
    PersistedBackendSnapshot snapshot;
    try {
        get(source, snapshot.state);
        get(source, snapshot.next_device_id);
    } catch (const Malformed& malformed) {
        return fail(malformed.what());
    }
    get_library_creds(source, snapshot.state.device);
    return snapshot;
}

} // namespace tarn::channels::whatsapp_backend

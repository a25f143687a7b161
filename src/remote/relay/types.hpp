#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "remote/relay/protocol.hpp"
#include "remote/relay/wire_json.hpp"

// The records the relay client keeps: this desktop's and the phones' records as the relay
// service issues them, the configuration of a connect, and one phone's secure session.
namespace tarn::remote::relay {

struct RemoteDesktopSummary {
    std::string device_id;
    std::string name;
    bool online = false;
    bool enabled = false;
    std::optional<std::string> last_seen_at;
};

struct RemoteMobileDeviceSummary {
    std::string id;
    std::string name;
    std::optional<std::string> install_id;
    std::optional<std::string> encryption_public_key;
    std::string status;
    std::string created_at;
    std::optional<std::string> last_seen_at;
    std::optional<std::string> revoked_at;
};

// Key texts: unpadded URL-safe base64 of 32 bytes.
struct RemoteEncryptionKeypair {
    std::string public_key;
    std::string private_key;
};

struct RemoteRelayConfig {
    std::string server_url;
    std::string token;
    std::map<std::string, std::string> sync_headers;
    RemoteDesktopSummary desktop;
    std::vector<RemoteMobileDeviceSummary> mobile_devices;
    std::optional<RemoteEncryptionKeypair> encryption_keypair;
};

// The argument `input` of remote_relay_connect.
struct RemoteRelayConnectInput {
    RemoteRelayConfig config;
    std::optional<std::string> reason;
    bool force = false;
};

using SessionKey = std::array<std::uint8_t, 32>;

// A later hello of a phone that has a session: it takes the session's place only once a box
// sealed with its key has opened, so a hello that merely names the phone's key displaces nothing.
struct RemoteHandshake {
    std::string session_id;
    SessionKey key{};

    RemoteHandshake() = default;
    RemoteHandshake(RemoteHandshake&&) noexcept;
    RemoteHandshake& operator=(RemoteHandshake&&) noexcept;
    RemoteHandshake(const RemoteHandshake&) = delete;
    RemoteHandshake& operator=(const RemoteHandshake&) = delete;
    ~RemoteHandshake();
};

// One phone's secure session; `gap_deadline` is set exactly while `pending` holds boxes, and
// every key of `pending` is above `receive_seq`.
struct RemoteCryptoSession {
    std::string mobile_device_id;
    std::string session_id;
    std::optional<std::chrono::steady_clock::time_point> gap_deadline;
    SessionKey key{};
    std::uint64_t send_seq = 0;
    std::uint64_t receive_seq = 0;
    std::map<std::uint64_t, RemoteEnvelope> pending;
    std::optional<RemoteHandshake> handshake;

    RemoteCryptoSession() = default;
    RemoteCryptoSession(RemoteCryptoSession&&) noexcept;
    RemoteCryptoSession& operator=(RemoteCryptoSession&&) noexcept;
    RemoteCryptoSession(const RemoteCryptoSession&) = delete;
    RemoteCryptoSession& operator=(const RemoteCryptoSession&) = delete;
    ~RemoteCryptoSession();
};

// The answer of connect and wake: {"status", "error"}, both always present.
struct RemoteRelayStatusSnapshot {
    std::string status;
    std::optional<std::string> error;

    Json to_json() const;
};

Result<RemoteDesktopSummary> read_desktop_summary(const Json& value);
Result<RemoteMobileDeviceSummary> read_mobile_device(const Json& value);
Result<std::vector<RemoteMobileDeviceSummary>> read_mobile_devices(const Json& value);
Result<RemoteEncryptionKeypair> read_encryption_keypair(const Json& value);
Result<RemoteRelayConnectInput> read_connect_input(const Json& value);

// What the record readers expect of text.
extern const WireShape kDesktopSummaryShape;
extern const WireShape kMobileDeviceListShape;

} // namespace tarn::remote::relay

template <> struct tarn::json::Codec<tarn::remote::relay::RemoteRelayConnectInput> {
    static tarn::Result<tarn::remote::relay::RemoteRelayConnectInput>
    read(const tarn::Json& value) {
        return tarn::remote::relay::read_connect_input(value);
    }
};

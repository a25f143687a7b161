#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "remote/relay/wire_json.hpp"

// The relay's wire records: one frame per websocket message, holding envelopes.
namespace tarn::remote::relay {

struct RemoteEndpoint {
    std::string role;
    std::string device_id;

    bool operator==(const RemoteEndpoint&) const = default;
};

struct RemoteEnvelope {
    std::uint8_t v = 1;
    std::string id;
    std::string type;
    std::uint64_t ts = 0;
    std::optional<std::string> request_id;
    std::optional<RemoteEndpoint> source;
    std::optional<RemoteEndpoint> target;
    Json payload;
};

struct RemoteBatch {
    std::uint8_t v = 1;
    std::vector<RemoteEnvelope> messages;
};

// Received messages longer than this are refused before they are read.
inline constexpr std::size_t kMaxReceivedFrameBytes = 65536;

inline constexpr std::string_view kRelayPing = "relay.ping";
inline constexpr std::string_view kRelayPong = "relay.pong";
inline constexpr std::string_view kSecureHello = "secure.hello";
inline constexpr std::string_view kSecureReady = "secure.ready";
inline constexpr std::string_view kSecureBox = "secure.box";
inline constexpr std::string_view kRelayError = "error";

inline constexpr std::string_view kDesktopRole = "desktop";
inline constexpr std::string_view kMobileRole = "mobile";

// Milliseconds since 1970-01-01 UTC, 0 for a clock before then.
std::uint64_t now_millis();

// The frame text of these envelopes: {"v":1,"messages":[…]}, compact, payload objects with their
// members sorted by key. Error: "Failed to encode desktop relay batch: …".
Result<std::string> encode_batch(std::vector<RemoteEnvelope> messages);

// One envelope as compact JSON text, written as in a frame.
std::string envelope_text(const RemoteEnvelope& envelope);
// One envelope as a JSON value, written as in a frame.
Json envelope_json(const RemoteEnvelope& envelope);

// A new envelope with a random 32-digit hexadecimal id and the current time.
RemoteEnvelope create_envelope(std::string_view type, Json payload,
                               std::optional<std::string> request_id,
                               std::optional<RemoteEndpoint> source,
                               std::optional<RemoteEndpoint> target);

// A "relay.ping" whose payload is {"t": now}; from and to the desktop when its device id is given.
RemoteEnvelope build_relay_ping(std::optional<std::string_view> desktop_device_id);

RemoteEndpoint desktop_endpoint(std::string device_id);
RemoteEndpoint mobile_endpoint(std::string device_id);

// Readers; errors are the reader's description ("missing field `payload`", …).
Result<RemoteEnvelope> read_envelope_text(std::string_view text);
Result<RemoteEnvelope> read_envelope(const Json& value);
Result<RemoteEndpoint> read_endpoint(const Json& value);

// A received frame's envelopes, and the reader's errors of those that did not read: one sender's
// broken envelope does not cost the others theirs.
struct ReceivedFrame {
    std::vector<RemoteEnvelope> messages;
    std::vector<std::string> unreadable;
};

// The checks every received websocket message passes, text and binary alike, with their errors:
// size, UTF-8, a readable frame, version 1.
Result<ReceivedFrame> read_received_frame(std::string_view bytes);

// What the envelope readers expect of text, for records that embed envelopes.
extern const WireShape kEnvelopeShape;

} // namespace tarn::remote::relay

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "remote/relay/protocol.hpp"
#include "remote/relay/state.hpp"

// What the desktop does with each frame the relay sends: pongs, relay errors, phones' hellos
// (a secure session per trusted phone) and sealed boxes, opened in sending order and handed to
// the interface. Nothing unsealed is taken as a phone's message.
namespace tarn::remote::relay {

// The most boxes one session holds ahead of the next expected number; a phone that goes beyond
// it loses its session as a stalled one does.
inline constexpr std::size_t kMaxPendingBoxes = 256;

// True when the frame held a relay pong. An error of the frame itself ends the connection; a
// phone's hello or box that cannot be served is refused, counted and logged at a bounded rate,
// and ends at most that phone's session.
boost::asio::awaitable<Result<bool>>
handle_socket_payload(RemoteRelayNativeState& state, std::string bytes, std::uint64_t generation);

boost::asio::awaitable<Status> handle_secure_hello(RemoteRelayNativeState& state,
                                                   const RemoteEnvelope& hello,
                                                   std::uint64_t generation);

// The inner envelopes the box completes, in sequence order.
Result<std::vector<RemoteEnvelope>> handle_secure_box(RemoteRelayNativeState& state,
                                                      std::uint64_t generation, RemoteEnvelope box);

// A plain "error" with code "secure_session_required" to the phone.
Status send_plain_error(RemoteRelayNativeState& state, std::optional<std::string> request_id,
                        std::optional<std::string> mobile_device_id, std::string message);

// Drops the sessions whose missing boxes did not come by their deadline.
void expire_receive_gaps(RemoteRelayNativeState& state, std::uint64_t generation);

} // namespace tarn::remote::relay

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "remote/relay/state.hpp"
#include "remote/relay/types.hpp"

// The live link to the relay service: token request, websocket, pings and keep-alive, the
// command queue, and reconnects with back-off. Each attempt runs as one detached task that
// changes the shared state only while its generation is current.
namespace tarn::remote::relay {

void spawn_connection(std::shared_ptr<RemoteRelayNativeState> state, RemoteRelayConfig config,
                      std::string reason, std::uint64_t generation);

// POST api/app/remote/desktop/token; the answer's `websocketUrl`.
boost::asio::awaitable<Result<std::string>>
fetch_relay_websocket_url(const RemoteRelayConfig& config, RemoteRelayNativeState& state);

void finish_connection_with_error(const std::shared_ptr<RemoteRelayNativeState>& state,
                                  std::uint64_t generation, const std::string& reason,
                                  std::string error);

boost::asio::awaitable<void> schedule_reconnect(std::shared_ptr<RemoteRelayNativeState> state,
                                                std::uint64_t generation, std::uint64_t delay_ms);

// min(unit * 2^attempts, cap) in milliseconds, saturating instead of overflowing.
std::uint64_t reconnect_delay_ms(std::uint32_t attempts, const RelayTimings& timings);

} // namespace tarn::remote::relay

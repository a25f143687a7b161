#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "platform/result.hpp"
#include "remote/direct/events.hpp"
#include "remote/direct/state.hpp"

// The direct-link host: a websocket server on one or every IPv4 interface whose peers exchange text
// with the interface on the route kDirectLinkPath. Its peers are strangers until the interface
// trusts their connection, once it carries a linked client (ConnectionMap::trust): it holds a
// bounded number of connections per address and in all, where a newcomer takes the place of the
// oldest stranger in its way, bounds what it queues for a stranger, and reads each connection no
// faster than the window takes what it sent.
namespace tarn::remote::direct {

inline constexpr std::uint16_t kDefaultHostPort = 39391;
inline constexpr std::string_view kDirectLinkPath = "/vesk-tarn-remote";

// Starts the server on `port` (kDefaultHostPort when none; 0 lets the system choose) of
// `address` (every interface when none) and answers the port it listens on. While a server runs,
// answers its port and binds nothing. Fails with "Could not listen on port {}: {}", or
// "Could not listen on {address}: {}" when the address is no IPv4 address of this computer.
Result<std::uint16_t> start_host(RemoteDirectState& state,
                                 const boost::asio::any_io_executor& executor, EventSink emit,
                                 std::optional<std::uint16_t> port,
                                 const std::optional<std::string>& address = std::nullopt);

// The running server's port, none when it is stopped.
std::optional<std::uint16_t> host_status(RemoteDirectState& state);

// Stops accepting and asks every host connection to close; does not wait for them.
void stop_host(RemoteDirectState& state);

} // namespace tarn::remote::direct

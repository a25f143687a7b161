#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "remote/direct/events.hpp"
#include "remote/direct/link_socket.hpp"
#include "remote/direct/state.hpp"

// The direct-link client: websockets to other computers' hosts.
namespace tarn::remote::direct {

// Opens a websocket to `url` (ws or wss) with only the headers the handshake needs: no Origin,
// subprotocol, token or cookie. Fails with the cause: "URL error: …", "HTTP format error: …",
// "IO error: …", "HTTP error: {status} {reason}", "WebSocket protocol error: …", or "Timeout: …"
// when the host takes more than ten seconds to accept the connection or to answer the upgrade.
boost::asio::awaitable<Result<std::shared_ptr<LinkSocket>>>
open_link(boost::asio::any_io_executor executor, std::string url);

// Connects and answers the new client connection's id; fails with
// "The computer could not be reached: {cause}".
boost::asio::awaitable<Result<std::uint64_t>> connect_client(RemoteDirectState& state,
                                                             boost::asio::any_io_executor executor,
                                                             EventSink emit, std::string url);

} // namespace tarn::remote::direct

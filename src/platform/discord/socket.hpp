#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"

namespace tarn::platform::discord {

// One websocket connection to the gateway, over TLS for wss:// and plain for ws://. Every
// operation runs on the executor the socket was opened with; one read and one write (or close)
// may be in flight at a time, and writes wait for each other.
class GatewaySocket {
public:
    // The error text of a read whose message was longer than the frame limit.
    static constexpr std::string_view kMessageTooBig = "message too big";
    // The error text of a read that found the connection ended without a close frame.
    static constexpr std::string_view kStreamEnded = "stream ended";

    virtual ~GatewaySocket() = default;

    // Whether the upgrade request names the websocket library in a User-Agent header.
    enum class UserAgent { Sent, LeftOut };

    // Connects to `url` (ws:// or wss://, path and query kept). Frames longer than
    // `max_frame_bytes` end the connection.
    static boost::asio::awaitable<Result<std::shared_ptr<GatewaySocket>>>
    open(const boost::asio::any_io_executor& executor, const std::string& url,
         std::size_t max_frame_bytes, UserAgent user_agent = UserAgent::Sent);

    // The next whole message; an error once the connection has ended.
    virtual boost::asio::awaitable<Result<std::string>> read() = 0;
    virtual boost::asio::awaitable<Status> write(const std::string& text) = 0;
    // The closing handshake with `code` (0: a close frame without code); a pending read then
    // ends.
    virtual boost::asio::awaitable<void> close(std::uint16_t code) = 0;
    // Drops the connection at once, without a closing handshake.
    virtual void abort() = 0;
    // The code the peer closed with, once it has.
    virtual std::optional<std::uint16_t> peer_close_code() const = 0;
    // The reason text the peer closed with (empty when none), once it has.
    virtual std::string peer_close_reason() const = 0;
};

} // namespace tarn::platform::discord

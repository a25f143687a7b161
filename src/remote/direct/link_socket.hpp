#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/websocket/open.hpp"

namespace tarn::remote::direct {

// An incoming message of the direct link holds at most this many bytes, and so does one frame.
inline constexpr std::size_t kMaxMessageBytes = 256 * 1024;

// One open websocket of the direct link, on the strand its two tasks run on: the reader reads,
// the writer writes, each on its own.
class LinkSocket {
public:
    enum class FrameKind {
        Text,
        // Binary: ignored (pings and pongs are answered by the websocket layer).
        Other,
        // The peer's Close, a read error or the end of the stream.
        End,
    };
    struct Frame {
        FrameKind kind = FrameKind::End;
        // The text of a Text frame; for End, what ended the reading.
        std::string text;
    };

    virtual ~LinkSocket() = default;

    virtual boost::asio::any_io_executor executor() = 0;
    virtual boost::asio::awaitable<Frame> read() = 0;
    // False when the frame could not be written.
    virtual boost::asio::awaitable<bool> write_text(const std::string& text) = 0;
    // A Close frame without a status code or reason.
    virtual boost::asio::awaitable<void> write_close() = 0;
    // Closes the socket at once; pending reads and writes end.
    virtual void abort() = 0;
};

using PlainWebSocket = platform::websocket::PlainStream;
using TlsWebSocket = platform::websocket::TlsStream;

// The link over a websocket whose handshake is done.
std::shared_ptr<LinkSocket> make_link_socket(std::unique_ptr<PlainWebSocket> socket);
std::shared_ptr<LinkSocket> make_link_socket(std::unique_ptr<TlsWebSocket> socket);

} // namespace tarn::remote::direct

#include "remote/direct/link_socket.hpp"

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace tarn::remote::direct {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

constexpr auto kOnTheStrand = asio::as_tuple(asio::use_awaitable);
// How long a closing handshake may take, whichever side began it.
constexpr auto kClosingTimeout = std::chrono::seconds(3);
// A peer is pinged after half of this without a frame and cut off after all of it. The same timer
// ends a connection that failed while its peer keeps its end open: the websocket layer waits for
// the peer to close before it reports the failure.
constexpr auto kSilenceTimeout = std::chrono::seconds(20);

template <class Stream> class WebSocketLink final : public LinkSocket {
public:
    explicit WebSocketLink(std::unique_ptr<Stream> socket) : socket_(std::move(socket)) {
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = kClosingTimeout;
        timeouts.idle_timeout = kSilenceTimeout;
        timeouts.keep_alive_pings = true;
        socket_->set_option(timeouts);
    }

    asio::any_io_executor executor() override { return socket_->get_executor(); }

    asio::awaitable<Frame> read() override {
        beast::flat_buffer buffer;
        auto [error, size] = co_await socket_->async_read(buffer, kOnTheStrand);
        if (error) {
            co_return Frame{FrameKind::End, error.message()};
        }
        if (!socket_->got_text()) {
            co_return Frame{FrameKind::Other, {}};
        }
        co_return Frame{FrameKind::Text, beast::buffers_to_string(buffer.data())};
    }

    asio::awaitable<bool> write_text(const std::string& text) override {
        socket_->text(true);
        auto [error, size] = co_await socket_->async_write(asio::buffer(text), kOnTheStrand);
        co_return !error;
    }

    asio::awaitable<void> write_close() override {
        co_await socket_->async_close(websocket::close_reason{}, kOnTheStrand);
    }

    void abort() override {
        beast::error_code ignored;
        beast::get_lowest_layer(*socket_).socket().close(ignored);
    }

private:
    std::unique_ptr<Stream> socket_;
};

} // namespace

std::shared_ptr<LinkSocket> make_link_socket(std::unique_ptr<PlainWebSocket> socket) {
    return std::make_shared<WebSocketLink<PlainWebSocket>>(std::move(socket));
}

std::shared_ptr<LinkSocket> make_link_socket(std::unique_ptr<TlsWebSocket> socket) {
    return std::make_shared<WebSocketLink<TlsWebSocket>>(std::move(socket));
}

} // namespace tarn::remote::direct

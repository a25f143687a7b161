#include "direct_link_peer.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace tarn::e2e {

namespace asio = boost::asio;
namespace beast = boost::beast;

struct DirectLinkPeer::Socket {
    asio::io_context io;
    beast::websocket::stream<asio::ip::tcp::socket> ws{io};
    beast::flat_buffer buffer;
};

DirectLinkPeer::DirectLinkPeer(std::uint16_t port) : socket_(std::make_unique<Socket>()) {
    socket_->ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    socket_->ws.handshake("127.0.0.1:" + std::to_string(port), "/vesk-tarn-remote");
    socket_->ws.text(true);
}

DirectLinkPeer::~DirectLinkPeer() {
    beast::error_code ignored;
    socket_->ws.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_->ws.next_layer().close(ignored);
    socket_->io.restart();
    socket_->io.poll();
}

void DirectLinkPeer::send(const std::string& frame) {
    bool written = false;
    socket_->ws.async_write(asio::buffer(frame), [&](beast::error_code, std::size_t) { written = true; });
    socket_->io.restart();
    while (!written && socket_->io.run_one() > 0) {
    }
}

void DirectLinkPeer::read_next() {
    reading_ = true;
    socket_->ws.async_read(socket_->buffer, [this](beast::error_code error, std::size_t) {
        reading_ = false;
        if (error) {
            closed_ = true;
            return;
        }
        const Json frame =
            Json::parse(beast::buffers_to_string(socket_->buffer.data()), nullptr, false);
        socket_->buffer.consume(socket_->buffer.size());
        if (frame.is_object() && frame.contains("messages") && frame["messages"].is_array()) {
            for (const auto& envelope : frame["messages"])
                received_.push_back(envelope);
        }
    });
}

bool DirectLinkPeer::wait_for(const std::function<bool(const std::vector<Json>&)>& done,
                              std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(received_)) {
        if (closed_ || std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!reading_)
            read_next();
        socket_->io.restart();
        socket_->io.run_one_until(deadline);
    }
    return true;
}

} // namespace tarn::e2e

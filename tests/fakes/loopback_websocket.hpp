#pragma once

// What the loopback websocket fakes share: the thread that accepts and serves their connections,
// and a served websocket whose writes go out in order.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace tarn::testing {

// Accepts on 127.0.0.1 at a free port and runs `serve` for each connection, all on one thread.
class LoopbackIoThread {
public:
    using Serve = std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket)>;

    explicit LoopbackIoThread(Serve serve);
    ~LoopbackIoThread();

    LoopbackIoThread(const LoopbackIoThread&) = delete;
    LoopbackIoThread& operator=(const LoopbackIoThread&) = delete;

    std::uint16_t port() const { return port_; }
    boost::asio::io_context& io() { return io_; }
    // Runs `work` on the thread.
    void post(std::function<void()> work);
    // Ends serving and joins the thread; the owner calls it before its own members go.
    void stop();

private:
    boost::asio::awaitable<void> accept_loop();

    Serve serve_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// One served websocket; used only on its fake's thread.
struct FakeWebSocket : std::enable_shared_from_this<FakeWebSocket> {
    struct Outgoing {
        enum class Kind { Text, Binary, Close, CloseWithoutCode } kind = Kind::Text;
        std::string text;
        std::uint16_t code = 0;
    };

    explicit FakeWebSocket(boost::beast::tcp_stream stream) : ws(std::move(stream)) {}

    // Queues a frame or a close; they go out in order.
    void send(Outgoing item);
    void send_text(std::string text) { send({Outgoing::Kind::Text, std::move(text)}); }
    void close_with(std::uint16_t code) { send({Outgoing::Kind::Close, {}, code}); }
    // Closes the connection without a closing handshake.
    void drop();

    boost::beast::websocket::stream<boost::beast::tcp_stream> ws;
    std::deque<Outgoing> outgoing;
    bool writing = false;
    bool ended = false;

private:
    static boost::asio::awaitable<void> drain(std::shared_ptr<FakeWebSocket> self);
};

} // namespace tarn::testing

/*
 * Runs one io_context on one thread, which accepts loopback connections and starts a coroutine for
 * each, and writes a websocket's frames one at a time. send fills a queue that drain empties. The
 * queue and its flags have no lock, so other threads must come in through post.
 */
#include "fakes/loopback_websocket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace tarn::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Awaited operations return their error in a tuple instead of throwing.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

LoopbackIoThread::LoopbackIoThread(Serve serve)
    : serve_(std::move(serve)), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    // Port 0 lets the system choose, so the real port is read back.
    port_ = acceptor_.local_endpoint().port();
    // Queued before run starts, since run returns at once without work.
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
}

LoopbackIoThread::~LoopbackIoThread() {
    stop();
}

void LoopbackIoThread::post(std::function<void()> work) {
    asio::post(io_, std::move(work));
}

void LoopbackIoThread::stop() {
    io_.stop();
    // Lets the destructor call this again after an explicit stop.
    if (thread_.joinable()) {
        thread_.join();
    }
}

asio::awaitable<void> LoopbackIoThread::accept_loop() {
    while (true) {
        auto [error, socket] = co_await acceptor_.async_accept(kTuple);
        if (error) {
            co_return;
        }
        asio::co_spawn(io_, serve_(std::move(socket)), asio::detached);
    }
}

void FakeWebSocket::send(Outgoing item) {
    outgoing.push_back(std::move(item));
    // Only one drain may run, as a websocket stream allows one write at a time.
    if (!writing) {
        writing = true;
        asio::co_spawn(ws.get_executor(), drain(shared_from_this()), asio::detached);
    }
}

void FakeWebSocket::drop() {
    ended = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
}

asio::awaitable<void> FakeWebSocket::drain(std::shared_ptr<FakeWebSocket> self) {
    while (!self->outgoing.empty() && !self->ended) {
        // Moved out so the text stays valid during the write.
        Outgoing item = std::move(self->outgoing.front());
        self->outgoing.pop_front();
        if (item.kind == Outgoing::Kind::Text || item.kind == Outgoing::Kind::Binary) {
            self->ws.binary(item.kind == Outgoing::Kind::Binary);
            auto [error, size] = co_await self->ws.async_write(asio::buffer(item.text), kTuple);
            if (error) {
                self->ended = true;
            }
        } else {
            websocket::close_reason reason;
            if (item.kind == Outgoing::Kind::Close) {
                reason = websocket::close_reason(static_cast<websocket::close_code>(item.code),
                                                 item.text);
            }
            auto [error] = co_await self->ws.async_close(reason, kTuple);
            self->ended = true;
        }
    }
    // Nothing is awaited after the loop's last check, so no send falls in between.
    self->writing = false;
}

} // namespace tarn::testing

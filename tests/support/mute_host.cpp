/*
 * Runs an Asio loop on its own thread that accepts loopback connections and gives each a timer
 * that closes it. Nothing is read or written; sockets and timers stay in the list until the server
 * goes.
 */
#include "support/mute_host.hpp"

#include <list>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace tarn::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct MuteHost::Server {
    explicit Server(std::chrono::milliseconds hold) : hold(hold) {}

    void accept_next() {
        acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error) {
                return;
            }
            // The close handler keeps a reference to this entry, which stays valid because a list
            // does not move its elements when it grows.
            auto& held = connections.emplace_back(std::move(socket), asio::steady_timer(io, hold));
            held.second.async_wait([&held](boost::system::error_code) {
                boost::system::error_code ignored;
                held.first.close(ignored);
            });
            accept_next();
        });
    }

    std::chrono::milliseconds hold;
    // Declared before the acceptor and connections, which use it and so must be destroyed first.
    asio::io_context io;
    tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
    std::list<std::pair<tcp::socket, asio::steady_timer>> connections;
    std::thread thread;
};

MuteHost::MuteHost(std::chrono::milliseconds hold) : server_(std::make_unique<Server>(hold)) {
    // Queued before the thread starts, because run() returns at once when there is no work.
    server_->accept_next();
    server_->thread = std::thread([server = server_.get()] { server->io.run(); });
}

MuteHost::~MuteHost() {
    server_->io.stop();
    server_->thread.join();
}

std::uint16_t MuteHost::port() const {
    return server_->acceptor.local_endpoint().port();
}

} // namespace tarn::testing

/*
 * Finds out whether a port is free by listening on it, trying again every 200 milliseconds until
 * the limit.
 */
#include "support/free_port.hpp"

#include <thread>

#include <boost/asio/io_context.hpp>

#include "platform/net/listen.hpp"

namespace tarn::testing {

bool wait_until_listenable(std::uint16_t port, std::chrono::seconds limit) {
    namespace asio = boost::asio;
    asio::io_context io;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        boost::system::error_code error;
        // The acceptor lives for one pass, so the port is released again before the caller uses
        // it.
        auto acceptor = platform::net::listen_on(
            io.get_executor(), asio::ip::tcp::endpoint(asio::ip::address_v4::any(), port), error);
        if (!error) {
            return true;
        }
        // Checked after an attempt, so even a zero limit tries once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

}  // namespace tarn::testing

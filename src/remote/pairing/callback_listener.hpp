#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "platform/net/unproven_connections.hpp"
#include "platform/result.hpp"
#include "remote/pairing/outcome.hpp"

namespace tarn::remote::pairing {

inline constexpr std::string_view kCallbackPath = "/trellin-pairing";

// The one-shot HTTP listener on 127.0.0.1 that receives Vesk Trellin's answer for one pairing
// session: POST kCallbackPath with a JSON callback. A callback with the session's exact state
// delivers the outcome (204); any other is refused (400) and the session goes on waiting; once
// the outcome is delivered the listener closes, and so it does when stopped or when its time
// limit passes (which delivers kExpired).
class CallbackListener : public std::enable_shared_from_this<CallbackListener> {
public:
    // Binds 127.0.0.1 on a port the system chooses; fails with the system's text.
    static Result<std::shared_ptr<CallbackListener>>
    bind(const boost::asio::any_io_executor& executor, std::string expected_state,
         std::shared_ptr<PairingOutcome> outcome);

    CallbackListener(boost::asio::any_io_executor executor, boost::asio::ip::tcp::acceptor acceptor,
                     std::uint16_t port, std::string expected_state,
                     std::shared_ptr<PairingOutcome> outcome);

    std::uint16_t port() const { return port_; }

    // Serves until stopped, until the outcome is delivered or until `lifetime` has passed.
    void start(std::chrono::milliseconds lifetime);
    // Accepts no new connection; exchanges under way finish. Any thread.
    void stop();

private:
    boost::asio::awaitable<void> accept_loop();
    static boost::asio::awaitable<void> serve(std::shared_ptr<CallbackListener> self,
                                              boost::asio::ip::tcp::socket socket);
    boost::asio::awaitable<void> exchange(boost::beast::tcp_stream& stream);
    boost::asio::awaitable<void> expire(std::chrono::milliseconds lifetime);

    boost::asio::any_io_executor executor_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer lifetime_;
    std::uint16_t port_;
    const std::string expected_state_;
    std::shared_ptr<PairingOutcome> outcome_;
    platform::net::UnprovenConnections open_{64};
};

} // namespace tarn::remote::pairing

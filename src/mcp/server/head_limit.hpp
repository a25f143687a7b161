#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

namespace tarn::mcp::server {

// The time a connection's request head may take to arrive, kept by one timer for the whole
// connection: arming a timer for each request and cancelling it once the head is in would cost
// more than a short request. The timer moves on only when it fires; it then ends a head past its
// deadline, or waits for the deadline of the head being read, or a whole limit more. It ends
// when its owner, the connection, lets it go (on the strand).
class HeadLimit : public std::enable_shared_from_this<HeadLimit> {
public:
    using Clock = std::chrono::steady_clock;

    // `expire` runs on `strand`, which the connection's task runs on too.
    static std::shared_ptr<HeadLimit> start(boost::asio::any_io_executor strand,
                                            Clock::duration limit, std::function<void()> expire);
    HeadLimit(boost::asio::any_io_executor strand, Clock::duration limit,
              std::function<void()> expire);

    // A head starts arriving now / has arrived.
    void begin_head();
    void end_head();

private:
    void wait_until(Clock::time_point at);
    void fired();

    boost::asio::steady_timer timer_;
    Clock::duration limit_;
    std::function<void()> expire_;
    std::optional<Clock::time_point> deadline_;
};

} // namespace tarn::mcp::server

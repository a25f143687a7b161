/*
 * Holds a reader back by two measures: a token bucket for messages per second, and byte counts of
 * what was handed over and not yet taken, one for the connection and one shared by its side. The
 * reader awaits ready, reads, then calls hand_over, whose callback lowers both counts again.
 */
#include "remote/direct/inflow.hpp"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarn::remote::direct {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// About one of the largest messages per connection, four per side.
constexpr std::size_t kLinkBytes = 256 * 1024;
constexpr std::size_t kSideBytes = 1024 * 1024;
constexpr double kMessagesPerSecond = 100;
// A release on another connection of the side wakes nobody here: look again this often.
constexpr auto kRecheck = std::chrono::milliseconds(20);

} // namespace

LinkInflow::LinkInflow(std::shared_ptr<SideInflow> side)
    : side_(std::move(side)), tokens_(kMessagesPerSecond) {}

asio::awaitable<void> LinkInflow::ready() {
    const auto now = Clock::now();
    // A quarter of a second adds 25 tokens; the cap limits a burst after a long silence to 100
    // messages.
    tokens_ = std::min(kMessagesPerSecond,
                       tokens_ + std::chrono::duration<double>(now - refilled_).count() *
                                     kMessagesPerSecond);
    refilled_ = now;
    if (tokens_ < 1) {
        asio::steady_timer pause(co_await asio::this_coro::executor,
                                 std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>((1 - tokens_) /
                                                                   kMessagesPerSecond)));
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        // Set outright, so that a timer firing late earns no extra tokens.
        tokens_ = 1;
        refilled_ = Clock::now();
    }
    tokens_ -= 1;
    while (own_->bytes.load() >= kLinkBytes || side_->bytes.load() >= kSideBytes) {
        co_await own_->taken.wait_for(kRecheck);
    }
}

std::function<void()> LinkInflow::hand_over(std::size_t bytes) {
    own_->bytes += bytes;
    side_->bytes += bytes;
    // Shares ownership of both counts, so it may run after this object is gone. It must run once:
    // a second call would wrap the unsigned counts.
    return [own = own_, side = side_, bytes] {
        own->bytes -= bytes;
        side->bytes -= bytes;
        own->taken.notify_one();
    };
}

} // namespace tarn::remote::direct

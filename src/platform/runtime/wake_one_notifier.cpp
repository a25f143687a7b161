#include "platform/runtime/wake_one_notifier.hpp"

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarn::platform::runtime {

namespace asio = boost::asio;

void WakeOneNotifier::notify_one() {
    // A full channel already holds the one permit.
    (void)permit_.try_send(boost::system::error_code{});
}

bool WakeOneNotifier::try_take() {
    bool taken = false;
    (void)permit_.try_receive([&taken](boost::system::error_code) { taken = true; });
    return taken;
}

asio::awaitable<bool> WakeOneNotifier::wait_for(std::chrono::steady_clock::duration timeout) {
    if (try_take()) {
        co_return true;
    }
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, timeout);
    // Both results are looked at: a permit taken while the timer also fired is not lost.
    auto [order, permit_error, timer_error] =
        co_await asio::experimental::make_parallel_group(async_wait(asio::deferred),
                                                         timer.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)order;
    (void)timer_error;
    co_return !permit_error;
}

} // namespace tarn::platform::runtime

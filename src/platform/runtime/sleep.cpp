/*
 * Waits on a steady timer kept in the coroutine's own frame; a zero or negative duration has
 * already expired and completes promptly.
 */
#include "platform/runtime/sleep.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarn::platform::runtime {

namespace asio = boost::asio;

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

} // namespace tarn::platform::runtime

#pragma once

#include <chrono>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

namespace tarn::platform::runtime {

// A wake-up signal for one waiting task. A notify while nobody waits is kept as one permit for
// the next wait; any number of such notifies keep exactly one.
class WakeOneNotifier {
public:
    explicit WakeOneNotifier(boost::asio::any_io_executor executor) : permit_(executor, 1) {}

    WakeOneNotifier(const WakeOneNotifier&) = delete;
    WakeOneNotifier& operator=(const WakeOneNotifier&) = delete;

    // Callable from any thread.
    void notify_one();

    // Takes the permit when one is there; never waits.
    bool try_take();

    // Completes with an error code once a permit is taken (or the wait is cancelled).
    template <class CompletionToken> auto async_wait(CompletionToken&& token) {
        return permit_.async_receive(std::forward<CompletionToken>(token));
    }

    // True when a permit ended the wait, false when `timeout` passed first.
    boost::asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration timeout);

private:
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> permit_;
};

} // namespace tarn::platform::runtime

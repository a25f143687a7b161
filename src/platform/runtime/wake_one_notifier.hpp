#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

namespace tarn::platform::runtime {

// A wake-up signal for one waiting task. A notify while nobody waits is kept as one permit for
// the next wait; any number of such notifies keep exactly one.
class WakeOneNotifier {
public:
    WakeOneNotifier() = default;
    WakeOneNotifier(const WakeOneNotifier&) = delete;
    WakeOneNotifier& operator=(const WakeOneNotifier&) = delete;

    // Callable from any thread.
    void notify_one();

    // Takes the permit when one is there; never waits.
    bool try_take();

    // True when a permit ended the wait, false when `timeout` passed first.
    boost::asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration timeout);

    // Waits until one of `notifiers` holds a permit or `until` has come, then takes every permit
    // there is; answers, per notifier, whether it had one.
    static boost::asio::awaitable<std::vector<bool>>
    wait_any(std::span<WakeOneNotifier* const> notifiers,
             std::chrono::steady_clock::time_point until);

private:
    using Wakeup = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

    // Makes `wakeup` the channel a notify signals; answers whether a permit is already there.
    bool arm(std::shared_ptr<Wakeup> wakeup);
    // Forgets the channel and takes the permit when there is one.
    bool disarm_and_take();

    std::mutex mutex_;
    bool permit_ = false;
    // Each wait signals through a channel of its own, dropped afterwards: a channel whose
    // receive was cancelled is never used again.
    std::shared_ptr<Wakeup> wakeup_;
};

} // namespace tarn::platform::runtime

/*
 * Keeps a permit in each notifier and lends them all one channel for the length of a wait. A wait
 * arms every notifier, suspends only if none held a permit, then disarms them and collects the
 * permits. The channel merely ends the suspension; the permits decide the answer.
 */
#include "platform/runtime/wake_one_notifier.hpp"

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/time/bounded_wait.hpp"

namespace tarn::platform::runtime {

namespace asio = boost::asio;

void WakeOneNotifier::notify_one() {
    std::shared_ptr<Wakeup> wakeup;
    {
        std::lock_guard lock(mutex_);
        // Permit and channel are handled under one lock: a notify before arm leaves a permit that
        // arm reports, and one after it finds the channel to signal.
        permit_ = true;
        wakeup = wakeup_;
    }
    if (wakeup) {
        // A full channel has been signalled already.
        (void)wakeup->try_send(boost::system::error_code{});
    }
}

bool WakeOneNotifier::try_take() {
    std::lock_guard lock(mutex_);
    return std::exchange(permit_, false);
}

bool WakeOneNotifier::arm(std::shared_ptr<Wakeup> wakeup) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier channel, so a notifier serves one wait at a time.
    wakeup_ = std::move(wakeup);
    return permit_;
}

bool WakeOneNotifier::disarm_and_take() {
    std::lock_guard lock(mutex_);
    wakeup_.reset();
    return std::exchange(permit_, false);
}

asio::awaitable<bool> WakeOneNotifier::wait_for(std::chrono::steady_clock::duration timeout) {
    // The array lives in this coroutine's frame, so the span stays valid while wait_any is
    // suspended.
    WakeOneNotifier* const self[] = {this};
    const auto until = std::chrono::steady_clock::now() +
                       time::bounded_wait<std::chrono::steady_clock::duration>(timeout);
    auto taken = co_await wait_any(self, until);
    co_return taken.front();
}

asio::awaitable<std::vector<bool>>
WakeOneNotifier::wait_any(std::span<WakeOneNotifier* const> notifiers,
                          std::chrono::steady_clock::time_point until) {
    const auto executor = co_await asio::this_coro::executor;
    auto wakeup = std::make_shared<Wakeup>(executor, 1);
    bool ready = false;
    for (auto* notifier : notifiers) {
        // The call stands left of `||`, so a permit found early does not leave later notifiers
        // unarmed.
        ready = notifier->arm(wakeup) || ready;
    }
    if (!ready) {
        asio::steady_timer timer(executor, until);
        // The first to finish cancels the other. Which one it was does not matter: a permit that
        // arrives as the timer fires is still taken below.
        auto [order, wakeup_error, timer_error] =
            co_await asio::experimental::make_parallel_group(wakeup->async_receive(asio::deferred),
                                                             timer.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        (void)order;
        (void)wakeup_error;
        (void)timer_error;
    }
    std::vector<bool> taken;
    taken.reserve(notifiers.size());
    for (auto* notifier : notifiers) {
        taken.push_back(notifier->disarm_and_take());
    }
    co_return taken;
}

} // namespace tarn::platform::runtime

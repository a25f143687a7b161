/*
 * Gives each registered task a channel of its own in a locked list and wakes them all by sending
 * to every channel. A Registration remembers its place in the list and erases it when destroyed,
 * so the notifier must outlive its registrations.
 */
#include "platform/runtime/wake_all_notifier.hpp"

#include <utility>
#include <vector>

#include <boost/asio/use_awaitable.hpp>

namespace tarn::platform::runtime {

WakeAllNotifier::Registration::Registration(WakeAllNotifier& notifier, Waiters::iterator position)
    : notifier_(&notifier), position_(position), channel_(*position) {}

// The source loses its notifier, so its destructor does not erase the same list entry again.
WakeAllNotifier::Registration::Registration(Registration&& other) noexcept
    : notifier_(std::exchange(other.notifier_, nullptr)), position_(other.position_),
      channel_(std::move(other.channel_)) {}

WakeAllNotifier::Registration::~Registration() {
    if (notifier_ != nullptr) {
        std::lock_guard lock(notifier_->mutex_);
        notifier_->waiters_.erase(position_);
    }
}

boost::asio::awaitable<void> WakeAllNotifier::Registration::wait() {
    co_await channel_->async_receive(boost::asio::use_awaitable);
}

WakeAllNotifier::Registration
WakeAllNotifier::register_waiter(const boost::asio::any_io_executor& executor) {
    // Room for one wake, so a wake that comes before the wait is kept for it.
    auto channel = std::make_shared<Channel>(executor, 1);
    std::lock_guard lock(mutex_);
    // A list keeps the other registrations' iterators valid while entries come and go.
    waiters_.push_front(std::move(channel));
    return Registration(*this, waiters_.begin());
}

void WakeAllNotifier::notify_all() {
    std::vector<std::shared_ptr<Channel>> registered;
    {
        std::lock_guard lock(mutex_);
        // The copied pointers keep each channel alive through the sends, which run without the
        // lock.
        registered.assign(waiters_.begin(), waiters_.end());
    }
    for (const auto& channel : registered) {
        // A full channel already holds a wake; one is enough.
        (void)channel->try_send(boost::system::error_code{});
    }
}

}  // namespace tarn::platform::runtime

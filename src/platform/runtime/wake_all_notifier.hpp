#pragma once

#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

namespace tarn::platform::runtime {

// Wakes every task registered at the moment of notify_all, also one that registered but has not
// begun to wait yet. A wake with nobody registered leaves nothing behind. Waiters follow the
// order register, check their condition again, then wait, so no change between check and wait
// is missed.
class WakeAllNotifier {
    using Channel =
        boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
    using Waiters = std::list<std::shared_ptr<Channel>>;

public:
    // One registered waiter; dropping it unregisters.
    class Registration {
    public:
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&&) = delete;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

        // Completes once a notify_all has come after the registration. A cancelled wait throws
        // boost::system::system_error.
        boost::asio::awaitable<void> wait();

    private:
        friend class WakeAllNotifier;
        Registration(WakeAllNotifier& notifier, Waiters::iterator position);

        WakeAllNotifier* notifier_;
        Waiters::iterator position_;
        std::shared_ptr<Channel> channel_;
    };

    WakeAllNotifier() = default;
    WakeAllNotifier(const WakeAllNotifier&) = delete;
    WakeAllNotifier& operator=(const WakeAllNotifier&) = delete;

    // The executor is where the waiting task resumes.
    Registration register_waiter(const boost::asio::any_io_executor& executor);
    void notify_all();

private:
    std::mutex mutex_;
    Waiters waiters_;
};

}  // namespace tarn::platform::runtime

#pragma once

#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace tarn::platform::runtime {

// A value that tasks use one at a time. `lock()` suspends the calling task (never a thread)
// until the value is free; waiters are served in arrival order.
template <class T> class AsyncMutex {
public:
    template <class... Args>
    explicit AsyncMutex(boost::asio::any_io_executor executor, Args&&... args)
        : slot_(std::move(executor), 1), value_(std::forward<Args>(args)...) {}

    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Access to the value for as long as it lives; releases the lock when destroyed.
    class Guard {
    public:
        Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() { unlock(); }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

        // Releases early; the guard is empty afterwards.
        void unlock() {
            if (auto* owner = std::exchange(owner_, nullptr)) {
                owner->slot_.try_receive([](boost::system::error_code) {});
            }
        }

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* owner) : owner_(owner) {}
        AsyncMutex* owner_;
    };

    boost::asio::awaitable<Guard> lock() {
        // A free slot means nobody waits: taking it at once keeps the order and spares the
        // channel's posted completion, a wake-up of another thread.
        if (slot_.try_send(boost::system::error_code{})) {
            co_return Guard(this);
        }
        // The one-slot channel is full while someone holds the lock; a sender waits for room.
        co_await slot_.async_send(boost::system::error_code{}, boost::asio::use_awaitable);
        co_return Guard(this);
    }

    // The lock when it is free at once, none while someone holds it; never waits.
    std::optional<Guard> try_lock() {
        if (!slot_.try_send(boost::system::error_code{})) {
            return std::nullopt;
        }
        return Guard(this);
    }

private:
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> slot_;
    T value_;
};

} // namespace tarn::platform::runtime

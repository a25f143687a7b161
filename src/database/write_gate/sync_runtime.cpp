/*
 * Holds the gates that background work and database writes wait at: two on-off flags and a pause
 * that can be nested. Writers are counted through guards; a pause keeps new ones out, and the
 * first pause also waits for the count to reach zero. Each wait registers with a notifier, checks
 * its condition once more and only then sleeps, because a wake-up sent between the first check and
 * the registration would be lost.
 */
#include "database/write_gate/sync_runtime.hpp"

#include <utility>

#include <boost/asio/this_coro.hpp>

namespace tarn::database::write_gate {

namespace asio = boost::asio;

// Results of `co_await` go into named variables before use: g++ 12 may destroy temporaries of a
// `co_await` expression twice.

DbWriteGuard::DbWriteGuard(DbWriteGuard&& other) noexcept
    : state_(std::move(other.state_)), released_(std::exchange(other.released_, true)) {}

DbWriteGuard& DbWriteGuard::operator=(DbWriteGuard&& other) noexcept {
    if (this != &other) {
        // Gives back the write this guard already holds; overwriting it would leave the writer
        // count raised and a pause waiting forever.
        release();
        state_ = std::move(other.state_);
        released_ = std::exchange(other.released_, true);
    }
    return *this;
}

DbWriteGuard::~DbWriteGuard() {
    release();
}

void DbWriteGuard::release() {
    // The flag lets a guard count its writer down only once, even when the destructor follows an
    // earlier release; a moved-from guard has it set too.
    if (!released_) {
        released_ = true;
        state_->leave_writer();
    }
    state_.reset();
}

void SyncRuntimeState::set_database_ready(bool ready) {
    // Stored before the wake-up, since woken waiters read the flag again and would go back to
    // sleep on the old value.
    database_ready_.store(ready);
    if (ready) {
        database_ready_notify_.notify_all();
    }
}

void SyncRuntimeState::set_background_work_enabled(bool enabled) {
    background_work_enabled_.store(enabled);
    if (enabled) {
        background_work_notify_.notify_all();
    }
}

asio::awaitable<void> SyncRuntimeState::wait_for_database_ready() {
    co_await wait_for_flag(database_ready_, database_ready_notify_);
}

asio::awaitable<void> SyncRuntimeState::wait_for_background_work_enabled() {
    co_await wait_for_flag(background_work_enabled_, background_work_notify_);
}

asio::awaitable<void> SyncRuntimeState::wait_for_flag(const std::atomic<bool>& flag,
                                                      platform::runtime::WakeAllNotifier& notifier) {
    const auto executor = co_await asio::this_coro::executor;
    while (!flag.load()) {
        auto registration = notifier.register_waiter(executor);
        if (flag.load()) {
            break;
        }
        co_await registration.wait();
    }
}

// The writer counts itself before it looks at the pause a second time, and the first pauser
// raises the pause before it looks at the writers: one of the two always sees the other.
bool SyncRuntimeState::try_enter_writer() {
    if (write_pause_depth_.load() != 0) {
        return false;
    }
    active_writers_.fetch_add(1);
    if (write_pause_depth_.load() == 0) {
        return true;
    }
    // A pauser may have seen this short-lived count and begun to wait, so it is taken back through
    // leave_writer, which wakes it.
    leave_writer();
    return false;
}

void SyncRuntimeState::leave_writer() {
    if (active_writers_.fetch_sub(1) == 1) {
        writers_idle_notify_.notify_all();
    }
}

asio::awaitable<DbWriteGuard> SyncRuntimeState::acquire_db_write() {
    const auto executor = co_await asio::this_coro::executor;
    while (!try_enter_writer()) {
        auto registration = write_pause_released_notify_.register_waiter(executor);
        if (try_enter_writer()) {
            break;
        }
        co_await registration.wait();
    }
    // The writer is already counted here; the guard takes over the duty to count it down.
    co_return DbWriteGuard(shared_from_this());
}

std::optional<DbWriteGuard> SyncRuntimeState::try_acquire_db_write() {
    if (!try_enter_writer()) {
        return std::nullopt;
    }
    return DbWriteGuard(shared_from_this());
}

asio::awaitable<void> SyncRuntimeState::wait_for_writers_idle() {
    const auto executor = co_await asio::this_coro::executor;
    while (active_writers_.load() != 0) {
        auto registration = writers_idle_notify_.register_waiter(executor);
        if (active_writers_.load() == 0) {
            break;
        }
        co_await registration.wait();
    }
}

asio::awaitable<void> SyncRuntimeState::set_write_pause(bool active) {
    if (active) {
        if (write_pause_depth_.fetch_add(1) == 0) {
            co_await wait_for_writers_idle();
        }
        co_return;
    }
    std::uint64_t before = write_pause_depth_.load();
    // A failed exchange reloads `before`. From 2 the depth goes to 1 and writers stay out; from 1
    // it goes to 0 and they are woken; at 0 it stays 0 instead of wrapping round to a huge number.
    while (!write_pause_depth_.compare_exchange_weak(before, before > 0 ? before - 1 : 0)) {
    }
    if (before <= 1) {
        write_pause_released_notify_.notify_all();
    }
}

} // namespace tarn::database::write_gate

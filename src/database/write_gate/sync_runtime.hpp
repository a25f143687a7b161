#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "platform/runtime/wake_all_notifier.hpp"

// The gates through which the interface tells the backend when it may touch the application
// database: database ready, background work enabled, and the write pause that backend writers
// respect by taking a DbWriteGuard. Everything lives in memory; every start begins closed.
namespace tarn::database::write_gate {

class SyncRuntimeState;

// Held by a backend writer while it writes; counted as an active writer until dropped.
class DbWriteGuard {
public:
    DbWriteGuard(DbWriteGuard&& other) noexcept;
    DbWriteGuard& operator=(DbWriteGuard&& other) noexcept;
    DbWriteGuard(const DbWriteGuard&) = delete;
    DbWriteGuard& operator=(const DbWriteGuard&) = delete;
    ~DbWriteGuard();

private:
    friend class SyncRuntimeState;
    explicit DbWriteGuard(std::shared_ptr<SyncRuntimeState> state) : state_(std::move(state)) {}

    void release();

    std::shared_ptr<SyncRuntimeState> state_;
    // Set once the writer has been uncounted (also when moved from).
    bool released_ = false;
};

// Create with std::make_shared: acquire_db_write hands each guard a further handle.
class SyncRuntimeState : public std::enable_shared_from_this<SyncRuntimeState> {
public:
    SyncRuntimeState() = default;
    SyncRuntimeState(const SyncRuntimeState&) = delete;
    SyncRuntimeState& operator=(const SyncRuntimeState&) = delete;

    // True wakes every task waiting for the gate; false stops nothing already past it.
    void set_database_ready(bool ready);
    void set_background_work_enabled(bool enabled);

    // Begins (true) or ends (false) one write pause; pauses nest. Beginning the first pause
    // completes once no writer holds a guard; ending the last one releases waiting writers.
    boost::asio::awaitable<void> set_write_pause(bool active);

    boost::asio::awaitable<void> wait_for_database_ready();
    boost::asio::awaitable<void> wait_for_background_work_enabled();

    // Completes once no write pause is in force, with the caller counted as a writer.
    boost::asio::awaitable<DbWriteGuard> acquire_db_write();
    // The same without waiting: none while a write pause is in force.
    std::optional<DbWriteGuard> try_acquire_db_write();

    // A writer that left work for background tasks (a queued row) says so after its write.
    void announce_write() { announced_writes_notify_.notify_all(); }
    // For a task that waits for such work: register, look at the database, then wait on the
    // registration, so that no announcement in between is missed.
    platform::runtime::WakeAllNotifier::Registration
    register_for_announced_writes(const boost::asio::any_io_executor& executor) {
        return announced_writes_notify_.register_waiter(executor);
    }

    bool database_ready() const { return database_ready_.load(); }
    bool background_work_enabled() const { return background_work_enabled_.load(); }
    std::uint64_t write_pause_depth() const { return write_pause_depth_.load(); }
    std::uint64_t active_writers() const { return active_writers_.load(); }

private:
    friend class DbWriteGuard;

    // Counts the caller as a writer unless a pause is (or just came) in force.
    bool try_enter_writer();
    void leave_writer();
    boost::asio::awaitable<void> wait_for_flag(const std::atomic<bool>& flag,
                                               platform::runtime::WakeAllNotifier& notifier);
    boost::asio::awaitable<void> wait_for_writers_idle();

    std::atomic<bool> database_ready_{false};
    std::atomic<bool> background_work_enabled_{false};
    std::atomic<std::uint64_t> write_pause_depth_{0};
    std::atomic<std::uint64_t> active_writers_{0};
    platform::runtime::WakeAllNotifier database_ready_notify_;
    platform::runtime::WakeAllNotifier background_work_notify_;
    platform::runtime::WakeAllNotifier writers_idle_notify_;
    platform::runtime::WakeAllNotifier write_pause_released_notify_;
    platform::runtime::WakeAllNotifier announced_writes_notify_;
};

} // namespace tarn::database::write_gate

#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

namespace tarn::platform::runtime {

// The threads blocking work runs on. A thread that has just finished a job stays awake a short
// while before it sleeps, one thread at a time: work handed over in quick succession (a caller's
// next step, the next request of a client) is taken by a thread that is already running instead
// of waiting for a sleeping one to be woken, which on a virtual machine costs tens of
// microseconds. A job that finds no thread awake wakes a sleeping one, so jobs never wait for
// each other while a thread is free.
class BlockingPool : public boost::asio::execution_context {
public:
    class Executor;
    using executor_type = Executor;

    explicit BlockingPool(unsigned threads);
    // Stops and joins; jobs that never ran are destroyed.
    ~BlockingPool();

    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    Executor get_executor() noexcept;

    // The threads end after the job each is running; queued jobs are left unrun.
    void stop();
    void join();

private:
    using Job = std::move_only_function<void()>;

    void submit(Job job);
    void run();
    // Returns once a job is queued or the while is over, or at once when another thread is
    // awake already.
    void stay_awake();
    bool on_own_thread() const noexcept;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopped_ = false;
    std::atomic<std::size_t> queued_{0};
    std::atomic<bool> awake_{false};
    std::vector<std::thread> threads_;
};

// An executor of the pool, usable wherever an `any_io_executor` is (strands, `post`,
// `co_spawn`). By default, work it is given from one of the pool's threads runs at once on
// that thread; with `blocking.never` (as `post` asks) it is always queued.
class BlockingPool::Executor {
public:
    bool running_in_this_thread() const noexcept { return pool_->on_own_thread(); }

    BlockingPool& query(boost::asio::execution::context_t) const noexcept { return *pool_; }
    boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) const noexcept {
        if (never_blocks_) {
            return boost::asio::execution::blocking.never;
        }
        return boost::asio::execution::blocking.possibly;
    }
    Executor require(boost::asio::execution::blocking_t::never_t) const noexcept {
        return {pool_, true};
    }
    Executor require(boost::asio::execution::blocking_t::possibly_t) const noexcept {
        return {pool_, false};
    }

    template <class F> void execute(F work) const {
        if (!never_blocks_ && pool_->on_own_thread()) {
            std::move(work)();
            return;
        }
        pool_->submit(Job(std::move(work)));
    }

    friend bool operator==(const Executor& a, const Executor& b) noexcept {
        return a.pool_ == b.pool_ && a.never_blocks_ == b.never_blocks_;
    }
    friend bool operator!=(const Executor& a, const Executor& b) noexcept { return !(a == b); }

private:
    friend class BlockingPool;
    Executor(BlockingPool* pool, bool never_blocks) noexcept
        : pool_(pool), never_blocks_(never_blocks) {}

    BlockingPool* pool_;
    bool never_blocks_;
};

inline BlockingPool::Executor BlockingPool::get_executor() noexcept {
    return {this, false};
}

} // namespace tarn::platform::runtime

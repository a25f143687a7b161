#include "platform/runtime/blocking_pool.hpp"

#include <chrono>

namespace tarn::platform::runtime {

namespace {

// How long a thread that has finished its job stays awake for the next one. Long enough for a
// caller to take the answer and hand over its next step; short enough that the one thread awake
// costs little when no work follows.
constexpr std::chrono::microseconds kAwakeAfterJob{200};

thread_local const BlockingPool* current_pool = nullptr;

} // namespace

BlockingPool::BlockingPool(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { run(); });
    }
}

BlockingPool::~BlockingPool() {
    stop();
    join();
    // A job destroyed here may hand the pool another (a coroutine frame ending, say), so the queue
    // is taken out under the lock until it stays empty.
    while (true) {
        std::deque<Job> left;
        {
            std::lock_guard lock(mutex_);
            left.swap(jobs_);
        }
        if (left.empty()) {
            break;
        }
        left.clear();
    }
    shutdown();
}

void BlockingPool::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

void BlockingPool::join() {
    for (auto& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

bool BlockingPool::on_own_thread() const noexcept {
    return current_pool == this;
}

void BlockingPool::submit(Job job) {
    bool wake_one = false;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        queued_.fetch_add(1, std::memory_order_release);
        // The thread awake takes one job; any more need a sleeping thread woken.
        wake_one = jobs_.size() > (awake_.load(std::memory_order_acquire) ? 1U : 0U);
    }
    if (wake_one) {
        wake_.notify_one();
    }
}

void BlockingPool::stay_awake() {
    bool expected = false;
    if (!awake_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        return;
    }
    const auto until = std::chrono::steady_clock::now() + kAwakeAfterJob;
    while (queued_.load(std::memory_order_acquire) == 0 &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    // A job handed over meanwhile is in the queue, which the wait below looks at first.
    awake_.store(false, std::memory_order_release);
}

void BlockingPool::run() {
    current_pool = this;
    bool just_worked = false;
    while (true) {
        if (just_worked) {
            stay_awake();
        }
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
            if (stopped_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            queued_.fetch_sub(1, std::memory_order_relaxed);
        }
        job();
        just_worked = true;
    }
}

} // namespace tarn::platform::runtime

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>

#include "platform/runtime/wake_one_notifier.hpp"

namespace tarn::jobs {

// What other tasks hold of a dispatcher loop: its refresh notifier (notify-one, one stored
// wake-up) and the stop request made at quit.
class LoopControl {
public:
    explicit LoopControl(boost::asio::any_io_executor executor)
        : notify_(std::make_shared<platform::runtime::WakeOneNotifier>(std::move(executor))) {}

    const std::shared_ptr<platform::runtime::WakeOneNotifier>& notify() const { return notify_; }

    void refresh() { notify_->notify_one(); }

    // Asks the loop to end at its next wake-up, and wakes it.
    void request_stop();
    bool stop_requested() const { return stop_requested_.load(); }

    // Called by the loop itself.
    void mark_running();
    void mark_finished();

    // True once the loop has ended (or never ran) within `timeout`.
    bool wait_finished(std::chrono::milliseconds timeout);

private:
    std::shared_ptr<platform::runtime::WakeOneNotifier> notify_;
    std::atomic<bool> stop_requested_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    bool running_ = false;
};

} // namespace tarn::jobs

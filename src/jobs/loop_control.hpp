#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/runtime/wake_one_notifier.hpp"

namespace tarn::jobs {

// What other tasks hold of a dispatcher loop: its refresh notifier (notify-one, one stored
// wake-up) and the stop request made at quit.
class LoopControl {
public:
    LoopControl() : notify_(std::make_shared<platform::runtime::WakeOneNotifier>()) {}

    const std::shared_ptr<platform::runtime::WakeOneNotifier>& notify() const { return notify_; }

    void refresh() { notify_->notify_one(); }

    // Asks the loop to end at its next wake-up, and wakes it. Work already begun goes on.
    void request_stop();
    bool stop_requested() const;

    // Called by the loop around database work and its announcements; begin_work refuses once a
    // stop is requested.
    bool begin_work();
    void end_work();

    // True once no work is under way, within `timeout`. A loop parked at a closed gate or in a
    // wait holds nothing and counts as idle.
    bool wait_idle(std::chrono::milliseconds timeout);

private:
    std::shared_ptr<platform::runtime::WakeOneNotifier> notify_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool stop_requested_ = false;
    bool working_ = false;
};

} // namespace tarn::jobs

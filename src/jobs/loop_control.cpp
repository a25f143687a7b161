#include "jobs/loop_control.hpp"

namespace tarn::jobs {

void LoopControl::request_stop() {
    stop_requested_.store(true);
    notify_->notify_one();
}

void LoopControl::mark_running() {
    std::lock_guard lock(mutex_);
    running_ = true;
}

void LoopControl::mark_finished() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    finished_.notify_all();
}

bool LoopControl::wait_finished(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return finished_.wait_for(lock, timeout, [this] { return !running_; });
}

} // namespace tarn::jobs

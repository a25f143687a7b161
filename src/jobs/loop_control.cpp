#include "jobs/loop_control.hpp"

namespace tarn::jobs {

void LoopControl::request_stop() {
    {
        std::lock_guard lock(mutex_);
        stop_requested_ = true;
    }
    notify_->notify_one();
}

bool LoopControl::stop_requested() const {
    std::lock_guard lock(mutex_);
    return stop_requested_;
}

bool LoopControl::begin_work() {
    std::lock_guard lock(mutex_);
    working_ = !stop_requested_;
    return working_;
}

void LoopControl::end_work() {
    {
        std::lock_guard lock(mutex_);
        working_ = false;
    }
    idle_.notify_all();
}

bool LoopControl::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return !working_; });
}

} // namespace tarn::jobs

#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/dispatch_notice.hpp"

namespace tarn::jobs::testing {

// Collects the dispatch notices a loop sends, from any thread.
class NoticeRecorder {
public:
    DispatchNotice notice() {
        return [this](const std::string& id) {
            {
                std::lock_guard lock(mutex_);
                ids_.push_back(id);
            }
            changed_.notify_all();
        };
    }

    // True once at least `count` notices came within `timeout`.
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return ids_.size() >= count; });
    }

    std::vector<std::string> ids() {
        std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> ids_;
};

} // namespace tarn::jobs::testing

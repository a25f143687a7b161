#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/ipc.hpp"
#include "streamed_reply.hpp"

namespace tarn::testing {

struct Reply {
    bool ok = false;
    std::string json_text;
    std::thread::id thread;
};

// Collects the answers sinks deliver, from any thread, in arrival order; a streamed answer once
// read to its end, with the thread that delivered it.
class ReplyRecorder {
public:
    platform::shell::ReplySink sink() {
        return [state = state_](bool ok, platform::shell::StreamBody body) {
            const auto thread = std::this_thread::get_id();
            when_read(ok, std::move(body), [state, thread](bool ok, std::string json_text) {
                std::lock_guard lock(state->mutex);
                state->replies.push_back({ok, std::move(json_text), thread});
                state->changed.notify_all();
            });
        };
    }

    // Waits (generously) until at least `count` replies arrived; false if they never did.
    bool wait_for(std::size_t count) const {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(60),
                                        [&] { return state_->replies.size() >= count; });
    }

    std::vector<Reply> replies() const {
        std::lock_guard lock(state_->mutex);
        return state_->replies;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::vector<Reply> replies;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace tarn::testing

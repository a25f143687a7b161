#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::shell_sessions {

// Receives the whole output of the running command so far (not a delta); called from the task
// that waits for the command.
using LiveOutputCallback = std::function<void(const std::string&)>;
using SharedLiveOutput = std::shared_ptr<const LiveOutputCallback>;

// Decides which live views of one command reach the callback: the first view at once, later
// ones at most once per 200 ms, and the final one always unless it repeats the last.
class LiveOutputThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kInterval = std::chrono::milliseconds(200);

    // Whether a view should be cut now at all (cheap; lets the caller skip the work).
    bool due(bool complete, Clock::time_point now) const;

    // The view to emit, remembered as the last one; none when it is not due or repeats.
    std::optional<std::string> take(std::optional<std::string> view, bool complete,
                                    Clock::time_point now);

private:
    std::optional<std::string> last_text_;
    std::optional<Clock::time_point> last_time_;
};

} // namespace tarn::shell_sessions

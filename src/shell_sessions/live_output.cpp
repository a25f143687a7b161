#include "shell_sessions/live_output.hpp"

namespace tarn::shell_sessions {

bool LiveOutputThrottle::due(bool complete, Clock::time_point now) const {
    return complete || !last_time_ || now - *last_time_ >= kInterval;
}

std::optional<std::string> LiveOutputThrottle::take(std::optional<std::string> view, bool complete,
                                                    Clock::time_point now) {
    if (!view || view == last_text_ || !due(complete, now)) {
        return std::nullopt;
    }
    last_text_ = view;
    last_time_ = now;
    return view;
}

} // namespace tarn::shell_sessions

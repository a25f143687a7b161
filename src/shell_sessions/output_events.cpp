#include "shell_sessions/output_events.hpp"

#include <memory>

namespace tarn::shell_sessions {

SharedLiveOutput live_output_events(const EventEmitter& emit,
                                    const std::optional<std::string>& output_event_id) {
    if (!output_event_id) {
        return nullptr;
    }
    return std::make_shared<const LiveOutputCallback>(
        [emit, id = *output_event_id](const std::string& output) {
            emit(kShellOutputEvent, Json{{"id", id}, {"output", output}});
        });
}

} // namespace tarn::shell_sessions

#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/json/json.hpp"
#include "shell_sessions/live_output.hpp"

namespace tarn::shell_sessions {

inline constexpr const char* kShellOutputEvent = "tool-shell-output";

// Sends one event to the interface.
using EventEmitter = std::function<void(const std::string& event, const Json& payload)>;

// A callback that sends each live view as "tool-shell-output" with {"id", "output"}; none when
// the call named no output event id.
SharedLiveOutput live_output_events(const EventEmitter& emit,
                                    const std::optional<std::string>& output_event_id);

} // namespace tarn::shell_sessions

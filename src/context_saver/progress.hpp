#pragma once

#include "context_saver/http.hpp"
#include "platform/shell/app.hpp"

namespace tarn::context_saver {

inline constexpr std::string_view kProgressEvent = "context-saver:progress";

// Sends each report as the event "context-saver:progress" to every window.
http::ProgressSink progress_events(const platform::shell::AppHandle& app);

} // namespace tarn::context_saver

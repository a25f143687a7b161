#pragma once

#include "app_log/app_log_writer.hpp"
#include "app_log/frontend_entry.hpp"
#include "app_log/record_line.hpp"
#include "app_log/sanitize.hpp"
#include "app_log/state.hpp"
#include "platform/result.hpp"
#include "platform/shell/paths.hpp"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tarn::app_log {

// Target of the application log's own logger records.
inline constexpr std::string_view kAppLogTarget = "vesk_tarn_lib::app_log";

// Once per process: creates the log folder, rotates a full app.log, opens it and routes the
// process logger into it. Later calls return the same handle and touch no file.
// Errors: "Failed to create app log directory: {}", "Failed to remove rotated app log: {}",
// "Failed to rotate app log: {}", "Failed to open app log file: {}".
Result<std::shared_ptr<AppLogState>> init_app_logging(const platform::shell::AppPaths& paths);

// Command `app_get_log_path`: the full path of app.log, ill-formed UTF-8 replaced by U+FFFD.
std::string app_get_log_path(const AppLogState& state);

// Command `app_log_event`: appends the interface's entry.
Status app_log_event(AppLogState& state, const FrontendAppLogEntry& entry);

// Command `app_log_events`: appends the interface's entries in order. Every entry is tried; the
// answer is the first failure.
Status app_log_events(AppLogState& state, std::span<const FrontendAppLogEntry> entries);

} // namespace tarn::app_log

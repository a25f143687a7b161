#pragma once

#include "app_log/frontend_entry.hpp"
#include "app_log/log_file.hpp"
#include "platform/json/json.hpp"
#include "platform/result.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

namespace tarn::app_log {

// The open application log file, shared by every writer of the process.
class AppLogState {
public:
    // Opens `path` for appending, creating it when missing.
    // Error: "Failed to open app log file: {}".
    static Result<std::shared_ptr<AppLogState>> open(const std::filesystem::path& path);

    AppLogState(std::filesystem::path path, std::unique_ptr<LogFile> file);
    AppLogState(const AppLogState&) = delete;
    AppLogState& operator=(const AppLogState&) = delete;

    const std::filesystem::path& path() const { return path_; }

    Status append_native_event(std::string_view level, std::string_view target,
                               std::string_view event, std::string_view message,
                               const Json& context);
    Status append_frontend_entry(const FrontendAppLogEntry& entry);

    // Appends and flushes the bytes as one piece. Errors: "Failed to write app log: {}", and
    // "App log writer lock poisoned" once a writer has thrown while holding the lock.
    Status write_bytes(std::string_view bytes);

private:
    std::filesystem::path path_;
    std::mutex writer_mutex_;
    std::unique_ptr<LogFile> file_;
    bool poisoned_ = false;
};

} // namespace tarn::app_log

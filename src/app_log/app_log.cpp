/*
 * Brings up the application log once per process and hands out one shared handle to it. The first
 * successful call prepares the folder and file, stores the handle and then switches the process
 * logger over to it; later calls find the stored handle and return early.
 */
#include "app_log/app_log.hpp"

#include "app_log/log_dir.hpp"
#include "app_log/rotation.hpp"
#include "platform/log/logger.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "product/identity.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace tarn::app_log {

namespace {

// The process-wide handle; set at most once.
struct GlobalAppLogState {
    std::mutex mutex;
    std::shared_ptr<AppLogState> state;
};

constinit GlobalAppLogState APP_LOG_STATE;

Result<std::shared_ptr<AppLogState>> open_app_log(const platform::shell::AppPaths& paths) {
    const auto directory = resolve_app_log_dir(paths);
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        return fail(fmt::format("Failed to create app log directory: {}", error.message()));
    }
    const auto log_path = directory / "app.log";
    // Rotation has to come before opening, since an open descriptor would keep following the old
    // file after a rename.
    TARN_CHECK(rotate_if_due(log_path));
    return AppLogState::open(log_path);
}

} // namespace

Result<std::shared_ptr<AppLogState>> init_app_logging(const platform::shell::AppPaths& paths) {
    std::shared_ptr<AppLogState> state;
    {
        // The lock is held while the file is opened, so two first callers cannot both rotate and
        // open it. If opening fails nothing is stored, and the next call tries again.
        std::lock_guard lock(APP_LOG_STATE.mutex);
        if (APP_LOG_STATE.state) {
            return APP_LOG_STATE.state;
        }
        TARN_TRY(opened, open_app_log(paths));
        APP_LOG_STATE.state = opened;
        state = APP_LOG_STATE.state;
    }
    platform::log::switch_to(format_record_line, std::make_shared<AppLogWriter>(state));
    TARN_LOG_INFO(kAppLogTarget, "[app-log] logging initialized at {}",
                  platform::text::replace_invalid_utf8(state->path().native()));
    TARN_LOG_INFO(kAppLogTarget, "[app-log] app version {}", product::kVersion);
    return state;
}

} // namespace tarn::app_log

/*
 * Opens the application log first and hands it to the app only when that succeeded.
 */
#include "app_log/setup.hpp"

#include "app_log/app_log.hpp"
#include "platform/try.hpp"

namespace tarn::app_log {

Status manage_app_log(const platform::shell::AppHandle& app) {
    TARN_TRY(log, init_app_logging(app.paths()));
    app.manage(std::move(log));
    return {};
}

} // namespace tarn::app_log

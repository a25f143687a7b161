/*
 * Builds the callback that turns a dispatch id into a window event, and passes a list of ids
 * through such a callback.
 */
#include "jobs/dispatch_notice.hpp"

namespace tarn::jobs {

DispatchNotice app_dispatch_notice(const platform::shell::AppHandle& app) {
    // The handle is captured by value, so the callback does not depend on the caller's reference.
    return [app](const std::string& dispatch_id) {
        Json payload = Json::object();
        payload["dispatchId"] = dispatch_id;
        app.emit(kDispatchReadyEvent, payload);
    };
}

void emit_dispatches(const DispatchNotice& notice, const std::vector<std::string>& dispatch_ids) {
    for (const auto& id : dispatch_ids) {
        notice(id);
    }
}

} // namespace tarn::jobs

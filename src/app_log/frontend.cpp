/*
 * Serves the interface's log calls by forwarding them to the shared log state.
 */
#include "app_log/app_log.hpp"

#include "platform/text/utf8.hpp"

namespace tarn::app_log {

std::string app_get_log_path(const AppLogState& state) {
    return platform::text::replace_invalid_utf8(state.path().native());
}

Status app_log_event(AppLogState& state, const FrontendAppLogEntry& entry) {
    return state.append_frontend_entry(entry);
}

Status app_log_events(AppLogState& state, std::span<const FrontendAppLogEntry> entries) {
    Status outcome;
    for (const auto& entry : entries) {
        auto written = state.append_frontend_entry(entry);
        // Keeps only the first error while the loop goes on: if the second and third of three
        // entries fail, the second's error is returned.
        if (!written && outcome) {
            outcome = std::move(written);
        }
    }
    return outcome;
}

} // namespace tarn::app_log

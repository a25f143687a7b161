/*
 * Sends progress events and holds one process-wide cancel flag, which check_cancelled turns into
 * an error for work that polls it.
 */
#include "semantic/index/progress.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

namespace tarn::semantic::index {

namespace {

// Stays set until clear_cancel runs: check_cancelled reads it without resetting it, so it has to
// be cleared before new work can pass the check.
std::atomic<bool> cancel_semantic_search_update{false};

} // namespace

void emit_progress(const platform::shell::AppHandle& app, std::string_view stage,
                   std::string_view message, double fraction) {
    // std::clamp would hand a NaN back unchanged, so it is replaced by 0 first; 1.7 becomes 1.
    const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    app.emit("managed-service:progress", Json{{"service_id", "semantic-search"},
                                              {"stage", std::string(stage)},
                                              {"progress", clamped},
                                              {"message", std::string(message)}});
}

void request_cancel() {
    cancel_semantic_search_update.store(true);
}
void clear_cancel() {
    cancel_semantic_search_update.store(false);
}
bool cancel_requested() {
    return cancel_semantic_search_update.load();
}

SemanticResult<void> check_cancelled() {
    if (cancel_requested()) {
        return std::unexpected(SemanticSearchError::cancelled("Search update stopped."));
    }
    return {};
}

} // namespace tarn::semantic::index

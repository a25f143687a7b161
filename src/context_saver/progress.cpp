/*
 * Writes each progress report as JSON and emits it through the sink's own handle copy.
 */
#include "context_saver/progress.hpp"

namespace tarn::context_saver {

http::ProgressSink progress_events(const platform::shell::AppHandle& app) {
    return [app](const ContextSaverProgress& progress) {
        app.emit(kProgressEvent, json::write(progress));
    };
}

} // namespace tarn::context_saver

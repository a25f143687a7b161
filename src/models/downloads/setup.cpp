/*
 * Registers the download job table and the progress sink as application state; the default sink
 * keeps its own copy of the app handle, so it can outlive this call.
 */
#include "models/downloads/setup.hpp"

#include "models/downloads/job_registry.hpp"

namespace tarn::models::downloads {

void manage_download_registry(const platform::shell::AppHandle& app, EmitProgress sink) {
    app.manage(std::make_shared<DownloadRegistry>(app.runtime().executor()));
    if (!sink) {
        sink = [app](const DownloadProgress& progress) {
            app.emit(kDownloadProgressEvent, write_download_progress(progress));
        };
    }
    app.manage(std::make_shared<DownloadEvents>(DownloadEvents{std::move(sink)}));
}

} // namespace tarn::models::downloads

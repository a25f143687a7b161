#include "models/downloads/setup.hpp"

#include "models/downloads/job_registry.hpp"

namespace tarn::models::downloads {

void manage_download_registry(const platform::shell::AppHandle& app) {
    app.manage(std::make_shared<DownloadRegistry>(app.runtime().executor()));
}

} // namespace tarn::models::downloads

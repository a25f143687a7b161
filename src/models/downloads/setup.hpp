#pragma once

#include "platform/shell/app.hpp"

namespace tarn::models::downloads {

// The process-wide table of download jobs, empty at every start.
void manage_download_registry(const platform::shell::AppHandle& app);

} // namespace tarn::models::downloads

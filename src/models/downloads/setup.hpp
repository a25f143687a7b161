#pragma once

#include "models/downloads/runners.hpp"
#include "platform/shell/app.hpp"

namespace tarn::models::downloads {

// The process-wide table of download jobs, empty at every start, and where their progress goes:
// every window of `app`, unless `sink` is given.
void manage_download_registry(const platform::shell::AppHandle& app, EmitProgress sink = {});

} // namespace tarn::models::downloads

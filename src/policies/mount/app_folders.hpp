#pragma once

#include <filesystem>
#include <vector>

namespace tarn::policies::mount {

// The application's own folders, which no agent reaches: its settings, database, logs and caches.
// Of its data folder only the managed workspaces stay out of this list; a data folder that cannot
// be read is listed whole.
std::vector<std::filesystem::path> withheld_app_folders();

} // namespace tarn::policies::mount

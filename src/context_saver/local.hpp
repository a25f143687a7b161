#pragma once

#include <filesystem>
#include <optional>

#include "context_saver/records.hpp"

namespace tarn::context_saver::local {

struct LocalContextSaverStatus {
    // None when "metadata.json" is missing, unreadable or invalid.
    std::optional<InstalledContextSaverMetadata> metadata;
    // Something exists at the program's path.
    bool installed = false;
};

LocalContextSaverStatus load_local_status(const std::filesystem::path& dir);

} // namespace tarn::context_saver::local

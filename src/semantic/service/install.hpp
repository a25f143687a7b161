#pragma once

#include "semantic/service/service.hpp"

namespace tarn::semantic::service {

// Downloads the model bundle into a fresh staging folder, checks every file again, writes the
// manifest, swaps the folder in as the installed bundle, then deletes and rebuilds both indexes.
// The installed bundle is untouched until the swap; the cancel flag is polled throughout.
SemanticTask<void> install_or_update_semantic_model(const AppHandle& app);

} // namespace tarn::semantic::service

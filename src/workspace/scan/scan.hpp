#pragma once

#include "platform/result.hpp"
#include "workspace/scan/records.hpp"

namespace tarn::workspace::scan {

// Walks the workspace (sorted, depth first, 8 levels, no links, heavy folders skipped), scores
// up to 1500 source files against the task's terms and answers the best with excerpts and code
// maps. Errors: those of open_workspace and "Tell Zovar what to look for first.".
Result<ContextScoutScanResponse> scan_workspace(const ContextScoutScanInput& input);

} // namespace tarn::workspace::scan

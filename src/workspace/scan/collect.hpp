#pragma once

#include <vector>

#include "platform/result.hpp"
#include "workspace/scan/records.hpp"

namespace tarn::workspace::scan {

// The files the model named (the first 24 entries), each inside the workspace, a source text
// file of an enabled language and readable, as hits with excerpt and code map, in input order.
Result<std::vector<ContextScoutFileHit>>
context_scout_collect_files(const ContextScoutCollectFilesInput& input);

} // namespace tarn::workspace::scan

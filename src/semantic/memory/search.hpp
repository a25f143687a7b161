#pragma once

#include <optional>
#include <string>

#include "semantic/index/operations.hpp"

namespace tarn::semantic::memory {

// The memory bank's nearest "memory_pack" chunks to the query, as [{packId, score, distance}],
// nearest first (20 hits when no limit is given).
index::SemanticTask<Json> semantic_memory_search(const index::AppHandle& app, std::string query,
                                                 std::optional<std::int64_t> limit);

} // namespace tarn::semantic::memory

#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "semantic/index/operations.hpp"

namespace tarn::semantic::index {

// Lets the work go on, or answers the error to stop with.
using CancelCheck = std::function<SemanticResult<void>()>;
// Documents processed so far and the total.
using IndexProgress = std::function<void(std::uint64_t processed, std::uint64_t total)>;

inline constexpr std::size_t kIndexBatchSize = 32;

// Writes the documents into the domain's index in batches of 32: per batch the store says which
// are unchanged (same text hash), only the others are embedded and written, in one transaction
// per batch. The cancel check runs before and after each step; batches written before a stop or
// failure stay written. An empty list touches nothing.
SemanticTask<SemanticUpsertResult>
upsert_documents_with_progress_and_cancel(const AppHandle& app, SemanticDomain domain,
                                          std::vector<SemanticDocument> documents,
                                          CancelCheck cancel_check, IndexProgress progress);

// The same, never cancelled and without progress.
SemanticTask<SemanticUpsertResult> upsert_documents(const AppHandle& app, SemanticDomain domain,
                                                    std::vector<SemanticDocument> documents);

SemanticResult<void> never_cancelled();

} // namespace tarn::semantic::index

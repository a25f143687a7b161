#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace tarn::semantic::history_search {

// A message of the chat-history semantic index and its cosine distance to the query.
struct SemanticHistoryHit {
    std::string message_id;
    float distance = 0;
};

struct SemanticLookupError {
    // "not_installed", "index_not_ready", "model_load_failed", "tokenization_failed", …
    std::string code;
    std::string message;
};

// Asks the chat-history semantic index for at most `limit` hits of the query, nearest first.
using SemanticHistoryLookup =
    std::function<std::expected<std::vector<SemanticHistoryHit>, SemanticLookupError>(
        const std::string& query, std::size_t limit)>;

// Whether a failure of the semantic branch leaves the search to the other branches rather than
// failing it: an index or model that is not there or not working.
bool semantic_failure_is_skipped(const SemanticLookupError& error);

} // namespace tarn::semantic::history_search

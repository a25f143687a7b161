#pragma once

#include <vector>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "semantic/history_search/chat_titles.hpp"
#include "semantic/history_search/ranking.hpp"
#include "semantic/history_search/search_request.hpp"
#include "semantic/history_search/sql_filters.hpp"
#include "semantic/records.hpp"

namespace tarn::semantic::history_search {

// What the chat-history semantic index answered for the query: messages (`source_id`) with
// their cosine distance, nearest first.
using SemanticCandidates = SemanticResult<std::vector<SemanticSearchHit>>;

// The hits asked of the semantic index: the candidate limit raised to 200, at most 500.
std::size_t semantic_hit_limit(const NormalizedSearchRequest& request);

// Whether a failure of the semantic index leaves the search to the other branches rather than
// failing it: an index or model that is not there or not working.
bool semantic_failure_is_skipped(const SemanticSearchError& error);

// Runs the branches of the request's mode in order (full text, the wildcard fallback when full
// text is impossible or found nothing, titles, then the rows of the semantic hits) and ranks
// their rows. Without semantic candidates that branch yields nothing. Only reads. `pulse` and
// `titles` hold what was read on this connection before.
Result<std::vector<ChatHistorySearchResult>>
search_chat_history_on_connection(platform::sqlite::Connection& connection,
                                  PulseConversationsMemo& pulse, ChatTitlesMemo& titles,
                                  const NormalizedSearchRequest& request,
                                  const SemanticCandidates* semantic);

} // namespace tarn::semantic::history_search

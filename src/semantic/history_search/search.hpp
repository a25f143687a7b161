#pragma once

#include <vector>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "semantic/history_search/ranking.hpp"
#include "semantic/history_search/search_request.hpp"
#include "semantic/history_search/semantic_hits.hpp"

namespace tarn::semantic::history_search {

// Runs the branches of the request's mode in order (full text, the wildcard fallback when full
// text is impossible or found nothing, titles, semantic) and ranks their rows. Without a lookup
// the semantic branch yields nothing. More than 256 words, or a word of more than 1000
// characters, fails with a sentence saying so. Only reads.
Result<std::vector<ChatHistorySearchResult>>
search_chat_history_on_connection(platform::sqlite::Connection& connection,
                                  const NormalizedSearchRequest& request,
                                  const SemanticHistoryLookup& semantic);

} // namespace tarn::semantic::history_search

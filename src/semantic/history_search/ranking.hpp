#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.hpp"
#include "semantic/history_search/search_request.hpp"
#include "semantic/history_search/search_rows.hpp"

namespace tarn::semantic::history_search {

struct ChatHistorySearchResult {
    std::string conversation_id;
    std::string conversation_title;
    std::string conversation_updated_at;
    std::optional<std::string> workspace_path;
    std::optional<std::string> folder_id;
    std::optional<std::string> bot_id;
    std::optional<std::string> session_kind;
    std::optional<std::string> pinned_at;
    std::string message_id;
    std::string role;
    std::string source_kind;
    std::string snippet;
    std::uint64_t content_length = 0;
    // Only when the request asked for it; the key is left out otherwise.
    std::optional<std::string> content;
    std::int64_t message_sequence = 0;
    std::string message_created_at;
    double rank = 0;
    double score = 0;
    MatchKind match_kind = MatchKind::Wildcard;
    std::vector<std::string> match_reasons;
};

struct SearchRanking {
    std::vector<std::string> reasons;
    double score = 0;
};

// What each row is compared with: the query normalised and lowercased, and its terms lowercased.
struct QueryTexts {
    std::string query;
    std::vector<std::string> terms;
};

QueryTexts query_texts(const NormalizedSearchRequest& request);

struct RankedRow {
    ChatHistorySearchRow row;
    SearchRanking ranking;
};

// Scores the candidates (in branch order), keeps the best row per message, orders them best
// first and keeps the first `limit`.
std::vector<RankedRow> rank_search_rows(std::vector<ChatHistorySearchRow> rows,
                                        const NormalizedSearchRequest& request);

// The results of ranked rows, in their order.
std::vector<ChatHistorySearchResult> map_ranked_rows(std::vector<RankedRow> ranked,
                                                     bool include_content);

// The words joined by single blanks, cut to 240 characters; no ellipsis.
std::string make_snippet(std::string_view text);

} // namespace tarn::semantic::history_search

template <> struct tarn::json::Codec<tarn::semantic::history_search::ChatHistorySearchResult> {
    static Json write(const tarn::semantic::history_search::ChatHistorySearchResult& result);
};

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.hpp"

namespace tarn::semantic::history_search {

// Which branches a search runs: all of them, the word branches, or the semantic one alone.
enum class SearchMode { Hybrid, Keyword, Semantic };

struct ChatHistorySearchRequest {
    std::string query;
    std::optional<std::int64_t> limit = std::nullopt;
    std::optional<SearchMode> search_mode = std::nullopt;
    std::optional<std::string> conversation_id = std::nullopt;
    std::optional<std::vector<std::string>> conversation_ids = std::nullopt;
    std::optional<std::vector<std::string>> roles = std::nullopt;
    std::optional<std::vector<std::string>> source_kinds = std::nullopt;
    std::optional<bool> include_content = std::nullopt;
    std::optional<std::string> created_after = std::nullopt;
    std::optional<std::string> created_before = std::nullopt;
    std::optional<std::string> updated_after = std::nullopt;
    std::optional<std::string> updated_before = std::nullopt;
    std::optional<bool> pinned_only = std::nullopt;
    std::optional<std::string> workspace_path = std::nullopt;
    std::optional<std::string> folder_id = std::nullopt;
    std::optional<std::string> bot_id = std::nullopt;
    std::optional<std::vector<std::string>> session_kinds = std::nullopt;
};

// One word of the query: letters, digits and "*".
struct SearchToken {
    std::string text;
    // For `COLLATE NOCASE LIKE ? ESCAPE '\'`.
    std::string like_pattern;
    // A quoted FTS5 prefix phrase; none when the token's asterisks cannot be said in FTS5.
    std::optional<std::string> fts_term;
};

struct NormalizedSearchRequest {
    std::string query;
    std::vector<SearchToken> tokens;
    std::vector<std::string> conversation_ids;
    std::vector<std::string> roles;
    std::vector<std::string> source_kinds;
    std::vector<std::string> session_kinds;
    std::optional<std::string> fts_query;
    std::optional<std::string> created_after;
    std::optional<std::string> created_before;
    std::optional<std::string> updated_after;
    std::optional<std::string> updated_before;
    std::optional<std::string> workspace_path;
    std::optional<std::string> folder_id;
    std::optional<std::string> bot_id;
    std::size_t limit = 20;
    std::size_t candidate_limit = 80;
    bool include_content = false;
    bool pinned_only = false;
    SearchMode mode = SearchMode::Hybrid;
};

// Keeps letters, digits (any script) and "*"; every run of other characters becomes one blank,
// none at either end.
std::string normalize_search_text(std::string_view text);

// The text trimmed of white space; none when nothing is left.
std::optional<std::string> clean_optional_string(const std::optional<std::string>& text);

// None when the query holds nothing searchable: blank, only punctuation, only "*". A longer
// query is cut to what the database can take: its first 256 words, each to 1000 characters
// (the interface tells the user so, by the same rule: ui/src/data/history-query.ts).
std::optional<NormalizedSearchRequest>
normalize_search_request(const ChatHistorySearchRequest& request);

} // namespace tarn::semantic::history_search

template <> struct tarn::json::Codec<tarn::semantic::history_search::SearchMode> {
    static Result<tarn::semantic::history_search::SearchMode> read(const Json& value);
    static Json write(tarn::semantic::history_search::SearchMode mode);
};

template <>
struct tarn::json::RecordFields<tarn::semantic::history_search::ChatHistorySearchRequest> {
    using R = tarn::semantic::history_search::ChatHistorySearchRequest;
    static constexpr auto list = std::make_tuple(
        field("query", &R::query), field("limit", &R::limit), field("searchMode", &R::search_mode),
        field("conversationId", &R::conversation_id),
        field("conversationIds", &R::conversation_ids), field("roles", &R::roles),
        field("sourceKinds", &R::source_kinds), field("includeContent", &R::include_content),
        field("createdAfter", &R::created_after), field("createdBefore", &R::created_before),
        field("updatedAfter", &R::updated_after), field("updatedBefore", &R::updated_before),
        field("pinnedOnly", &R::pinned_only), field("workspacePath", &R::workspace_path),
        field("folderId", &R::folder_id), field("botId", &R::bot_id),
        field("sessionKinds", &R::session_kinds));
};

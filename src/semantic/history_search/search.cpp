#include "semantic/history_search/search.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/sqlite/query_builder.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"
#include "semantic/history_search/search_rows.hpp"
#include "semantic/history_search/sql_filters.hpp"

namespace tarn::semantic::history_search {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::QueryBuilder;
using platform::sqlite::RowReader;
using Rows = std::vector<ChatHistorySearchRow>;

constexpr std::size_t kMinSemanticHits = 200;
constexpr std::size_t kMaxSemanticHits = 500;

// The chat columns left blank, for rows whose chats are read after (`add_chat_columns`).
constexpr std::string_view kChatColumnsLater =
    "NULL AS conversation_title, '' AS conversation_updated_at, NULL AS workspace_path,"
    " NULL AS folder_id, NULL AS bot_id, NULL AS pinned_at, NULL AS session_kind";

// The 17 columns every branch selects, with the branch's own rank and match kind.
void push_select(QueryBuilder& query, std::string_view rank, std::string_view match_kind,
                 std::string_view chat_columns = kChatColumns) {
    query.text("SELECT docs.id AS doc_id, docs.conversation_id, ")
        .text(chat_columns)
        .text(", docs.message_id, docs.role, docs.source_kind, docs.content_text,"
              " docs.message_sequence, docs.message_created_at, ")
        .text(rank)
        .text(", ")
        .text(match_kind);
}

void push_joins(QueryBuilder& query) {
    query.text(" JOIN conversations ON conversations.id = docs.conversation_id"
               " LEFT JOIN sessions ON sessions.id = conversations.session_id");
}

void push_like_filters(QueryBuilder& query, std::string_view column,
                       const NormalizedSearchRequest& request, bool only_without_fts_term) {
    for (const auto& token : request.tokens) {
        if (!only_without_fts_term || !token.fts_term) {
            push_column_like_filter(query, column, token);
        }
    }
}

Status collect_rows(Connection& connection, const QueryBuilder& query, std::string_view failure,
                    Rows& rows) {
    SearchRowReader reader;
    return platform::sqlite::for_each_row(connection, query.sql(), query.bound_values(), failure,
                                          [&rows, &reader](const RowReader& row) -> Status {
                                              TARN_TRY(decoded, reader.read(row));
                                              rows.push_back(std::move(decoded));
                                              return {};
                                          });
}

// Whether a filter reads the conversation's or its session's columns.
bool filters_conversations(const NormalizedSearchRequest& request) {
    return request.updated_after || request.updated_before || request.pinned_only ||
           request.workspace_path || request.folder_id || request.bot_id ||
           !request.session_kinds.empty();
}

// The filters a full-text match must pass beyond leaving out the Davir refresh chats, as terms
// of a WHERE clause; empty when none.
QueryBuilder match_filters(const NormalizedSearchRequest& request) {
    QueryBuilder filters;
    push_common_filters(filters, request);
    push_like_filters(filters, "docs.content_text", request, true);
    return filters;
}

struct RankedMatch {
    std::int64_t doc_id = 0;
    double rank = 0;
};

Json doc_ids_json(const std::vector<RankedMatch>& matches) {
    Json ids = Json::array();
    for (const auto& match : matches) {
        ids.push_back(match.doc_id);
    }
    return ids;
}

// The candidates `best` with their other columns, their ranks taken from `best`; ranking orders
// the rows. Their snippets wait until they are among the results (`add_snippets`). A document
// whose chat is gone (none, as chats delete their documents) drops out after the limit.
Status candidate_rows(Connection& connection, const std::vector<RankedMatch>& best, Rows& rows) {
    if (best.empty()) {
        return {};
    }
    QueryBuilder query;
    push_select(query, "0.0 AS rank", "'fts' AS match_kind");
    query.text(" FROM chat_search_docs AS docs");
    push_joins(query);
    query.text(" WHERE docs.id IN (SELECT value FROM json_each(")
        .value(doc_ids_json(best).dump())
        .text("))");
    const std::size_t first = rows.size();
    TARN_CHECK(collect_rows(connection, query, "Failed to search chat history", rows));
    std::unordered_map<std::int64_t, double> rank_of;
    for (const auto& match : best) {
        rank_of.emplace(match.doc_id, match.rank);
    }
    for (auto row = rows.begin() + static_cast<std::ptrdiff_t>(first); row != rows.end(); ++row) {
        row->rank = rank_of.at(row->doc_id);
    }
    return {};
}

// The snippets of the full-text results, from one more walk of the match: FTS5 builds a snippet
// only on the row of a match it is walking, and asking it for single rows repeats a prefix term's
// set-up for each. Building a snippet reads and tokenises its text again, so only the results
// have one, not every candidate. A result whose document went away since has none: its text is
// its snippet.
Status add_snippets(Connection& connection, const NormalizedSearchRequest& request,
                    std::vector<RankedRow>& ranked) {
    std::unordered_map<std::int64_t, ChatHistorySearchRow*> by_doc;
    Json ids = Json::array();
    for (auto& result : ranked) {
        if (result.row.match_kind == MatchKind::Fts) {
            by_doc.emplace(result.row.doc_id, &result.row);
            ids.push_back(result.row.doc_id);
        }
    }
    if (by_doc.empty()) {
        return {};
    }
    return platform::sqlite::for_each_row(
        connection,
        "SELECT rowid, snippet(chat_search_fts, 0, '', '', '...', 18) FROM chat_search_fts"
        " WHERE chat_search_fts MATCH ? AND +rowid IN (SELECT value FROM json_each(?))",
        std::vector<Json>{*request.fts_query, ids.dump()}, "Failed to search chat history",
        [&by_doc](const RowReader& row) -> Status {
            TARN_TRY(doc_id, row.integer_at(0));
            TARN_TRY(snippet, row.optional_text_at(1));
            by_doc.at(doc_id)->snippet = std::move(snippet);
            return {};
        });
}

// The (document id, rank) rows of `query`, but those of the documents in `left_out`. A common
// word matches most documents, so the columns are read as what they always are (a rowid and a
// bm25 real) without a check per value.
Result<std::vector<RankedMatch>> read_ranked(Connection& connection, const QueryBuilder& query,
                                             const std::unordered_set<std::int64_t>& left_out) {
    constexpr std::string_view kFailure = "Failed to search chat history";
    TARN_TRY(statement, platform::sqlite::prepare_bound(connection, query.sql(),
                                                        query.bound_values(), kFailure));
    std::vector<RankedMatch> matches;
    while (true) {
        TARN_TRY(more, platform::sqlite::step_row(statement, kFailure));
        if (!more) {
            return matches;
        }
        const std::int64_t doc_id = statement.column_int64(0);
        if (!left_out.contains(doc_id)) {
            matches.push_back({doc_id, statement.column_double(1)});
        }
    }
}

// The best `limit` matches by rank; of those that share the last kept rank, the newest.
Result<std::vector<RankedMatch>> best_matches(Connection& connection,
                                              std::vector<RankedMatch> matches, std::size_t limit) {
    if (matches.size() <= limit) {
        return matches;
    }
    const auto by_rank = [](const RankedMatch& a, const RankedMatch& b) { return a.rank < b.rank; };
    std::nth_element(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(limit - 1),
                     matches.end(), by_rank);
    const double last = matches[limit - 1].rank;
    const auto tied_from =
        std::partition(matches.begin(), matches.end(),
                       [last](const RankedMatch& match) { return match.rank < last; });
    const auto tied_to = std::partition(
        tied_from, matches.end(), [last](const RankedMatch& match) { return match.rank == last; });
    std::vector<RankedMatch> tied(tied_from, tied_to);
    matches.erase(tied_from, matches.end());
    const std::size_t room = limit - matches.size();
    if (tied.size() > room) {
        std::unordered_map<std::int64_t, std::string> created_at;
        TARN_CHECK(platform::sqlite::for_each_row(
            connection,
            "SELECT id, message_created_at FROM chat_search_docs"
            " WHERE id IN (SELECT value FROM json_each(?))",
            std::vector<Json>{doc_ids_json(tied).dump()}, "Failed to search chat history",
            [&created_at](const RowReader& row) -> Status {
                TARN_TRY(id, row.integer_at(0));
                TARN_TRY(created, row.text_at(1));
                created_at.emplace(id, std::move(created));
                return {};
            }));
        std::ranges::sort(tied, [&created_at](const RankedMatch& a, const RankedMatch& b) {
            return created_at[a.doc_id] > created_at[b.doc_id];
        });
        tied.resize(room);
    }
    matches.insert(matches.end(), tied.begin(), tied.end());
    return matches;
}

// Without filters a match's document only breaks ties of rank by date, so the candidates come
// from the ranks alone, in one walk of the match (the Davir refresh chats' documents left out as
// read), and only the documents of a tie at the last kept rank are read.
Status best_by_rank_alone(Connection& connection, const NormalizedSearchRequest& request,
                          const PulseConversations& excluded, Rows& rows) {
    QueryBuilder every_match;
    every_match
        .text("SELECT rowid, bm25(chat_search_fts, 1.0) FROM chat_search_fts"
              " WHERE chat_search_fts MATCH ")
        .value(*request.fts_query);
    TARN_TRY(matches, read_ranked(connection, every_match, *excluded.doc_ids));
    TARN_TRY(best, best_matches(connection, std::move(matches), request.candidate_limit));
    return candidate_rows(connection, best, rows);
}

// The best matches first, with only what ranking and the filters need; then the other columns of
// those alone. A sort carries every selected column of every match, and a common word matches
// most documents, so building each one's snippet (the text read and tokenised again) and joining
// its chat cost more than the match itself.
Status full_text_rows(Connection& connection, const NormalizedSearchRequest& request,
                      const PulseConversations& excluded, Rows& rows) {
    QueryBuilder filters = match_filters(request);
    if (filters.sql().empty()) {
        return best_by_rank_alone(connection, request, excluded, rows);
    }
    push_pulse_exclusion(filters, "docs.conversation_id", excluded);
    QueryBuilder query;
    query.text("SELECT chat_search_fts.rowid, bm25(chat_search_fts, 1.0) AS rank"
               " FROM chat_search_fts JOIN chat_search_docs AS docs"
               " ON docs.id = chat_search_fts.rowid");
    if (filters_conversations(request)) {
        push_joins(query);
    }
    query.text(" WHERE chat_search_fts MATCH ").value(*request.fts_query).append(filters);
    query.text(" ORDER BY rank ASC, docs.message_created_at DESC LIMIT ")
        .value(request.candidate_limit);
    // The statement leaves out the Davir refresh chats before its limit.
    TARN_TRY(best, read_ranked(connection, query, {}));
    return candidate_rows(connection, best, rows);
}

// The chat columns of the rows from `first` on, read once per chat: the newest documents come
// from a few chats, and joining each one's chat costs more than scanning it. A row whose chat is
// gone (none, as chats delete their documents) drops out, as the join would drop it.
Status add_chat_columns(Connection& connection, Rows& rows, std::size_t first) {
    if (first == rows.size()) {
        return {};
    }
    Json ids = Json::array();
    std::unordered_set<std::string_view> listed;
    for (auto row = rows.begin() + static_cast<std::ptrdiff_t>(first); row != rows.end(); ++row) {
        if (listed.insert(row->conversation_id).second) {
            ids.push_back(row->conversation_id);
        }
    }
    std::unordered_map<std::string, ChatColumns> chats;
    QueryBuilder query;
    push_chat_select(query);
    query.text(" WHERE conversations.id IN (SELECT value FROM json_each(")
        .value(ids.dump())
        .text("))");
    TARN_CHECK(platform::sqlite::for_each_row(connection, query.sql(), query.bound_values(),
                                              "Failed to search chat history fallback",
                                              [&chats](const RowReader& row) -> Status {
                                                  TARN_TRY(chat, read_chat_columns(row));
                                                  std::string id = chat.conversation_id;
                                                  chats.emplace(std::move(id), std::move(chat));
                                                  return {};
                                              }));
    const auto gone = std::remove_if(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end(),
                                     [&chats](ChatHistorySearchRow& row) {
                                         const auto chat = chats.find(row.conversation_id);
                                         if (chat == chats.end()) {
                                             return true;
                                         }
                                         row.conversation_title = chat->second.title;
                                         row.conversation_updated_at = chat->second.updated_at;
                                         row.workspace_path = chat->second.workspace_path;
                                         row.folder_id = chat->second.folder_id;
                                         row.bot_id = chat->second.bot_id;
                                         row.pinned_at = chat->second.pinned_at;
                                         row.session_kind = chat->second.session_kind;
                                         return false;
                                     });
    rows.erase(gone, rows.end());
    return {};
}

// The runs of at least three characters between the wildcards of a token, each as the LIKE
// pattern "%run%" the trigram index answers: every document the token's own pattern keeps holds
// each of its runs, whatever their case.
std::vector<std::string> trigram_runs(const SearchToken& token) {
    std::vector<std::string> patterns;
    std::string run;
    const auto end_run = [&] {
        const auto characters = std::count_if(run.begin(), run.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        });
        if (characters >= 3) {
            patterns.push_back("%" + run + "%");
        }
        run.clear();
    };
    for (const char c : token.text) {
        if (c == '*' || c == '%' || c == '_') {
            end_run();
        } else {
            run += c;
        }
    }
    end_run();
    return patterns;
}

// What the trigram index is asked for the tokens: LIKE patterns every document it gives holds.
struct TrigramFilter {
    std::vector<std::string> patterns;
    // Per token, whether its own pattern is among them. SQLite checks a LIKE the index answers on
    // each document the index gives, so the document's LIKE need not be made again.
    std::vector<bool> answered;
};

// A token without a literal "%", "_" or backslash has the same pattern without the escapes the
// documents' LIKE uses, and the index takes it whole once it has a run to look up.
TrigramFilter trigram_filter(const NormalizedSearchRequest& request) {
    TrigramFilter filter;
    for (const auto& token : request.tokens) {
        auto runs = trigram_runs(token);
        const bool plain = token.text.find_first_of("%_\\") == std::string::npos;
        if (plain && !runs.empty()) {
            filter.patterns.push_back(token.like_pattern);
        } else {
            filter.patterns.insert(filter.patterns.end(), runs.begin(), runs.end());
        }
        filter.answered.push_back(plain && !runs.empty());
    }
    return filter;
}

// How a pattern search finds the newest documents that hold every pattern.
enum class WildcardPlan {
    // The documents the trigram index gives for the patterns' runs, the newest kept in a sort.
    Trigram,
    // Through the index on their time, stopping at the last one kept.
    Walk,
    // The same, over the newest kNewestTried documents alone.
    WalkNewest,
    // Every document read in table order, the newest kept in a sort.
    Scan,
};

constexpr std::int64_t kNewestTried = 2000;

QueryBuilder wildcard_query(const NormalizedSearchRequest& request,
                            const PulseConversations& excluded, WildcardPlan plan) {
    const bool join_chats = filters_conversations(request);
    // A sort of every match would carry each one's selected columns, its text among them: it
    // keeps the time and id alone, and the columns are read for the documents it keeps.
    const bool sorted = plan == WildcardPlan::Scan || plan == WildcardPlan::Trigram;
    QueryBuilder query;
    push_select(query, "1000.0 AS rank", "'wildcard' AS match_kind",
                join_chats ? kChatColumns : kChatColumnsLater);
    if (sorted) {
        query.text(" FROM chat_search_docs AS docs");
        if (join_chats) {
            push_joins(query);
        }
        query.text(" WHERE docs.id IN (SELECT docs.id");
    }
    if (plan == WildcardPlan::WalkNewest) {
        query
            .text(" FROM (SELECT id FROM chat_search_docs ORDER BY message_created_at DESC, id"
                  " LIMIT ")
            .value(kNewestTried)
            .text(") AS newest JOIN chat_search_docs AS docs ON docs.id = newest.id");
    } else {
        query.text(" FROM chat_search_docs AS docs");
    }
    if (join_chats) {
        push_joins(query);
    }
    query.text(" WHERE 1 = 1");
    const auto trigram = plan == WildcardPlan::Trigram ? trigram_filter(request) : TrigramFilter{};
    if (plan == WildcardPlan::Trigram) {
        query.text(" AND docs.id IN (SELECT rowid FROM chat_search_trigram WHERE 1 = 1");
        for (const auto& pattern : trigram.patterns) {
            query.text(" AND content_text LIKE ").value(pattern);
        }
        query.text(")");
    }
    push_common_filters(query, request);
    for (std::size_t index = 0; index < request.tokens.size(); ++index) {
        if (plan != WildcardPlan::Trigram || !trigram.answered[index]) {
            push_column_like_filter(query, "docs.content_text", request.tokens[index]);
        }
    }
    push_pulse_exclusion(query, "docs.conversation_id", excluded);
    // The index orders documents of the same time by id; "+" keeps a scan off the index.
    query
        .text(sorted ? " ORDER BY +docs.message_created_at DESC, docs.id"
                     : " ORDER BY docs.message_created_at DESC, docs.id")
        .text(" LIMIT ")
        .value(request.candidate_limit);
    if (sorted) {
        query.text(") ORDER BY +docs.message_created_at DESC, docs.id");
    }
    return query;
}

// The newest documents that hold every pattern, their chats read after them unless a filter
// reads the chats. Where a pattern has a run of three characters, the trigram index gives the
// documents that hold the runs, and only those are read. Otherwise a query with a full-text part
// gets here only after its match found nothing: its patterns likely stand only inside words, and
// rarely, so a walk through the index would read every document, in about 1.4 times a scan of the
// table. The newest documents are tried first (once they hold enough, the newest of all are among
// them), then every document is scanned.
Status wildcard_rows(Connection& connection, const NormalizedSearchRequest& request,
                     const PulseConversations& excluded, Rows& rows) {
    constexpr std::string_view kFailure = "Failed to search chat history fallback";
    const std::size_t first = rows.size();
    const auto collect = [&](WildcardPlan plan) {
        return collect_rows(connection, wildcard_query(request, excluded, plan), kFailure, rows);
    };
    if (!trigram_filter(request).patterns.empty()) {
        TARN_CHECK(collect(WildcardPlan::Trigram));
    } else if (!request.fts_query) {
        TARN_CHECK(collect(WildcardPlan::Walk));
    } else {
        TARN_CHECK(collect(WildcardPlan::WalkNewest));
        if (rows.size() - first < request.candidate_limit) {
            rows.resize(first);
            TARN_CHECK(collect(WildcardPlan::Scan));
        }
    }
    return filters_conversations(request) ? Status{} : add_chat_columns(connection, rows, first);
}

// One row per conversation whose title holds every token: its latest summary, else its latest
// message, among the documents the filters keep. The titles that can match are found in memory,
// then matched in SQL. The matching titles are read first (their set
// materialised: folded into the outer query, every chat would be read in order of its update) and
// each picks its document in two probes through the conversation index. No index holds a
// document's kind, so a chat without a summary has each of its documents read: the summary probe
// reads them in the index's own order and sorts the few summaries, as a walk from the newest
// entry takes about twice as long; the second probe takes the newest entry alone.
Status title_rows(Connection& connection, ChatTitlesMemo& titles, const DatabaseVersion& now,
                  const NormalizedSearchRequest& request, const PulseConversations& excluded,
                  Rows& rows) {
    TARN_TRY(candidates, titles.candidates(connection, now, request));
    if (candidates.empty()) {
        return {};
    }
    QueryBuilder query;
    query.text("WITH title_conversations AS MATERIALIZED (SELECT conversations.updated_at,"
               " COALESCE((SELECT docs.id FROM chat_search_docs AS docs"
               " WHERE docs.conversation_id = conversations.id AND docs.source_kind = 'summary'");
    push_common_filters(query, request);
    query.text(" ORDER BY +docs.message_sequence DESC LIMIT 1),"
               " (SELECT docs.id FROM chat_search_docs AS docs"
               " WHERE docs.conversation_id = conversations.id");
    push_common_filters(query, request);
    query.text(" ORDER BY docs.message_sequence DESC LIMIT 1)) AS doc_id"
               " FROM conversations LEFT JOIN sessions ON sessions.id = conversations.session_id"
               " WHERE 1 = 1");
    query.text(" AND conversations.id IN (SELECT value FROM json_each(")
        .value(Json(candidates).dump())
        .text("))");
    push_like_filters(query, "conversations.title", request, false);
    push_pulse_exclusion(query, "conversations.id", excluded);
    query.text(") ");
    push_select(query, "900.0 AS rank", "'title' AS match_kind");
    query.text(" FROM title_conversations JOIN chat_search_docs AS docs"
               " ON docs.id = title_conversations.doc_id");
    push_joins(query);
    query.text(" ORDER BY title_conversations.updated_at DESC LIMIT ")
        .value(request.candidate_limit);
    return collect_rows(connection, query, "Failed to search chat history titles", rows);
}

// The nearest hit per message, the first on equal distance, in hit order.
std::vector<SemanticSearchHit> nearest_per_message(const std::vector<SemanticSearchHit>& hits) {
    std::vector<SemanticSearchHit> kept;
    std::unordered_map<std::string, std::size_t> kept_at;
    for (const auto& hit : hits) {
        const auto [place, first] = kept_at.try_emplace(hit.source_id, kept.size());
        if (first) {
            kept.push_back(hit);
        } else if (hit.distance < kept[place->second].distance) {
            kept[place->second] = hit;
        }
    }
    return kept;
}

Status semantic_rows(Connection& connection, const NormalizedSearchRequest& request,
                     const SemanticCandidates& semantic, const PulseConversations& excluded,
                     Rows& rows) {
    if (!semantic) {
        if (semantic_failure_is_skipped(semantic.error())) {
            return {};
        }
        return fail(semantic.error().message);
    }
    const std::vector<SemanticSearchHit> hits = nearest_per_message(*semantic);
    if (hits.empty()) {
        return {};
    }
    std::unordered_map<std::string, float> distances;
    std::vector<std::string> ids;
    for (const auto& hit : hits) {
        distances.emplace(hit.source_id, hit.distance);
        ids.push_back(hit.source_id);
    }
    QueryBuilder query;
    push_select(query, "0.0 AS rank", "'semantic' AS match_kind");
    query.text(" FROM chat_search_docs AS docs");
    push_joins(query);
    query.text(" WHERE docs.message_id IN (").values(ids).text(")");
    push_common_filters(query, request);
    push_pulse_exclusion(query, "conversations.id", excluded);
    const std::size_t first = rows.size();
    TARN_CHECK(
        collect_rows(connection, query, "Failed to load semantic chat history matches", rows));
    for (std::size_t i = first; i < rows.size(); ++i) {
        rows[i].rank = static_cast<double>(distances.at(rows[i].message_id));
    }
    return {};
}

} // namespace

std::size_t semantic_hit_limit(const NormalizedSearchRequest& request) {
    return std::clamp(request.candidate_limit, kMinSemanticHits, kMaxSemanticHits);
}

bool semantic_failure_is_skipped(const SemanticSearchError& error) {
    using Code = SemanticSearchErrorCode;
    switch (error.code) {
    case Code::NotInstalled:
    case Code::IndexNotReady:
    case Code::ModelLoadFailed:
    case Code::InferenceFailed:
    case Code::VectorStoreFailed:
        return true;
    case Code::TokenizationFailed:
    case Code::PermissionDenied:
    case Code::InvalidRequest:
    case Code::Cancelled:
        break;
    }
    return false;
}

Result<std::vector<ChatHistorySearchResult>>
search_chat_history_on_connection(Connection& connection, PulseConversationsMemo& pulse,
                                  ChatTitlesMemo& titles, const NormalizedSearchRequest& request,
                                  const SemanticCandidates* semantic) {
    Rows rows;
    TARN_TRY(now, read_database_version(connection));
    TARN_TRY(excluded, pulse.read(connection, now));
    if (request.mode != SearchMode::Semantic) {
        if (request.fts_query) {
            TARN_CHECK(full_text_rows(connection, request, excluded, rows));
        }
        if (rows.empty()) {
            TARN_CHECK(wildcard_rows(connection, request, excluded, rows));
        }
        TARN_CHECK(title_rows(connection, titles, now, request, excluded, rows));
    }
    if (request.mode != SearchMode::Keyword && semantic != nullptr) {
        TARN_CHECK(semantic_rows(connection, request, *semantic, excluded, rows));
    }
    std::vector<RankedRow> ranked = rank_search_rows(std::move(rows), request);
    if (request.fts_query) {
        TARN_CHECK(add_snippets(connection, request, ranked));
    }
    return map_ranked_rows(std::move(ranked), request.include_content);
}

} // namespace tarn::semantic::history_search

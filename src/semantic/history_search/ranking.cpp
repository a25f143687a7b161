/*
 * Puts the candidates of all search branches on one scale and turns the best into results.
 * `rank_search_rows` first gathers what it needs per chat, scores each row while the rows are
 * still in place, then moves them out, keeping one per message, and sorts and cuts the list.
 * Query, titles and contents are normalised and lowercased by the same helper before they are
 * compared. `map_ranked_rows` is a separate later step, so that a caller can still fill in
 * snippets for the rows that survived the limit.
 */
#include "semantic/history_search/ranking.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::semantic::history_search {

namespace {

namespace text = platform::text;

constexpr std::size_t kSnippetChars = 240;
// Fetching uses the same text for a blank title; a change in one place alone would show a chat
// under two names.
constexpr std::string_view kUntitled = "New Conversation";

std::string comparable(std::string_view value) {
    return text::to_unicode_lower(normalize_search_text(value));
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Stars at either end are stripped, since terms are looked up as plain substrings: "*Plan*"
// becomes "plan". A token of stars alone gives no term, so there may be fewer terms than tokens,
// or none.
std::vector<std::string> search_terms(const NormalizedSearchRequest& request) {
    std::vector<std::string> terms;
    for (const auto& token : request.tokens) {
        std::string_view term = token.text;
        while (!term.empty() && term.front() == '*') {
            term.remove_prefix(1);
        }
        while (!term.empty() && term.back() == '*') {
            term.remove_suffix(1);
        }
        if (!term.empty()) {
            terms.push_back(text::to_unicode_lower(term));
        }
    }
    return terms;
}

// Keyword branches get a fixed base because their ranks are not comparable: bm25 values for full
// text, constants for titles and wildcards. A semantic row carries its distance in `rank` and is
// scored by it: 0.25 gives 44 + 32 * 0.75 = 68, and the clamp holds the base between 12 and 76.
double base_score(const ChatHistorySearchRow& row) {
    switch (row.match_kind) {
    case MatchKind::Fts:
        return 60;
    case MatchKind::Title:
        return 52;
    case MatchKind::Wildcard:
        return 38;
    case MatchKind::Semantic:
        break;
    }
    // Single precision, as the cosine distance it comes from.
    const float closeness = std::clamp(1.0F - static_cast<float>(row.rank), -1.0F, 1.0F);
    return 44 + 32 * static_cast<double>(closeness);
}

// The result order: score down, rank up, then the newer conversation and message first.
bool sorts_before(const RankedRow& a, const RankedRow& b) {
    if (a.ranking.score != b.ranking.score) {
        return a.ranking.score > b.ranking.score;
    }
    // A lower rank is better for bm25 as well as for distance, so one comparison serves both.
    if (a.row.rank != b.row.rank) {
        return a.row.rank < b.row.rank;
    }
    // Dates are compared as strings, which orders them by time as long as they share one sortable
    // format.
    if (a.row.conversation_updated_at != b.row.conversation_updated_at) {
        return a.row.conversation_updated_at > b.row.conversation_updated_at;
    }
    return a.row.message_created_at > b.row.message_created_at;
}

ChatHistorySearchResult to_result(RankedRow ranked, bool include_content) {
    ChatHistorySearchRow& row = ranked.row;
    const auto trimmed = [](const std::optional<std::string>& value) {
        return value ? text::trim_unicode_whitespace(*value) : std::string_view();
    };
    // `title` and `snippet` are views into the row, so those two fields must not be moved from
    // before the views are used.
    const std::string_view title = trimmed(row.conversation_title);
    const std::string_view snippet = trimmed(row.snippet);
    ChatHistorySearchResult result;
    result.conversation_id = std::move(row.conversation_id);
    result.conversation_title = std::string(title.empty() ? kUntitled : title);
    result.conversation_updated_at = std::move(row.conversation_updated_at);
    result.workspace_path = std::move(row.workspace_path);
    result.folder_id = std::move(row.folder_id);
    result.bot_id = std::move(row.bot_id);
    result.session_kind = std::move(row.session_kind);
    result.pinned_at = std::move(row.pinned_at);
    result.message_id = std::move(row.message_id);
    result.role = std::move(row.role);
    result.source_kind = std::move(row.source_kind);
    // A row without a snippet of its own, such as a title or semantic match, shows the start of
    // its text.
    result.snippet = make_snippet(snippet.empty() ? std::string_view(row.content_text) : snippet);
    result.content_length = text::utf16_length(row.content_text);
    // The text may be moved only now, after the snippet and the length were taken from it.
    if (include_content) {
        result.content = std::move(row.content_text);
    }
    result.message_sequence = row.message_sequence;
    result.message_created_at = std::move(row.message_created_at);
    result.rank = row.rank;
    result.score = ranked.ranking.score;
    result.match_kind = row.match_kind;
    result.match_reasons = std::move(ranked.ranking.reasons);
    return result;
}

// The score of one row on the scale shared by every branch, with the reasons that made it; `title`
// is the row's conversation title as compared, and `conversation_hits` counts the distinct
// messages of its conversation among all candidates.
SearchRanking score_search_row(const ChatHistorySearchRow& row, const QueryTexts& texts,
                               const std::string& title, std::size_t conversation_hits) {
    const std::string& query = texts.query;
    const std::vector<std::string>& terms = texts.terms;
    const std::string content = comparable(row.content_text);
    const auto count_in = [&](const std::string& target) {
        return static_cast<std::size_t>(std::count_if(
            terms.begin(), terms.end(), [&](const auto& term) { return contains(target, term); }));
    };
    const std::size_t in_title = count_in(title);
    const std::size_t in_content = count_in(content);

    // The match kind is the first reason. As an example, a pinned full-text row titled "Release
    // Plan", whose text contains the query "release plan" among other words, scores 60 + 42 + 18,
    // then 4 and 3 for its two terms in title and text, and 4 for the pin: 131.
    SearchRanking ranking{{std::string(match_kind_text(row.match_kind))}, base_score(row)};
    const auto add = [&](double points, std::string reason) {
        ranking.score += points;
        ranking.reasons.push_back(std::move(reason));
    };
    // Only the strongest title step counts. The checks for an empty query and for no terms are
    // needed, because an empty string is contained in every title and zero hits would equal zero
    // terms.
    if (!query.empty() && title == query) {
        add(42, "title_exact");
    } else if (!query.empty() && contains(title, query)) {
        add(28, "title_phrase");
    } else if (!terms.empty() && in_title == terms.size()) {
        add(22, "title_terms");
    } else if (in_title > 0) {
        add(10, "title");
    }
    // The same ladder for the text, but without a step for some of the terms: those are left to
    // the points per term below.
    if (!query.empty() && content == query) {
        add(30, "content_exact");
    } else if (!query.empty() && contains(content, query)) {
        add(18, "content_phrase");
    } else if (!terms.empty() && in_content == terms.size()) {
        add(12, "content_terms");
    }
    // These points come on top of the ladder and add no reason, so the reasons alone do not
    // explain a score. Three title terms give 6, and four or more give 8.
    if (in_title > 0) {
        ranking.score += 2.0 * static_cast<double>(std::min<std::size_t>(in_title, 4));
    }
    // A single term in the text earns nothing; two give 3, and five or more give 7.5.
    if (in_content > 1) {
        ranking.score += 1.5 * static_cast<double>(std::min<std::size_t>(in_content, 5));
    }
    if (row.source_kind == "summary") {
        add(8, "summary");
    }
    if (row.pinned_at) {
        add(4, "pinned");
    }
    // Three matching messages in the chat add 4 points and the reason "chat_hits:3". The points
    // stop at 8, from five messages on, while the reason keeps the real count.
    if (conversation_hits > 1) {
        add(2.0 * static_cast<double>(std::min<std::size_t>(conversation_hits - 1, 4)),
            "chat_hits:" + std::to_string(conversation_hits));
    }
    return ranking;
}

} // namespace

QueryTexts query_texts(const NormalizedSearchRequest& request) {
    return {comparable(request.query), search_terms(request)};
}

std::vector<RankedRow> rank_search_rows(std::vector<ChatHistorySearchRow> rows,
                                        const NormalizedSearchRequest& request) {
    // Per chat, read while the rows are in place: its messages among the rows, and its title as
    // compared (the rows of a chat share it).
    struct Chat {
        // Views of the ids inside `rows`, as are the keys of `chats`. A set, because several
        // branches can deliver the same message, which should count once.
        std::unordered_set<std::string_view> messages;
        std::string title;
    };
    std::unordered_map<std::string_view, Chat> chats;
    for (const auto& row : rows) {
        const auto [chat, first] = chats.try_emplace(row.conversation_id);
        if (first) {
            chat->second.title = comparable(row.conversation_title.value_or(""));
        }
        chat->second.messages.insert(row.message_id);
    }
    const QueryTexts texts = query_texts(request);
    std::vector<SearchRanking> rankings;
    rankings.reserve(rows.size());
    // Every score is computed before a row is moved, since a chat's hit count depends on all rows
    // and its views need them in place.
    for (const auto& row : rows) {
        const Chat& chat = chats.at(row.conversation_id);
        rankings.push_back(score_search_row(row, texts, chat.title, chat.messages.size()));
    }
    // The views would dangle once the rows are moved out below, so they are dropped first.
    chats.clear();
    std::vector<RankedRow> kept;
    kept.reserve(rows.size());
    // Maps a message id to its place in `kept`. The keys are copies, as the rows they come from
    // move on.
    std::unordered_map<std::string, std::size_t> kept_at;
    for (std::size_t at = 0; at < rows.size(); ++at) {
        RankedRow ranked{std::move(rows[at]), std::move(rankings[at])};
        const auto [place, first] = kept_at.try_emplace(ranked.row.message_id, kept.size());
        if (first) {
            kept.push_back(std::move(ranked));
        } else if (sorts_before(ranked, kept[place->second])) {
            kept[place->second] = std::move(ranked);
        }
    }
    // Rows are large: their places are sorted, and only the kept rows moved.
    std::vector<std::size_t> order(kept.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&kept](std::size_t a, std::size_t b) {
        return sorts_before(kept[a], kept[b]);
    });
    // The limit is applied after duplicates are gone, so they take no place among the results.
    order.resize(std::min(order.size(), request.limit));
    std::vector<RankedRow> results;
    results.reserve(order.size());
    for (const std::size_t at : order) {
        // Each place occurs once in `order`, so no row is moved from twice.
        results.push_back(std::move(kept[at]));
    }
    return results;
}

std::vector<ChatHistorySearchResult> map_ranked_rows(std::vector<RankedRow> ranked,
                                                     bool include_content) {
    std::vector<ChatHistorySearchResult> results;
    results.reserve(ranked.size());
    for (auto& row : ranked) {
        results.push_back(to_result(std::move(row), include_content));
    }
    return results;
}

std::string make_snippet(std::string_view value) {
    std::string joined;
    // Blanks are collapsed before the cut, so line breaks and indentation do not use up the 240
    // characters. Text of whitespace alone gives an empty snippet.
    for (const std::string_view word : text::split_unicode_whitespace(value)) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += word;
    }
    return std::string(text::first_chars(joined, kSnippetChars).text);
}

} // namespace tarn::semantic::history_search

namespace tarn::json {

Json Codec<semantic::history_search::ChatHistorySearchResult>::write(
    const semantic::history_search::ChatHistorySearchResult& result) {
    Json out = Json::object();
    out["conversationId"] = result.conversation_id;
    out["conversationTitle"] = result.conversation_title;
    out["conversationUpdatedAt"] = result.conversation_updated_at;
    // The optional chat columns are assigned whether set or not, so their keys are present in each
    // result, unlike `content`.
    out["workspacePath"] = json::write(result.workspace_path);
    out["folderId"] = json::write(result.folder_id);
    out["botId"] = json::write(result.bot_id);
    out["sessionKind"] = json::write(result.session_kind);
    out["pinnedAt"] = json::write(result.pinned_at);
    out["messageId"] = result.message_id;
    out["role"] = result.role;
    out["sourceKind"] = result.source_kind;
    out["snippet"] = result.snippet;
    out["contentLength"] = result.content_length;
    if (result.content) {
        out["content"] = *result.content;
    }
    out["messageSequence"] = result.message_sequence;
    out["messageCreatedAt"] = result.message_created_at;
    out["rank"] = result.rank;
    out["score"] = result.score;
    out["matchKind"] = std::string(semantic::history_search::match_kind_text(result.match_kind));
    out["matchReasons"] = result.match_reasons;
    return out;
}

} // namespace tarn::json

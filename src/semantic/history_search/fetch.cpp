/*
 * Reads one chat's header and a window of its documents through an open connection. The header
 * query runs first, so a chat that is missing or excluded fails before its messages are read. With
 * a message id, that message's sequence is looked up and three statements read the documents
 * before it, the message and the documents after it; without one, a single statement reads the
 * latest. The statements append to one shared vector in their own orders, so the rows are sorted
 * by sequence before they are cut and mapped to the result.
 */
#include "semantic/history_search/fetch.hpp"

#include <algorithm>

#include "platform/sqlite/query_builder.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"
#include "semantic/history_search/sql_filters.hpp"

namespace tarn::semantic::history_search {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::QueryBuilder;
using platform::sqlite::RowReader;
using Rows = std::vector<ChatHistoryFetchRow>;

constexpr std::string_view kUntitled = "New Conversation";
constexpr std::string_view kContextFailure = "Failed to load chat history context";

// The text starts with AND, so it must follow a WHERE term already in the query. The anchor lookup
// and the window statements use it alike: with summaries off, a summary given as the anchor is
// reported as not found.
void push_summary_filter(QueryBuilder& query, const NormalizedFetchRequest& request) {
    if (!request.include_summaries) {
        query.text(" AND source_kind <> 'summary'");
    }
}

// Ends inside the WHERE clause, so that callers can append further terms, an order and a limit.
// `row_to_fetch_row` decodes these columns, so a change to the list must be matched there.
QueryBuilder message_statement(const NormalizedFetchRequest& request) {
    QueryBuilder query;
    query
        .text("SELECT message_id, role, source_kind, content_text, message_sequence,"
              " message_created_at FROM chat_search_docs WHERE conversation_id = ")
        .value(request.conversation_id);
    return query;
}

Status fetch_context_rows(Connection& connection, const QueryBuilder& query, std::string_view label,
                          Rows& rows) {
    // Rows are appended without clearing `rows`, which lets the three statements of a window fill
    // the same vector.
    return platform::sqlite::for_each_row(connection, query.sql(), query.bound_values(), label,
                                          [&rows](const RowReader& row) -> Status {
                                              TARN_TRY(decoded, row_to_fetch_row(row));
                                              rows.push_back(std::move(decoded));
                                              return {};
                                          });
}

Result<ChatHistoryFetchResult> fetch_history_conversation(Connection& connection,
                                                          PulseConversationsMemo& pulse,
                                                          const NormalizedFetchRequest& request) {
    QueryBuilder query;
    push_chat_select(query);
    query.text(" WHERE conversations.id = ").value(request.conversation_id);
    // The exclusion is part of the WHERE clause, so an excluded chat gives no row and ends in the
    // same error as an id that does not exist.
    TARN_TRY(excluded, pulse.read(connection));
    push_pulse_exclusion(query, "conversations.id", excluded);
    query.text(" LIMIT 1");
    std::optional<ChatHistoryFetchResult> found;
    TARN_CHECK(platform::sqlite::for_each_row(
        connection, query.sql(), query.bound_values(), "Failed to load chat history conversation",
        [&found](const RowReader& row) -> Status {
            TARN_TRY(chat, read_chat_columns(row));
            // `trimmed` is a view of `title`, so this copy has to live until the result holds its
            // own string.
            const std::string title = chat.title.value_or("");
            const std::string_view trimmed = platform::text::trim_unicode_whitespace(title);
            ChatHistoryFetchResult result;
            result.conversation_id = std::move(chat.conversation_id);
            // A null, empty or all-whitespace title falls back to `kUntitled`, while "  Plan "
            // becomes "Plan".
            result.conversation_title = std::string(trimmed.empty() ? kUntitled : trimmed);
            result.conversation_updated_at = std::move(chat.updated_at);
            result.workspace_path = std::move(chat.workspace_path);
            result.folder_id = std::move(chat.folder_id);
            result.bot_id = std::move(chat.bot_id);
            result.session_kind = std::move(chat.session_kind);
            result.pinned_at = std::move(chat.pinned_at);
            found = std::move(result);
            return {};
        }));
    if (!found) {
        return fail("Chat was not found in searchable history.");
    }
    return std::move(*found);
}

// `request.message_id` is dereferenced unchecked, so the caller must have tested it. The chat id
// is matched as well: a message id that belongs to another chat counts as not found.
Result<std::int64_t> fetch_anchor_sequence(Connection& connection,
                                           const NormalizedFetchRequest& request) {
    QueryBuilder query;
    query.text("SELECT message_sequence FROM chat_search_docs WHERE conversation_id = ")
        .value(request.conversation_id)
        .text(" AND message_id = ")
        .value(*request.message_id);
    push_summary_filter(query, request);
    query.text(" LIMIT 1");
    std::optional<std::int64_t> sequence;
    TARN_CHECK(platform::sqlite::for_each_row(connection, query.sql(), query.bound_values(),
                                              "Failed to load chat history anchor",
                                              [&sequence](const RowReader& row) -> Status {
                                                  TARN_TRY(value, row.integer_at(0));
                                                  sequence = value;
                                                  return {};
                                              }));
    if (!sequence) {
        return fail("Message was not found in searchable history.");
    }
    return *sequence;
}

Status fetch_context_side(Connection& connection, const NormalizedFetchRequest& request,
                          std::int64_t anchor_sequence, std::size_t count, bool after_side,
                          Rows& rows) {
    // A side of zero documents needs no statement.
    if (count == 0) {
        return {};
    }
    QueryBuilder query = message_statement(request);
    // Both comparisons are strict, which keeps the anchor out of either side; it is read by a
    // statement of its own.
    query.text(after_side ? " AND message_sequence > " : " AND message_sequence < ")
        .value(anchor_sequence);
    push_summary_filter(query, request);
    // The order decides which documents the limit keeps. With the anchor at 10, a count of 2 and
    // documents at 6 to 9, descending order gives 9 and 8, the nearest; ascending would give 6 and
    // 7.
    query
        .text(after_side ? " ORDER BY message_sequence ASC LIMIT "
                         : " ORDER BY message_sequence DESC LIMIT ")
        .value(count);
    return fetch_context_rows(connection, query, kContextFailure, rows);
}

// The two sides and the anchor have separate limits, so a long history before the anchor cannot
// crowd out what follows it. A side with fewer documents than asked for is left short, and the
// other does not make up for it.
Status fetch_context_window(Connection& connection, const NormalizedFetchRequest& request,
                            std::int64_t anchor_sequence, Rows& rows) {
    TARN_CHECK(
        fetch_context_side(connection, request, anchor_sequence, request.before, false, rows));
    QueryBuilder anchor = message_statement(request);
    anchor.text(" AND message_id = ").value(*request.message_id);
    push_summary_filter(anchor, request);
    anchor.text(" LIMIT 1");
    TARN_CHECK(
        fetch_context_rows(connection, anchor, "Failed to load chat history anchor message", rows));
    return fetch_context_side(connection, request, anchor_sequence, request.after, true, rows);
}

} // namespace

Result<ChatHistoryFetchResult>
fetch_chat_history_on_connection(Connection& connection, PulseConversationsMemo& pulse,
                                 const NormalizedFetchRequest& request) {
    TARN_TRY(result, fetch_history_conversation(connection, pulse, request));
    Rows rows;
    if (request.message_id) {
        TARN_TRY(anchor_sequence, fetch_anchor_sequence(connection, request));
        TARN_CHECK(fetch_context_window(connection, request, anchor_sequence, rows));
    } else {
        QueryBuilder recent = message_statement(request);
        push_summary_filter(recent, request);
        // Descending order makes the limit keep the latest documents, which therefore arrive
        // newest first.
        recent.text(" ORDER BY message_sequence DESC LIMIT ").value(request.limit);
        TARN_CHECK(
            fetch_context_rows(connection, recent, "Failed to load recent chat history", rows));
    }
    // The recent documents and those before an anchor were read newest first, so reading order is
    // not the order of the result. Neighbours read as 9, 8, then anchor 10, then 11 come out as 8,
    // 9, 10, 11. Being stable, the sort leaves rows of equal sequence in the order they were read.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.message_sequence < b.message_sequence;
    });
    // Stays unset for a window of the latest messages.
    result.anchor_message_id = request.message_id;
    for (auto& row : rows) {
        result.messages.push_back(map_fetch_row(std::move(row), request.max_chars_per_message));
    }
    return result;
}

} // namespace tarn::semantic::history_search

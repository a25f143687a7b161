#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/sqlite/row_reader.hpp"

namespace tarn::semantic::history_search {

// Where a candidate row came from.
enum class MatchKind { Fts, Wildcard, Title, Semantic };

// "fts", "title" and "semantic"; any other text is a wildcard row.
MatchKind parse_match_kind(std::string_view text);
std::string_view match_kind_text(MatchKind kind);

struct ChatHistorySearchRow {
    // The row's document in the search index.
    std::int64_t doc_id = 0;
    std::string conversation_id;
    std::optional<std::string> conversation_title;
    std::string conversation_updated_at;
    std::optional<std::string> workspace_path;
    std::optional<std::string> folder_id;
    std::optional<std::string> bot_id;
    std::optional<std::string> session_kind;
    std::optional<std::string> pinned_at;
    std::string message_id;
    std::string role;
    std::string source_kind;
    // The full-text match's snippet, set once the row is among the results; none where the
    // text is its own.
    std::optional<std::string> snippet;
    std::string content_text;
    std::int64_t message_sequence = 0;
    std::string message_created_at;
    // BM25 (negative), 900 (title), 1000 (wildcard) or the cosine distance (semantic).
    double rank = 0;
    MatchKind match_kind = MatchKind::Wildcard;
};

// The columns each result carries of its chat and the chat's session, for a query that joins
// `conversations` and `sessions`, in the order `read_chat_columns` reads them.
inline constexpr std::string_view kChatColumns =
    "conversations.title AS conversation_title,"
    " conversations.updated_at AS conversation_updated_at,"
    " conversations.workspace_path, conversations.folder_id, conversations.bot_id,"
    " conversations.pinned_at, sessions.kind AS session_kind";

struct ChatColumns {
    std::string conversation_id;
    std::optional<std::string> title;
    std::string updated_at;
    std::optional<std::string> workspace_path;
    std::optional<std::string> folder_id;
    std::optional<std::string> bot_id;
    std::optional<std::string> pinned_at;
    std::optional<std::string> session_kind;
};

// A row of a `push_chat_select` query: the chat's id, then `kChatColumns`.
Result<ChatColumns> read_chat_columns(const platform::sqlite::RowReader& row);

struct ChatHistoryFetchRow {
    std::string message_id;
    std::string role;
    std::string source_kind;
    std::string content_text;
    std::int64_t message_sequence = 0;
    std::string message_created_at;
};

// Read by column name; a column that is missing, NULL where it may not be or of another type
// fails with "Failed to decode search row column {column}: {error}".
Result<ChatHistoryFetchRow> row_to_fetch_row(const platform::sqlite::RowReader& row);

// Reads the rows of one statement by column name, as `row_to_fetch_row` does, finding the
// columns on its first row: each row's names are the statement's.
class SearchRowReader {
public:
    static constexpr std::size_t kColumns = 17;

    Result<ChatHistorySearchRow> read(const platform::sqlite::RowReader& row);

private:
    // Where each column stands in the statement's rows.
    std::optional<std::array<int, kColumns>> columns_;
};

} // namespace tarn::semantic::history_search

/*
 * Turns SQLite result rows into the structs of the history search, or into an error text. Rows of
 * a search and of a message fetch are read by column name, so their SELECT may order its columns
 * freely; chat columns are read by position and so are tied to the text of `kChatColumns`. A
 * `SearchRowReader` looks the names up once and keeps the positions for the rows after, which ties
 * it to a single statement. The first column that fails ends the reading, so no half-filled struct
 * gets out.
 */
#include "semantic/history_search/search_rows.hpp"

#include <array>

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::semantic::history_search {

namespace {

using platform::sqlite::RowReader;

// Indexed by the value of `MatchKind`, so the order must follow the enumerators: `Title` is 2 and
// gives "title".
constexpr std::array<std::string_view, 4> kMatchKindTexts = {"fts", "wildcard", "title",
                                                             "semantic"};

// The unexpected value converts to a `Result` of any type, so the lookup and the typed reads share
// one wording.
std::unexpected<std::string> column_failure(std::string_view name, const std::string& error) {
    return fail(fmt::format("Failed to decode search row column {}: {}", name, error));
}

// A missing column `rank` gives "Failed to decode search row column rank: no column named `rank`".
Result<int> find_column(const RowReader& row, std::string_view name) {
    const auto index = row.index(name);
    if (!index) {
        return column_failure(name, fmt::format("no column named `{}`", name));
    }
    return *index;
}

// The value of the column `name` at `index`, read with `read` (a RowReader reader by index).
template <class T>
Result<T> read_column(const RowReader& row, std::string_view name, int index,
                      Result<T> (RowReader::*read)(int) const) {
    auto value = (row.*read)(index);
    if (!value) {
        return column_failure(name, value.error());
    }
    return value;
}

// Looks the name up anew on each call, which spares the caller any state; `SearchRowReader` keeps
// the positions instead.
template <class T>
Result<T> column(const RowReader& row, std::string_view name,
                 Result<T> (RowReader::*read)(int) const) {
    TARN_TRY(index, find_column(row, name));
    return read_column(row, name, index, read);
}

// The columns of a search row, in the order `SearchRowReader::read` takes them.
constexpr std::array<std::string_view, SearchRowReader::kColumns> kSearchColumns = {
    "doc_id",
    "conversation_id",
    "conversation_title",
    "conversation_updated_at",
    "workspace_path",
    "folder_id",
    "bot_id",
    "session_kind",
    "pinned_at",
    "message_id",
    "role",
    "source_kind",
    "content_text",
    "message_sequence",
    "message_created_at",
    "rank",
    "match_kind"};

} // namespace

MatchKind parse_match_kind(std::string_view text) {
    if (text == "fts") {
        return MatchKind::Fts;
    }
    if (text == "title") {
        return MatchKind::Title;
    }
    if (text == "semantic") {
        return MatchKind::Semantic;
    }
    // Reached by "wildcard" itself and by any unknown text, so a misspelt kind in a query shows up
    // as a wildcard row and not as an error.
    return MatchKind::Wildcard;
}

std::string_view match_kind_text(MatchKind kind) {
    return kMatchKindTexts[static_cast<std::size_t>(kind)];
}

// The positions found on the first row are used for later rows without another check, so a reader
// must not go on to a statement with other columns.
Result<ChatHistorySearchRow> SearchRowReader::read(const RowReader& row) {
    if (!columns_) {
        std::array<int, kColumns> found{};
        for (std::size_t i = 0; i < kSearchColumns.size(); ++i) {
            TARN_TRY(index, find_column(row, kSearchColumns[i]));
            found[i] = index;
        }
        // Set only after all the names were found: a failed lookup leaves it empty, and the next
        // call searches again.
        columns_ = found;
    }
    // Each call reads the next column of `kSearchColumns`.
    std::size_t next = 0;
    // `T` follows from the reader passed in, so the type of each value below is chosen by naming
    // `integer_at`, `text_at` and so on.
    const auto take = [&]<class T>(Result<T> (RowReader::*read)(int) const) -> Result<T> {
        const std::size_t at = next++;
        return read_column(row, kSearchColumns[at], (*columns_)[at], read);
    };
    // The calls must stay in the order of `kSearchColumns`: this one takes entry 0, the last one
    // entry 16. Swapping two that use the same reader would still compile and would put each value
    // under the other's name.
    TARN_TRY(doc_id, take(&RowReader::integer_at));
    TARN_TRY(conversation_id, take(&RowReader::text_at));
    TARN_TRY(conversation_title, take(&RowReader::optional_text_at));
    TARN_TRY(conversation_updated_at, take(&RowReader::text_at));
    TARN_TRY(workspace_path, take(&RowReader::optional_text_at));
    TARN_TRY(folder_id, take(&RowReader::optional_text_at));
    TARN_TRY(bot_id, take(&RowReader::optional_text_at));
    TARN_TRY(session_kind, take(&RowReader::optional_text_at));
    TARN_TRY(pinned_at, take(&RowReader::optional_text_at));
    TARN_TRY(message_id, take(&RowReader::text_at));
    TARN_TRY(role, take(&RowReader::text_at));
    TARN_TRY(source_kind, take(&RowReader::text_at));
    TARN_TRY(content_text, take(&RowReader::text_at));
    TARN_TRY(message_sequence, take(&RowReader::integer_at));
    TARN_TRY(message_created_at, take(&RowReader::text_at));
    TARN_TRY(rank, take(&RowReader::real_at));
    TARN_TRY(match_kind, take(&RowReader::text_at));
    // Filled by position in the order of the struct's fields. The bare `nullopt` is the snippet,
    // which has no column of its own here.
    return ChatHistorySearchRow{doc_id,
                                std::move(conversation_id),
                                std::move(conversation_title),
                                std::move(conversation_updated_at),
                                std::move(workspace_path),
                                std::move(folder_id),
                                std::move(bot_id),
                                std::move(session_kind),
                                std::move(pinned_at),
                                std::move(message_id),
                                std::move(role),
                                std::move(source_kind),
                                std::nullopt,
                                std::move(content_text),
                                message_sequence,
                                std::move(message_created_at),
                                rank,
                                parse_match_kind(match_kind)};
}

// Position 0 is the chat's id and 1 to 7 follow `kChatColumns`, so a change to that text needs the
// same change here. Note that `pinned_at` comes before `session_kind`, the reverse of the search
// row. Errors lack the column name that the readers by name add.
Result<ChatColumns> read_chat_columns(const RowReader& row) {
    TARN_TRY(id, row.text_at(0));
    TARN_TRY(title, row.optional_text_at(1));
    TARN_TRY(updated_at, row.text_at(2));
    TARN_TRY(workspace_path, row.optional_text_at(3));
    TARN_TRY(folder_id, row.optional_text_at(4));
    TARN_TRY(bot_id, row.optional_text_at(5));
    TARN_TRY(pinned_at, row.optional_text_at(6));
    TARN_TRY(session_kind, row.optional_text_at(7));
    return ChatColumns{
        std::move(id),        std::move(title),  std::move(updated_at), std::move(workspace_path),
        std::move(folder_id), std::move(bot_id), std::move(pinned_at),  std::move(session_kind)};
}

// Needs just these six names in the row; further columns and their order do not matter.
Result<ChatHistoryFetchRow> row_to_fetch_row(const RowReader& row) {
    TARN_TRY(message_id, column(row, "message_id", &RowReader::text_at));
    TARN_TRY(role, column(row, "role", &RowReader::text_at));
    TARN_TRY(source_kind, column(row, "source_kind", &RowReader::text_at));
    TARN_TRY(content_text, column(row, "content_text", &RowReader::text_at));
    TARN_TRY(message_sequence, column(row, "message_sequence", &RowReader::integer_at));
    TARN_TRY(message_created_at, column(row, "message_created_at", &RowReader::text_at));
    return ChatHistoryFetchRow{std::move(message_id),  std::move(role),
                               std::move(source_kind), std::move(content_text),
                               message_sequence,       std::move(message_created_at)};
}

} // namespace tarn::semantic::history_search

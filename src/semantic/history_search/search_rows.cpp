#include "semantic/history_search/search_rows.hpp"

#include <array>

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::semantic::history_search {

namespace {

using platform::sqlite::RowReader;

constexpr std::array<std::string_view, 4> kMatchKindTexts = {"fts", "wildcard", "title",
                                                             "semantic"};

// Reads one named column with `read` (a RowReader reader by index).
template <class T>
Result<T> column(const RowReader& row, std::string_view name,
                 Result<T> (RowReader::*read)(int) const) {
    const auto failure = [&](const std::string& error) {
        return fail(fmt::format("Failed to decode search row column {}: {}", name, error));
    };
    const auto index = row.index(name);
    if (!index) {
        return failure(fmt::format("no column named `{}`", name));
    }
    auto value = (row.*read)(*index);
    if (!value) {
        return failure(value.error());
    }
    return value;
}

Result<std::string> text(const RowReader& row, std::string_view name) {
    return column(row, name, &RowReader::text_at);
}

Result<std::optional<std::string>> optional_text(const RowReader& row, std::string_view name) {
    return column(row, name, &RowReader::optional_text_at);
}

Result<std::int64_t> integer(const RowReader& row, std::string_view name) {
    return column(row, name, &RowReader::integer_at);
}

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
    return MatchKind::Wildcard;
}

std::string_view match_kind_text(MatchKind kind) {
    return kMatchKindTexts[static_cast<std::size_t>(kind)];
}

Result<ChatHistorySearchRow> row_to_search_row(const RowReader& row) {
    TARN_TRY(conversation_id, text(row, "conversation_id"));
    TARN_TRY(conversation_title, optional_text(row, "conversation_title"));
    TARN_TRY(conversation_updated_at, text(row, "conversation_updated_at"));
    TARN_TRY(workspace_path, optional_text(row, "workspace_path"));
    TARN_TRY(folder_id, optional_text(row, "folder_id"));
    TARN_TRY(bot_id, optional_text(row, "bot_id"));
    TARN_TRY(session_kind, optional_text(row, "session_kind"));
    TARN_TRY(pinned_at, optional_text(row, "pinned_at"));
    TARN_TRY(message_id, text(row, "message_id"));
    TARN_TRY(role, text(row, "role"));
    TARN_TRY(source_kind, text(row, "source_kind"));
    TARN_TRY(snippet, optional_text(row, "snippet"));
    TARN_TRY(content_text, text(row, "content_text"));
    TARN_TRY(message_sequence, integer(row, "message_sequence"));
    TARN_TRY(message_created_at, text(row, "message_created_at"));
    TARN_TRY(rank, column(row, "rank", &RowReader::real_at));
    TARN_TRY(match_kind, text(row, "match_kind"));
    return ChatHistorySearchRow{std::move(conversation_id),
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
                                std::move(snippet),
                                std::move(content_text),
                                message_sequence,
                                std::move(message_created_at),
                                rank,
                                parse_match_kind(match_kind)};
}

Result<ChatHistoryFetchRow> row_to_fetch_row(const RowReader& row) {
    TARN_TRY(message_id, text(row, "message_id"));
    TARN_TRY(role, text(row, "role"));
    TARN_TRY(source_kind, text(row, "source_kind"));
    TARN_TRY(content_text, text(row, "content_text"));
    TARN_TRY(message_sequence, integer(row, "message_sequence"));
    TARN_TRY(message_created_at, text(row, "message_created_at"));
    return ChatHistoryFetchRow{std::move(message_id),  std::move(role),
                               std::move(source_kind), std::move(content_text),
                               message_sequence,       std::move(message_created_at)};
}

} // namespace tarn::semantic::history_search

/*
 * Defines the data of a chat history fetch at its stages: the request as it arrives, the request
 * with its gaps filled, and the result with its messages. `normalize_fetch_request` leads from the
 * first to the second, and `map_fetch_row` makes one message from one row. The field lists at the
 * end tie the members of the outer types to their JSON keys; the normalised request has no list,
 * as it stays inside the program.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "semantic/history_search/search_rows.hpp"

namespace tarn::semantic::history_search {

// The optional fields keep "not given" apart from a given 0 or false: a missing `before` becomes
// 4, while 0 asks for no earlier messages.
struct ChatHistoryFetchRequest {
    std::string conversation_id;
    std::optional<std::string> message_id = std::nullopt;
    std::optional<std::int64_t> before = std::nullopt;
    std::optional<std::int64_t> after = std::nullopt;
    std::optional<std::int64_t> limit = std::nullopt;
    std::optional<bool> include_summaries = std::nullopt;
    std::optional<std::uint64_t> max_chars_per_message = std::nullopt;
};

// SQL limits are taken from these counts as they stand, so a request should come from
// `normalize_fetch_request` and not be filled by hand.
struct NormalizedFetchRequest {
    std::string conversation_id;
    // The anchor; without one the window is the latest `limit` messages.
    std::optional<std::string> message_id;
    // The defaults for the counts and the summaries are repeated as fallbacks in
    // `normalize_fetch_request`, so both places must change together.
    std::size_t before = 4;
    std::size_t after = 4;
    std::size_t limit = 12;
    // This default does take effect: normalising assigns the field only when the request gives a
    // value.
    std::size_t max_chars_per_message = 4000;
    bool include_summaries = true;
};

struct ChatHistoryFetchMessage {
    std::string message_id;
    std::string role;
    std::string source_kind;
    std::string content;
    // Measures the whole text, not the cut `content`. With 5000 ASCII characters and a limit of
    // 4000, `content` holds 4000, this is 5000 and `truncated` is true. Characters outside the
    // basic plane count as two here but as one for the cut, so comparing the two lengths does not
    // replace `truncated`.
    std::uint64_t content_length = 0;
    bool truncated = false;
    std::int64_t message_sequence = 0;
    std::string message_created_at;
};

struct ChatHistoryFetchResult {
    std::string conversation_id;
    std::string conversation_title;
    std::string conversation_updated_at;
    std::optional<std::string> workspace_path;
    std::optional<std::string> folder_id;
    std::optional<std::string> bot_id;
    std::optional<std::string> session_kind;
    std::optional<std::string> pinned_at;
    // The anchor as requested, after cleaning; unset when the window is the latest messages.
    std::optional<std::string> anchor_message_id;
    std::vector<ChatHistoryFetchMessage> messages;
};

// Clamps the counts (before and after together at most 49); a blank chat id fails with "Chat
// history fetch requires a chat id.".
Result<NormalizedFetchRequest> normalize_fetch_request(const ChatHistoryFetchRequest& request);

// The text cut to `max_chars` characters; its length in UTF-16 code units.
ChatHistoryFetchMessage map_fetch_row(ChatHistoryFetchRow row, std::size_t max_chars);

} // namespace tarn::semantic::history_search

template <>
struct tarn::json::RecordFields<tarn::semantic::history_search::ChatHistoryFetchRequest> {
    using R = tarn::semantic::history_search::ChatHistoryFetchRequest;
    // The keys are part of the interface to callers: a member can be renamed freely, but a changed
    // key string breaks whoever sends it.
    static constexpr auto list = std::make_tuple(
        field("conversationId", &R::conversation_id), field("messageId", &R::message_id),
        field("before", &R::before), field("after", &R::after), field("limit", &R::limit),
        field("includeSummaries", &R::include_summaries),
        field("maxCharsPerMessage", &R::max_chars_per_message));
};

template <>
struct tarn::json::RecordFields<tarn::semantic::history_search::ChatHistoryFetchMessage> {
    using R = tarn::semantic::history_search::ChatHistoryFetchMessage;
    static constexpr auto list = std::make_tuple(
        field("messageId", &R::message_id), field("role", &R::role),
        field("sourceKind", &R::source_kind), field("content", &R::content),
        field("contentLength", &R::content_length), field("truncated", &R::truncated),
        field("messageSequence", &R::message_sequence),
        field("messageCreatedAt", &R::message_created_at));
};

template <>
struct tarn::json::RecordFields<tarn::semantic::history_search::ChatHistoryFetchResult> {
    using R = tarn::semantic::history_search::ChatHistoryFetchResult;
    // A new member of the result reaches the JSON only once it is listed here.
    static constexpr auto list = std::make_tuple(
        field("conversationId", &R::conversation_id),
        field("conversationTitle", &R::conversation_title),
        field("conversationUpdatedAt", &R::conversation_updated_at),
        field("workspacePath", &R::workspace_path), field("folderId", &R::folder_id),
        field("botId", &R::bot_id), field("sessionKind", &R::session_kind),
        field("pinnedAt", &R::pinned_at), field("anchorMessageId", &R::anchor_message_id),
        field("messages", &R::messages));
};

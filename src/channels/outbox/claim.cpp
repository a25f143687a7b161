/*
 * Takes the next outbox row for delivery and fills in its text. One UPDATE picks the row and marks
 * it 'sending' in the same step, and the columns it returns are decoded into a message. If a text
 * row has blank content, a second read fetches the saved message, and a missing one turns the row
 * 'failed'. The chats with a delivery under way come from the caller, which must keep them
 * current: a fresh 'sending' row does not by itself hold back the other rows of its chat.
 */
#include "channels/outbox/claim.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/sqlite/values.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::channels::outbox {

namespace {

// A row waiting to be tried again holds back every row of its chat, and so does a chat with a
// delivery under way (?3, pairs of channel and chat). Both sets of chats are read once, not once
// per candidate: a long outbox would make the claim grow with the square of its rows.
constexpr std::string_view kClaimSql = R"(WITH waiting AS MATERIALIZED (
    SELECT DISTINCT channel_id, chat_id FROM outbound_channel_messages
    WHERE status = 'pending' AND retry_at > strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
), busy AS MATERIALIZED (
    SELECT json_extract(value, '$[0]') AS channel_id, json_extract(value, '$[1]') AS chat_id
    FROM json_each(?3)
)
UPDATE outbound_channel_messages
SET status = 'sending',
    attempts = attempts + 1,
    last_error = NULL,
    retry_at = NULL,
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = (
    SELECT candidate.id
    FROM outbound_channel_messages candidate
    WHERE (
        candidate.status = 'pending'
        OR (
            candidate.status = 'sending'
            AND candidate.updated_at <= strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?1)
        )
    )
    AND candidate.channel_id NOT IN (SELECT value FROM json_each(?2))
    AND NOT EXISTS (
        SELECT 1 FROM waiting
        WHERE waiting.channel_id = candidate.channel_id AND waiting.chat_id = candidate.chat_id
    )
    AND NOT EXISTS (
        SELECT 1 FROM busy
        WHERE busy.channel_id = candidate.channel_id AND busy.chat_id = candidate.chat_id
    )
    ORDER BY
        CASE WHEN candidate.status = 'pending' THEN 0 ELSE 1 END,
        candidate.created_at ASC
    LIMIT 1
)
RETURNING id, bot_id, channel_id, chat_id, message_id, content, kind, payload_json, delivery_attempt_id, context_conversation_id, delivered_parts, attempts)";

constexpr std::string_view kSavedMessageSql = "SELECT content FROM messages WHERE id = ?1";

// The claim selects only 'pending' and stale 'sending' rows, so a row marked 'failed' is not taken
// again.
constexpr std::string_view kMissingSavedMessageSql = R"(UPDATE outbound_channel_messages
SET status = 'failed',
    last_error = 'Saved message not found',
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?1)";

// Reads a column that must hold text; `what` is the name the error shows, such as "bot id" for
// bot_id.
Result<std::string> required(const platform::sqlite::RowReader& row, std::string_view column,
                             std::string_view what) {
    auto value = row.required_text(column);
    if (!value) {
        return fail(fmt::format("Failed to decode outbox {}: {}", what, value.error()));
    }
    return value;
}

// The saved message's text, or none when no such message exists.
Result<std::optional<std::string>> load_saved_message(platform::sqlite::Connection& connection,
                                                      const std::string& message_id) {
    // Stays none when the query gives no row; the caller decides what a missing message means.
    std::optional<std::string> content;
    const std::array values{Json(message_id)};
    TARN_CHECK(platform::sqlite::for_each_row(
        connection, kSavedMessageSql, values,
        fmt::format("Failed to load saved message {}", message_id),
        [&](const platform::sqlite::RowReader& row) -> Status {
            auto text = row.required_text("content");
            if (!text) {
                return fail(
                    fmt::format("Failed to decode saved message {}: {}", message_id, text.error()));
            }
            content = std::move(*text);
            return {};
        },
        1));
    return content;
}

} // namespace

// The five ids are required and read in this order, so the first bad one names the error. The
// other columns fall back to a default or stay none.
Result<PendingOutboundMessage> decode_claimed_row(const platform::sqlite::RowReader& row) {
    PendingOutboundMessage message;
    TARN_TRY(id, required(row, "id", "id"));
    TARN_TRY(bot_id, required(row, "bot_id", "bot id"));
    TARN_TRY(channel_id, required(row, "channel_id", "channel id"));
    TARN_TRY(chat_id, required(row, "chat_id", "chat id"));
    TARN_TRY(message_id, required(row, "message_id", "message id"));
    message.id = std::move(id);
    message.bot_id = std::move(bot_id);
    message.channel_id = std::move(channel_id);
    message.chat_id = std::move(chat_id);
    message.message_id = std::move(message_id);
    message.content = row.text("content").value_or("");
    // Only a kind without text becomes the message kind; an empty string stays empty, and delivery
    // takes that as a text too.
    message.kind = row.text("kind").value_or(std::string(kMessageKind));
    message.payload_json = row.text("payload_json");
    message.delivery_attempt_id = row.text("delivery_attempt_id");
    message.context_conversation_id = row.text("context_conversation_id");
    // A negative count becomes 0, because the processor turns it into an unsigned number, where -1
    // would be huge.
    message.delivered_parts = std::max<std::int64_t>(0, row.integer("delivered_parts").value_or(0));
    message.attempts = row.integer("attempts").value_or(0);
    return message;
}

Result<std::optional<PendingOutboundMessage>>
claim_next_message(platform::sqlite::Connection& connection,
                   const std::vector<std::string>& held_channels,
                   const std::set<OutboxChat>& busy_chats) {
    // The outer optional tells whether a row came back, the inner result whether it could be
    // decoded.
    std::optional<Result<PendingOutboundMessage>> claimed;
    // A busy chat 42 of channel c1 gives [["c1","42"]]. The statement takes each pair apart by
    // position, so the channel must come first.
    Json busy = Json::array();
    for (const auto& chat : busy_chats) {
        busy.push_back(Json::array({chat.channel_id, chat.chat_id}));
    }
    // These are ?1, ?2 and ?3 in order. The first is "-60 seconds", which moves 'now' back: a row
    // last updated at 12:00:00 and still 'sending' can be claimed again from 12:01:00. Both lists
    // go in as JSON text for json_each, and an empty list holds nothing back.
    const std::array values{Json(fmt::format("-{} seconds", kStaleSendingSeconds)),
                            Json(to_json_text(Json(held_channels))), Json(to_json_text(busy))};
    TARN_CHECK(
        platform::sqlite::for_each_row(connection, kClaimSql, values, "Failed to claim outbox row",
                                       [&](const platform::sqlite::RowReader& row) -> Status {
                                           // A decoding error is kept and returned only after the
                                           // statement has run, when the row already stands as
                                           // 'sending'.
                                           claimed = decode_claimed_row(row);
                                           return {};
                                       }));
    if (!claimed) {
        return std::optional<PendingOutboundMessage>{};
    }
    TARN_TRY(message, std::move(*claimed));
    // An approval request is delivered from its payload, so its content may be blank. For other
    // kinds blank content, whitespace included, means that the saved message holds the text.
    const bool needs_saved_text = message.kind != kApprovalRequestKind &&
                                  platform::text::trim_unicode_whitespace(message.content).empty();
    if (needs_saved_text) {
        TARN_TRY(saved, load_saved_message(connection, message.message_id));
        if (!saved) {
            // Without this mark the row would stay 'sending' and be claimed again whenever it
            // turned stale, only to end here once more.
            TARN_CHECK(platform::sqlite::run_bound(
                connection, kMissingSavedMessageSql, {Json(message.id)},
                fmt::format("Failed to mark outbox message {} as failed after missing saved "
                            "message",
                            message.id)));
            return fail(fmt::format("Outbox message {} referenced missing saved message {}",
                                    message.id, message.message_id));
        }
        // Filled in for this delivery only; the row's own content is not updated, so a retry loads
        // the text again.
        message.content = std::move(*saved);
    }
    return std::optional<PendingOutboundMessage>(std::move(message));
}

} // namespace tarn::channels::outbox

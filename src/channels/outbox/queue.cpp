#include "channels/outbox/queue.hpp"

#include <fmt/format.h>

#include "channels/database.hpp"
#include "channels/outbox/schema.hpp"
#include "platform/random/uuid.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::channels::outbox {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kInsertSql = R"(INSERT OR IGNORE INTO outbound_channel_messages (
    id,
    bot_id,
    channel_id,
    chat_id,
    message_id,
    content,
    kind,
    payload_json,
    delivery_attempt_id,
    context_conversation_id,
    status
) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'pending'))";

std::string trimmed(std::string_view text) {
    return std::string(platform::text::trim_unicode_whitespace(text));
}

// Trimmed; blank is none.
std::optional<std::string> present(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    std::string value = trimmed(*text);
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

Json text_or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// The request as stored, or why it is refused.
Result<OutboundMessageRequest> normalized(OutboundMessageRequest request) {
    request.channel_id = trimmed(request.channel_id);
    request.chat_id = trimmed(request.chat_id);
    request.kind = trimmed(request.kind);
    request.content = present(request.content);
    request.bot_id = present(request.bot_id);
    if (request.channel_id.empty() || request.chat_id.empty() || request.kind.empty()) {
        return fail("channel_id, chat_id, and kind are required");
    }
    if (request.kind == kApprovalRequestKind && !request.payload_json) {
        return fail("approval request payload is required");
    }
    if (request.kind == kMessageKind && !request.content) {
        return fail("text is required");
    }
    return request;
}

Result<std::string> insert_row(const platform::shell::AppPaths& paths,
                               const OutboundMessageRequest& request) {
    TARN_TRY(file, platform::shell::app_database_path(paths));
    TARN_TRY(connection, open_channel_database(file));
    TARN_CHECK(ensure_outbox_columns(connection));
    std::string id = platform::random::new_uuid_v4();
    TARN_CHECK(platform::sqlite::run_bound(
        connection, kInsertSql,
        {Json(id), Json(request.bot_id.value_or(std::string(kChannelSystemBotId))),
         Json(request.channel_id), Json(request.chat_id), Json(id), text_or_null(request.content),
         Json(request.kind), text_or_null(request.payload_json),
         text_or_null(request.delivery_attempt_id), text_or_null(request.context_conversation_id)},
        "Failed to enqueue channel message"));
    return id;
}

} // namespace

asio::awaitable<Result<std::string>>
enqueue_outbound_message(const platform::shell::AppPaths& paths,
                         database::write_gate::SyncRuntimeState& sync,
                         OutboundMessageRequest request) {
    TARN_CO_TRY(row, normalized(std::move(request)));
    co_await sync.wait_for_database_ready();
    Result<std::string> id;
    {
        auto guard = co_await sync.acquire_db_write();
        id = insert_row(paths, row);
    }
    if (id) {
        sync.announce_write();
    }
    co_return id;
}

asio::awaitable<Result<std::string>>
enqueue_approval_request(const platform::shell::AppPaths& paths,
                         database::write_gate::SyncRuntimeState& sync, std::string channel_id,
                         std::string chat_id, std::optional<std::string> bot_id,
                         ChannelApprovalRequest request) {
    OutboundMessageRequest row;
    row.bot_id = std::move(bot_id);
    row.channel_id = std::move(channel_id);
    row.chat_id = std::move(chat_id);
    row.kind = std::string(kApprovalRequestKind);
    row.payload_json = to_json_text(json::write(request));
    co_return co_await enqueue_outbound_message(paths, sync, std::move(row));
}

} // namespace tarn::channels::outbox

/*
 * Finds which conversation an incoming chat message continues, by looking up the last delivered
 * outgoing message that carries a conversation id. The async function waits for the database,
 * manages the caller's kept connection and retries once; the synchronous one binds the values and
 * runs the query on a given connection.
 */
#include "channels/bridge/context.hpp"

#include <array>

#include <fmt/format.h>

#include "channels/database.hpp"
#include "channels/types.hpp"
#include "platform/log/logger.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::channels::bridge {

namespace {

constexpr std::string_view kLogTarget = "vesk_tarn_lib::channels::bridge::context";
// 21600 seconds is 6 × 3600, six hours.
constexpr int kContextWindowSeconds = 21600;

// The cutoff is compared as text, which follows time order only for timestamps stored in the same
// UTC form as the strftime result. The agent's own row wins over a newer system row: with ?5 = 1,
// its row from five hours ago beats a system row from a minute ago.
constexpr std::string_view kLatestContextSql = R"(SELECT context_conversation_id
FROM outbound_channel_messages
WHERE channel_id = ?1
  AND chat_id = ?2
  AND status = 'sent'
  AND context_conversation_id IS NOT NULL
  AND trim(context_conversation_id) != ''
  AND COALESCE(sent_at, updated_at, created_at) >= strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?3)
  AND (
    bot_id = ?4
    OR (?5 = 1 AND bot_id = ?6)
  )
ORDER BY
  CASE WHEN bot_id = ?4 THEN 0 ELSE 1 END,
  COALESCE(sent_at, updated_at, created_at) DESC,
  created_at DESC
LIMIT 1)";

using platform::text::trim_unicode_whitespace;

} // namespace

Result<std::optional<std::string>> latest_channel_conversation_context_from_connection(
    platform::sqlite::Connection& connection, std::string_view channel_id, std::string_view chat_id,
    std::string_view bot_id, bool single_recipient) {
    const std::string_view channel = trim_unicode_whitespace(channel_id);
    const std::string_view chat = trim_unicode_whitespace(chat_id);
    const std::string_view bot = trim_unicode_whitespace(bot_id);
    if (channel.empty() || chat.empty() || bot.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    // The order must match ?1 to ?6 in the query. The third value becomes "-21600 seconds", a
    // modifier that moves SQLite's 'now' back by the window.
    const std::array values{Json(channel),
                            Json(chat),
                            Json(fmt::format("-{} seconds", kContextWindowSeconds)),
                            Json(bot),
                            Json(single_recipient ? 1 : 0),
                            Json(kChannelSystemBotId)};
    TARN_CHECK(platform::sqlite::for_each_row(
        connection, kLatestContextSql, values, {},
        [&](const platform::sqlite::RowReader& row) -> Status {
            TARN_TRY(id, row.text_at(0));
            found = std::move(id);
            return {};
        },
        1));
    return found;
}

boost::asio::awaitable<std::optional<std::string>> latest_channel_conversation_context(
    const platform::shell::AppPaths& paths, database::write_gate::SyncRuntimeState& sync,
    std::optional<platform::sqlite::Connection>& kept, std::string channel_id, std::string chat_id,
    std::string bot_id, bool single_recipient) {
    // Checked before the wait, so a blank id neither waits for the database nor opens a
    // connection.
    if (trim_unicode_whitespace(channel_id).empty() || trim_unicode_whitespace(chat_id).empty() ||
        trim_unicode_whitespace(bot_id).empty()) {
        co_return std::nullopt;
    }
    co_await sync.wait_for_database_ready();
    // A kept connection that fails is dropped and the lookup tried once on a fresh one, so one
    // error does not cost every later message its context.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!kept) {
            // A missing path or a failed open ends the lookup at once; only a failed query leads
            // to the second attempt.
            const auto file = platform::shell::app_database_path(paths);
            if (!file) {
                co_return std::nullopt;
            }
            auto connection = open_channel_database(*file);
            if (!connection) {
                co_return std::nullopt;
            }
            kept = std::move(*connection);
        }
        auto found = latest_channel_conversation_context_from_connection(
            *kept, channel_id, chat_id, bot_id, single_recipient);
        // A query that matched no row is also a success: it returns none without a retry and keeps
        // the connection.
        if (found) {
            co_return std::move(*found);
        }
        TARN_LOG_DEBUG(kLogTarget, "[bridge] channel context lookup failed: {}", found.error());
        // Emptying the slot makes the next pass open a fresh connection. After a second failure it
        // stays empty, so the next call starts by opening one.
        kept.reset();
    }
    co_return std::nullopt;
}

} // namespace tarn::channels::bridge

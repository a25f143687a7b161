/*
 * Looks up when a reply ended, in milliseconds since 1970, with one query on the application
 * database. A restore compares this time with the files' change times.
 */
#include "turns/checkpoints/reply_end.hpp"

#include "database/sessions/openers.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/try.hpp"

namespace tarn::turns::checkpoints {

namespace {

// Milliseconds since 1970 of the stored time text; the message row wins over a left-over draft.
constexpr std::string_view kReplyEnd = R"SQL(
SELECT CAST(ROUND((julianday(ended) - 2440587.5) * 86400000.0) AS INTEGER)
FROM (SELECT COALESCE(
          (SELECT created_at FROM messages WHERE id = ?1 AND conversation_id = ?2),
          (SELECT updated_at FROM assistant_turn_drafts WHERE id = ?1 AND conversation_id = ?2))
      AS ended)
WHERE julianday(ended) IS NOT NULL
)SQL";

} // namespace

// SQLite's day count makes the sum: 1970-01-02 00:00 is day 2440588.5, one day past the start,
// which gives 86400000.
Result<ReplyEnd> reply_ended_at(const platform::shell::AppPaths& paths,
                                const std::string& conversation_id, const std::string& turn_id) {
    database::sessions::ConnectionOptions options;
    // A lookup must not leave a new, empty database behind.
    options.create_if_missing = false;
    TARN_TRY(connection, database::sessions::open_app_connection(paths, options));
    TARN_TRY(statement, platform::sqlite::prepare_bound(connection, kReplyEnd,
                                                        {Json(turn_id), Json(conversation_id)}));
    TARN_TRY(found, platform::sqlite::step_row(statement));
    // No row also comes back when the stored time can't be parsed, since the query drops a null
    // day.
    if (!found) {
        return fail("Couldn't find this reply, so its files were left as they are.");
    }
    TARN_TRY(millis, platform::sqlite::RowReader(statement).integer_at(0));
    return ReplyEnd(std::chrono::milliseconds(millis));
}

} // namespace tarn::turns::checkpoints

/*
 * Writes the outcome of a delivery into its outbox row and, for scheduled jobs, into the delivery
 * attempt. Each function runs one statement, and the processor pairs the message's mark with the
 * attempt's. A claimed row ends as 'sent' or 'failed', or goes back to 'pending'. The marks that
 * requeue a row or count its parts apply only while it is still 'sending', so a late one cannot
 * reopen a finished row.
 */
#include "channels/outbox/marks.hpp"

#include <fmt/format.h>

#include "platform/sqlite/values.hpp"

namespace tarn::channels::outbox {

namespace {

// Sets no condition on the present state. retry_at is not touched, as the claim has already
// cleared it.
constexpr std::string_view kSentSql = R"(UPDATE outbound_channel_messages
SET status = 'sent',
    last_error = NULL,
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    sent_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?1)";

constexpr std::string_view kFailedSql = R"(UPDATE outbound_channel_messages
SET status = 'failed',
    last_error = ?1,
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?2)";

// With retry_at cleared by the claim, the row can be taken again at once. The attempt that the
// claim counted stays counted.
constexpr std::string_view kPendingSql = R"(UPDATE outbound_channel_messages
SET status = 'pending',
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?1 AND status = 'sending')";

// retry_at has the same fixed-width UTC form that the claim compares as text, where text order is
// time order.
constexpr std::string_view kRetrySql = R"(UPDATE outbound_channel_messages
SET status = 'pending',
    last_error = ?1,
    delivered_parts = ?2,
    retry_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?3),
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?4 AND status = 'sending')";

// Leaves updated_at alone: the row is claimed again as stale on the clock of its claim.
constexpr std::string_view kPartsDeliveredSql = R"(UPDATE outbound_channel_messages
SET delivered_parts = ?1
WHERE id = ?2 AND status = 'sending')";

// Clears the error, so a delivered attempt does not keep the text of an earlier failure.
constexpr std::string_view kAttemptDeliveredSql = R"(UPDATE scheduled_job_delivery_attempts
SET status = 'delivered',
    error = NULL,
    delivered_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?1)";

// Clears delivered_at, so a failed attempt shows no delivery time.
constexpr std::string_view kAttemptFailedSql = R"(UPDATE scheduled_job_delivery_attempts
SET status = 'failed',
    error = ?1,
    delivered_at = NULL
WHERE id = ?2)";

} // namespace

Status mark_message_sent(platform::sqlite::Connection& connection, std::string_view id) {
    return platform::sqlite::run_bound(connection, kSentSql, {Json(id)});
}

Status mark_parts_delivered(platform::sqlite::Connection& connection, std::string_view id,
                            std::size_t delivered) {
    return platform::sqlite::run_bound(connection, kPartsDeliveredSql,
                                       {Json(static_cast<std::int64_t>(delivered)), Json(id)});
}

Status mark_message_pending(platform::sqlite::Connection& connection, std::string_view id) {
    return platform::sqlite::run_bound(connection, kPendingSql, {Json(id)});
}

Status mark_message_retry(platform::sqlite::Connection& connection, std::string_view id,
                          std::size_t delivered, std::string_view error,
                          std::chrono::seconds wait) {
    // The values follow ?1 to ?4, not the order of the parameters. A wait of 30 s becomes "+30
    // seconds", so a mark made at 12:00:00 sets retry_at to 12:00:30. The plus sign is fixed, so
    // the wait must not be negative.
    return platform::sqlite::run_bound(connection, kRetrySql,
                                       {Json(error), Json(static_cast<std::int64_t>(delivered)),
                                        Json(fmt::format("+{} seconds", wait.count())), Json(id)});
}

Status mark_message_failed(platform::sqlite::Connection& connection, std::string_view id,
                           std::string_view error) {
    return platform::sqlite::run_bound(connection, kFailedSql, {Json(error), Json(id)});
}

Status mark_delivery_attempt_delivered(platform::sqlite::Connection& connection,
                                       std::string_view attempt_id) {
    return platform::sqlite::run_bound(connection, kAttemptDeliveredSql, {Json(attempt_id)});
}

Status mark_delivery_attempt_failed(platform::sqlite::Connection& connection,
                                    std::string_view attempt_id, std::string_view error) {
    return platform::sqlite::run_bound(connection, kAttemptFailedSql,
                                       {Json(error), Json(attempt_id)});
}

} // namespace tarn::channels::outbox

#pragma once

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"

namespace tarn::channels::outbox {

// Adds whichever of the later columns (content, kind, payload_json, delivery_attempt_id,
// context_conversation_id, delivered_parts, retry_at) the table lacks, in that order. Errors:
// "Failed to inspect outbox schema: {}", "Failed to add outbox {} column: {}" (the first failure
// ends it; a column another connection added meanwhile is no failure).
Status ensure_outbox_columns(platform::sqlite::Connection& connection);

} // namespace tarn::channels::outbox

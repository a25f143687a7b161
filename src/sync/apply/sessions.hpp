#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "sync/sql/schema.hpp"
#include "sync/types.hpp"

namespace tarn::sync::apply {

// A session archived by the one-active-session rule, to be queued for upload by hand because
// capture is suspended during the apply.
struct SessionArchiveQueue {
    std::string id;
    std::string archived_at;
};

// Keeps at most one active session per agent and scope: when the incoming active `row` meets
// another local active session of the same `bot_id` and `scope_key`, the one with the smaller
// order key is archived (the local row in the database, or the incoming `row` in place).
// Answers the archived session, or nothing when there was no conflict.
Result<std::vector<SessionArchiveQueue>>
resolve_session_active_scope_conflict(platform::sqlite::Connection& connection, SyncRow& row);

// Queues the archived session's current row as an upsert of a newer version, with
// `base_cursor` the larger of `cursor` and 0. A session that no longer exists queues nothing.
Status queue_session_archive_change(platform::sqlite::Connection& connection,
                                    const sql::SyncTableInfo& sessions,
                                    const SessionArchiveQueue& entry, std::int64_t cursor);

} // namespace tarn::sync::apply

#pragma once

#include <cstdint>

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "sync/sql/schema.hpp"
#include "sync/types.hpp"

namespace tarn::sync::apply {

// Writes the sanitised row of an upsert `change` (which carries a row) into `table`: columns
// the row lacks keep their local values, non-portable ones are never written. Then records the
// remote version and queues any session the one-active-session rule archived. Errors: "Remote
// sync payload for '{}' is missing primary key '{}'.", "Failed to upsert remote row into {}: {}"
// and those of the steps it runs.
Status apply_upsert(platform::sqlite::Connection& connection, const sql::SyncTableInfo& table,
                    const SyncRecordChangePayload& change, std::int64_t cursor);

// Deletes the row `change.pk` names (no row is no error) and records the deleted state.
// Error: "Failed to delete remote row from {}: {}".
Status apply_delete(platform::sqlite::Connection& connection, const sql::SyncTableInfo& table,
                    const SyncRecordChangePayload& change);

} // namespace tarn::sync::apply

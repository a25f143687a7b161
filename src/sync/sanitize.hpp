#pragma once

#include <string_view>

#include "sync/types.hpp"

namespace tarn::sync_apply::sanitize {

// A copy of `row` fit to leave or enter this device: without the table's non-portable columns,
// `messages.metadata` without the originals of protected display parts, and
// `managed_services.config_json` without its local addresses. Values that are not the expected
// JSON text stay as they are.
types::SyncRow sanitize_sync_row(std::string_view table_name, const types::SyncRow& row);

} // namespace tarn::sync_apply::sanitize

#pragma once

#include <string_view>

#include "sync/types.hpp"

namespace tarn::sync {

// A copy of `row` fit to leave or enter this device: without the table's non-portable columns,
// `messages.metadata` without the originals of protected display parts, and
// `managed_services.config_json` without its local addresses. Values that are not the expected
// JSON text stay as they are.
SyncRow sanitize_sync_row(std::string_view table_name, const SyncRow& row);

} // namespace tarn::sync

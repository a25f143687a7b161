#pragma once

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "semantic/history_search/fetch_request.hpp"
#include "semantic/history_search/sql_filters.hpp"

namespace tarn::semantic::history_search {

// The window of one searchable conversation, oldest first: the anchor with its neighbours by
// sequence, or the latest messages. Only reads. `pulse` holds what was read on this connection
// before.
Result<ChatHistoryFetchResult>
fetch_chat_history_on_connection(platform::sqlite::Connection& connection,
                                 PulseConversationsMemo& pulse,
                                 const NormalizedFetchRequest& request);

} // namespace tarn::semantic::history_search

#pragma once

#include "platform/result.hpp"
#include "platform/sqlite/connection.hpp"
#include "semantic/history_search/fetch_request.hpp"

namespace tarn::semantic::history_search {

// The window of one searchable conversation, oldest first: the anchor with its neighbours by
// sequence, or the latest messages. Only reads.
Result<ChatHistoryFetchResult>
fetch_chat_history_on_connection(platform::sqlite::Connection& connection,
                                 const NormalizedFetchRequest& request);

} // namespace tarn::semantic::history_search

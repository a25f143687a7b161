#pragma once

#include <functional>
#include <string_view>

#include "platform/sqlite/connection.hpp"
#include "semantic/index/indexing.hpp"

// Keeps the chat search documents and the chat-history vector index in step with the chats.
namespace tarn::semantic::history_index {

using index::AppHandle;
using index::SemanticTask;

// Receives the "index" stage's message and fraction; empty sends nothing.
using HistoryProgress = std::function<void(std::string_view message, double fraction)>;
// Sends each report as a "managed-service:progress" event of the service.
HistoryProgress progress_events(const AppHandle& app);

// Refills chat_search_docs from the messages and rebuilds chat_search_fts and chat_search_trigram,
// in one transaction; answers the number of rows written.
Result<std::uint64_t>
reindex_chat_history_search_on_connection(platform::sqlite::Connection& connection);

// Embeds the changed chunks of every searchable message and prunes the stored chunks of messages
// that are gone, reporting to `progress`. All counts 0 when the model bundle is not installed.
SemanticTask<SemanticReindexResult>
reindex_history_from_connection_with_cancel(const AppHandle& app, HistoryProgress progress,
                                            platform::sqlite::Connection& connection,
                                            index::CancelCheck cancel_check);

// The managed service's road: its own connection, stops at the service's cancel flag.
SemanticTask<SemanticReindexResult>
reindex_semantic_history_search_with_cancel(const AppHandle& app, HistoryProgress progress);

// The refill on its own connection, holding the database write gate when the application has
// one, so a sync's write pause keeps it out of the database.
boost::asio::awaitable<Result<std::uint64_t>> refill_under_write_gate(const AppHandle& app);

// The command: the refill, then the vector index; answers {"indexedMessages": n}. A failure of
// the semantic step is its message alone, the refill staying committed.
boost::asio::awaitable<Result<Json>> chat_history_reindex(const AppHandle& app,
                                                          HistoryProgress progress);

} // namespace tarn::semantic::history_index

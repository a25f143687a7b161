#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/sqlite/connection.hpp"
#include "semantic/history_index/source_rows.hpp"
#include "semantic/index/operations.hpp"

// How far the chat-history vector index lags behind the stored chats.
namespace tarn::semantic::history_index {

struct SemanticHistoryFreshness {
    bool installed = false;
    bool index_ready = false;
    std::uint64_t total_conversations = 0;
    std::uint64_t indexed_conversations = 0;
    std::uint64_t pending_conversations = 0;
    std::uint64_t total_messages = 0;
    std::uint64_t indexed_messages = 0;
    std::uint64_t pending_messages = 0;
    std::uint64_t total_chunks = 0;
    std::uint64_t indexed_chunks = 0;
    std::uint64_t pending_chunks = 0;
    std::uint64_t stored_chunks = 0;
    std::uint64_t stored_sources = 0;
    std::optional<std::string> last_indexed_at;
    std::optional<std::string> last_source_updated_at;
};

Json write_freshness(const SemanticHistoryFreshness& freshness);

SemanticHistoryFreshness build_history_freshness(const std::vector<HistorySourceRow>& rows,
                                                 const std::vector<SemanticDocument>& documents,
                                                 const std::vector<bool>& flags,
                                                 const SemanticIndexStats& stats);

// Reads the rows, asks the store which chunks are current and reads its statistics; embeds
// nothing. The not-installed report when the model bundle is missing.
index::SemanticTask<SemanticHistoryFreshness>
history_freshness_from_connection(const index::AppHandle& app,
                                  platform::sqlite::Connection& connection);

} // namespace tarn::semantic::history_index

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/sqlite/connection.hpp"
#include "semantic/records.hpp"

// The searchable chat messages as the chat-history vector index sees them.
namespace tarn::semantic::history_index {

inline constexpr const char* kHistorySourceType = "history_message";

struct HistorySourceRow {
    std::string message_id;
    std::string conversation_id;
    std::string role;
    std::string source_kind;
    std::string content_text;
    std::int64_t message_sequence = 0;
    std::string message_created_at;
    std::string conversation_updated_at;
    std::optional<std::string> conversation_title;
};

// Every non-blank chat_search_docs row whose conversation exists, the most recently updated
// conversation first and its messages in sequence order.
SemanticResult<std::vector<HistorySourceRow>>
load_history_source_rows(platform::sqlite::Connection& connection);

// One "history_message" document per 1400-character chunk of the message, numbered from 0.
std::vector<SemanticDocument> row_to_documents(const HistorySourceRow& row);

} // namespace tarn::semantic::history_index

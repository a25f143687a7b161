#pragma once

#include <string>
#include <vector>

#include "platform/sqlite/connection.hpp"
#include "semantic/index/indexing.hpp"

// Brings the memory bank's vector index in line with the memory packs' searchable text.
namespace tarn::semantic::memory {

using index::AppHandle;
using index::SemanticTask;

struct MemorySearchDocumentRow {
    std::string pack_id;
    std::string revision_id;
    std::string title;
    std::string summary;
    std::string tags_json;
    std::string content_text;
    std::string updated_at;
    std::string revision_created_at;
};

// Title, summary, tags JSON and content, the blank ones left out, joined by two line feeds.
std::string memory_document_text(const MemorySearchDocumentRow& row);
// One "memory_pack" document per 1400-character chunk, numbered from 0.
std::vector<SemanticDocument> row_to_documents(const MemorySearchDocumentRow& row);

SemanticResult<std::vector<MemorySearchDocumentRow>>
load_memory_search_rows(platform::sqlite::Connection& connection);

// All counts 0 when the model bundle is not installed.
SemanticTask<SemanticReindexResult>
reindex_memory_from_connection_with_cancel(const AppHandle& app,
                                           platform::sqlite::Connection& connection,
                                           index::CancelCheck cancel_check);

// The command's road: its own connection, never cancelled.
SemanticTask<SemanticReindexResult> reindex_semantic_memory_search(const AppHandle& app);
// The managed service's road: stops at the service's cancel flag.
SemanticTask<SemanticReindexResult>
reindex_semantic_memory_search_with_cancel(const AppHandle& app);

} // namespace tarn::semantic::memory

#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/sqlite/connection.hpp"
#include "semantic/embeddings/model_spec.hpp"
#include "semantic/records.hpp"

namespace tarn::semantic::index {

using embeddings::EmbeddingModelSpec;

// One domain's vector file: chunk rows in semantic_items, their vectors in the sqlite-vec table
// semantic_vectors (cosine distance), metadata in semantic_meta. A plain value; every operation
// opens its own connection, checks the schema and the stored model against its spec, and
// blocks. Rows of another model id or revision are invisible to it.
class SemanticStore {
public:
    SemanticStore(std::filesystem::path db_path, EmbeddingModelSpec model)
        : db_path_(std::move(db_path)), model_(std::move(model)) {}

    const std::filesystem::path& db_path() const { return db_path_; }

    SemanticResult<platform::sqlite::Connection> connect() const;
    SemanticResult<void> ensure_schema(platform::sqlite::Connection& connection) const;

    SemanticResult<SemanticUpsertResult> upsert_documents(
        const std::vector<std::pair<SemanticDocument, std::vector<float>>>& pairs) const;
    SemanticResult<std::vector<bool>>
    unchanged_document_flags(const std::vector<SemanticDocument>& documents) const;
    SemanticResult<std::uint64_t> delete_source_ids(const std::string& source_type,
                                                    const std::vector<std::string>& ids) const;
    SemanticResult<std::uint64_t>
    delete_missing_source_ids(const std::string& source_type,
                              const std::set<std::string>& keep) const;
    SemanticResult<std::uint64_t>
    delete_missing_source_chunks(const std::string& source_type,
                                 const std::set<std::pair<std::string, std::int64_t>>& keep) const;
    // Nearest first; `limit` 1 to 500.
    SemanticResult<std::vector<SemanticSearchHit>>
    search(const std::vector<float>& query, std::size_t limit,
           const SemanticSearchFilters& filters) const;
    SemanticResult<SemanticIndexStats> index_stats(const std::string& source_type) const;
    // The sqlite-vec version text.
    SemanticResult<std::string> health_check() const;
    // Removes the file and its "-wal" and "-shm" sidecars; opens nothing.
    SemanticResult<void> delete_all() const;

private:
    using KeptItem = std::function<bool(const std::string& source_id, std::int64_t chunk_index)>;

    SemanticResult<platform::sqlite::Connection> open_checked() const;
    // Deletes, in one transaction, the items of `source_type` that `kept` turns down.
    SemanticResult<std::uint64_t> delete_unkept(const std::string& source_type,
                                                const KeptItem& kept) const;
    SemanticResult<void> check_vector(const std::vector<float>& vector) const;

    std::filesystem::path db_path_;
    EmbeddingModelSpec model_;
};

// Creates the parent folder of `path` with its ancestors. Errors: "Could not resolve parent
// directory for {path}", "Could not create {parent}: {reason}".
Result<void> ensure_parent_dir(const std::filesystem::path& path);

} // namespace tarn::semantic::index

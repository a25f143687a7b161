#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/json/record.hpp"

// The records the semantic search operations share.
namespace tarn::semantic {

enum class SemanticSearchErrorCode {
    NotInstalled,
    IndexNotReady,
    ModelLoadFailed,
    TokenizationFailed,
    InferenceFailed,
    VectorStoreFailed,
    PermissionDenied,
    InvalidRequest,
    Cancelled,
};

// "not_installed", "index_not_ready", …
std::string_view code_text(SemanticSearchErrorCode code);

struct SemanticSearchError {
    SemanticSearchErrorCode code;
    std::string message;

    static SemanticSearchError cancelled(std::string message) {
        return {SemanticSearchErrorCode::Cancelled, std::move(message)};
    }
    // "Semantic search database failed: {sqlite's text}".
    static SemanticSearchError database(std::string_view sqlite_error);
};

// The command text of an error: "{code}: {message}".
std::string command_error(const SemanticSearchError& error);

template <class T> using SemanticResult = std::expected<T, SemanticSearchError>;

inline std::unexpected<SemanticSearchError> semantic_fail(SemanticSearchErrorCode code,
                                                          std::string message) {
    return std::unexpected(SemanticSearchError{code, std::move(message)});
}

// A 32-bit float as the JSON number of its shortest decimal text, so it reads back as the same
// float rather than as its widened double.
Json float_json(float value);

// One chunk to index.
struct SemanticDocument {
    std::string source_type;
    std::string source_id;
    std::optional<std::string> parent_id;
    std::int64_t chunk_index = 0;
    std::string text;
    std::optional<std::string> title;
    std::optional<std::string> source_created_at;
    std::optional<std::string> source_updated_at;
    Json metadata;
};

struct SemanticSearchHit {
    std::string source_type;
    std::string source_id;
    std::optional<std::string> parent_id;
    std::int64_t chunk_index = 0;
    float distance = 0;
    float score = 0;
    std::optional<std::string> title;
    Json metadata;
};

struct SemanticSearchFilters {
    std::vector<std::string> source_types;
    std::vector<std::string> parent_ids;
};

struct SemanticIndexStats {
    std::uint64_t indexed_chunks = 0;
    std::uint64_t indexed_sources = 0;
    std::optional<std::string> last_indexed_at;
};

struct SemanticUpsertResult {
    std::uint64_t inserted = 0;
    std::uint64_t updated = 0;
    std::uint64_t skipped = 0;
    std::uint64_t deleted = 0;
};

// What a memory or chat-history reindex did.
struct SemanticReindexResult {
    std::uint64_t reviewed = 0;
    std::uint64_t indexed = 0;
    std::uint64_t updated = 0;
    std::uint64_t skipped = 0;
    std::uint64_t deleted = 0;
};

} // namespace tarn::semantic

TARN_JSON_RECORD(tarn::semantic::SemanticReindexResult, reviewed, indexed, updated, skipped,
                 deleted);
TARN_JSON_RECORD(tarn::semantic::SemanticUpsertResult, inserted, updated, skipped, deleted);

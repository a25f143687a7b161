/*
 * Syncs the memory vector index in one pass: it reads the searchable rows from the app database,
 * cuts them into chunk documents, upserts those, then asks for the removal of stored chunks this
 * pass did not produce. Both entry points open their own connection and share one coroutine,
 * differing only in the cancel check they pass. The order matters: an error or a cancel at an
 * earlier step returns before the deletion, so an incomplete list of rows never decides what is
 * removed.
 */
#include "semantic/memory/reindex.hpp"

#include <fmt/format.h>

#include "database/sessions/openers.hpp"
#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/text/utf8.hpp"
#include "semantic/embeddings/bundle.hpp"
#include "semantic/index/chunks.hpp"
#include "semantic/index/progress.hpp"

namespace tarn::semantic::memory {

namespace {

using Code = SemanticSearchErrorCode;
using index::SemanticDomain;

constexpr std::size_t kChunkChars = 1400;
constexpr const char* kSourceType = "memory_pack";

// Opens the app database, not the vector file. The busy timeout lets a statement wait up to 10
// seconds for another connection's lock instead of failing at once.
SemanticResult<platform::sqlite::Connection> open_connection(const AppHandle& app) {
    auto connection = database::sessions::open_app_connection(
        app.paths(), {.busy_timeout = std::chrono::seconds(10),
                      .create_if_missing = true,
                      .foreign_keys = true,
                      .journal_mode = std::nullopt});
    if (!connection) {
        return semantic_fail(Code::VectorStoreFailed, connection.error());
    }
    return std::move(*connection);
}

} // namespace

std::string memory_document_text(const MemorySearchDocumentRow& row) {
    std::string text;
    for (const std::string* piece : {&row.title, &row.summary, &row.tags_json, &row.content_text}) {
        // Trimming only decides whether a piece is blank; the piece itself is appended untrimmed.
        // With title "A", a summary of spaces, tags "[]" and content "B", the text is "A", "[]"
        // and "B" with two line feeds between them: an empty tag list is not blank, so it stays
        // in.
        if (platform::text::trim_unicode_whitespace(*piece).empty()) {
            continue;
        }
        if (!text.empty()) {
            text.append("\n\n");
        }
        text.append(*piece);
    }
    return text;
}

std::vector<SemanticDocument> row_to_documents(const MemorySearchDocumentRow& row) {
    std::vector<SemanticDocument> documents;
    std::int64_t chunk_index = 0;
    for (std::string& chunk :
         index::chunk_text_for_indexing(memory_document_text(row), kChunkChars)) {
        // The pack id and chunk index together identify a chunk in the keep set of the reindex, so
        // numbering must restart at 0 for each row. The title goes on every chunk, and the
        // creation time is that of the revision, not of the pack.
        documents.push_back(
            {.source_type = kSourceType,
             .source_id = row.pack_id,
             .parent_id = std::nullopt,
             .chunk_index = chunk_index++,
             .text = std::move(chunk),
             .title = row.title,
             .source_created_at = row.revision_created_at,
             .source_updated_at = row.updated_at,
             .metadata = Json{{"packId", row.pack_id}, {"revisionId", row.revision_id}}});
    }
    return documents;
}

SemanticResult<std::vector<MemorySearchDocumentRow>>
load_memory_search_rows(platform::sqlite::Connection& connection) {
    std::vector<MemorySearchDocumentRow> rows;
    // The row callback can only return a plain Status, so the coded error naming the column is
    // parked here and looked at before `read`, whose error would lack the column name.
    std::optional<SemanticSearchError> column_error;
    // The inner join drops a search document whose revision row is absent; its chunks then miss
    // the keep set as well.
    auto read = platform::sqlite::for_each_row(
        connection,
        "SELECT docs.pack_id, docs.revision_id, docs.title, docs.summary, docs.tags_json, "
        "docs.content_text, docs.updated_at, revisions.created_at AS revision_created_at FROM "
        "memory_pack_search_docs AS docs JOIN memory_pack_revisions AS revisions ON revisions.id "
        "= docs.revision_id",
        {}, "Could not read memory search documents",
        [&](const platform::sqlite::RowReader& row) -> Status {
            MemorySearchDocumentRow mapped;
            // These pointers aim into `mapped`, so all columns must be filled before it is moved
            // into `rows`. One unreadable column fails the whole load rather than skipping the
            // row.
            const std::pair<const char*, std::string*> columns[] = {
                {"pack_id", &mapped.pack_id},
                {"revision_id", &mapped.revision_id},
                {"title", &mapped.title},
                {"summary", &mapped.summary},
                {"tags_json", &mapped.tags_json},
                {"content_text", &mapped.content_text},
                {"updated_at", &mapped.updated_at},
                {"revision_created_at", &mapped.revision_created_at}};
            for (const auto& [name, target] : columns) {
                auto value = row.required_text(name);
                if (!value) {
                    column_error = SemanticSearchError{
                        Code::VectorStoreFailed,
                        fmt::format("Could not read memory search column {}: {}", name,
                                    value.error())};
                    return fail(value.error());
                }
                *target = std::move(*value);
            }
            rows.push_back(std::move(mapped));
            return {};
        });
    if (column_error) {
        return std::unexpected(std::move(*column_error));
    }
    if (!read) {
        return semantic_fail(Code::VectorStoreFailed, read.error());
    }
    return rows;
}

SemanticTask<SemanticReindexResult>
reindex_memory_from_connection_with_cancel(const AppHandle& app,
                                           platform::sqlite::Connection& connection,
                                           index::CancelCheck cancel_check) {
    SemanticReindexResult result;
    if (auto bundle = embeddings::validate_bundle_at(embeddings::default_model_dir()); !bundle) {
        // Only a missing bundle counts as success, and it returns before anything is deleted;
        // other bundle errors are passed on.
        if (bundle.error().code == Code::NotInstalled) {
            co_return result;
        }
        co_return std::unexpected(std::move(bundle.error()));
    }
    if (auto go_on = cancel_check(); !go_on) {
        co_return std::unexpected(std::move(go_on.error()));
    }
    if (auto initialized = co_await index::initialize_domain(app, SemanticDomain::memory());
        !initialized) {
        co_return std::unexpected(std::move(initialized.error()));
    }
    auto rows = load_memory_search_rows(connection);
    if (!rows) {
        co_return std::unexpected(std::move(rows.error()));
    }
    // Counts rows, while the upsert counts below concern chunk documents: one row cut into three
    // chunks adds 1 here and 3 documents there, so the figures need not add up.
    result.reviewed = rows->size();
    if (auto go_on = cancel_check(); !go_on) {
        co_return std::unexpected(std::move(go_on.error()));
    }
    std::vector<SemanticDocument> documents;
    std::set<std::pair<std::string, std::int64_t>> keep;
    for (const MemorySearchDocumentRow& row : *rows) {
        // Checked per row because chunking is done in this loop, so a large bank can stop between
        // two rows.
        if (auto go_on = cancel_check(); !go_on) {
            co_return std::unexpected(std::move(go_on.error()));
        }
        for (SemanticDocument& document : row_to_documents(row)) {
            // The key must be copied before the document is moved on the next line, which would
            // leave its source id unspecified.
            keep.emplace(document.source_id, document.chunk_index);
            documents.push_back(std::move(document));
        }
    }
    index::IndexProgress ignore = [](std::uint64_t, std::uint64_t) {};
    // The cancel check is passed by copy and the progress callback does nothing, as this path
    // reports only final counts.
    auto upserted = co_await index::upsert_documents_with_progress_and_cancel(
        app, SemanticDomain::memory(), std::move(documents), cancel_check, std::move(ignore));
    if (!upserted) {
        co_return std::unexpected(std::move(upserted.error()));
    }
    result.indexed = upserted->inserted;
    result.updated = upserted->updated;
    result.skipped = upserted->skipped;
    std::string source_type = kSourceType;
    // Runs after the upsert so that a failed or cancelled one leaves the old chunks in place. If a
    // pack shrinks from three chunks to two, its index 2 is not in `keep` and is due for removal;
    // with no rows at all, `keep` is empty and spares nothing.
    auto deleted = co_await index::delete_missing_source_chunks(
        app, SemanticDomain::memory(), std::move(source_type), std::move(keep));
    if (!deleted) {
        co_return std::unexpected(std::move(deleted.error()));
    }
    result.deleted = *deleted;
    co_return result;
}

SemanticTask<SemanticReindexResult> reindex_semantic_memory_search(const AppHandle& app) {
    auto connection = open_connection(app);
    if (!connection) {
        co_return std::unexpected(std::move(connection.error()));
    }
    index::CancelCheck never = index::never_cancelled;
    // The connection lives in this coroutine's frame and is passed by reference, so the inner task
    // must be awaited here rather than returned. `app` is a reference too and must outlive the
    // task.
    co_return co_await reindex_memory_from_connection_with_cancel(app, *connection,
                                                                  std::move(never));
}

SemanticTask<SemanticReindexResult>
reindex_semantic_memory_search_with_cancel(const AppHandle& app) {
    auto connection = open_connection(app);
    if (!connection) {
        co_return std::unexpected(std::move(connection.error()));
    }
    index::CancelCheck flag = index::check_cancelled;
    co_return co_await reindex_memory_from_connection_with_cancel(app, *connection,
                                                                  std::move(flag));
}

} // namespace tarn::semantic::memory

/*
 * Runs store operations for one domain as coroutines. Each entry point wraps its store call in a
 * small lambda and awaits run_store_task, which resolves the database path, builds a SemanticStore
 * on the blocking pool and hands it to the lambda. Search does more beforehand: it embeds the
 * query, then looks up the resulting vector. What the lambdas capture by reference lives in the
 * entry point's coroutine frame, so it lasts until the pool work is done.
 */
#include "semantic/index/operations.hpp"

#include <algorithm>
#include <exception>

#include "platform/text/utf8.hpp"
#include "semantic/embeddings/embed.hpp"

namespace tarn::semantic::index {

namespace {

using Code = SemanticSearchErrorCode;

// `work(store)` on the blocking pool for the domain's file.
template <class T, class Work>
SemanticTask<T> run_store_task(const AppHandle& app, const SemanticDomain& domain,
                               std::string_view failure_prefix, const Work& work) {
    // The coroutine starts when it is awaited, and the domain, the work and the prefix are
    // references or views, so a caller must keep them alive until the await completes.
    auto path = domain_db_path(app.paths(), domain);
    if (!path) {
        co_return std::unexpected(std::move(path.error()));
    }
    // An error returned by the work keeps its own code and text; the prefix is added to exceptions
    // alone.
    try {
        co_return co_await app.runtime().run_blocking([&path, &work]() -> SemanticResult<T> {
            const SemanticStore store(*path, embeddings::default_model_spec());
            return work(store);
        });
    } catch (const std::exception& error) {
        co_return semantic_fail(Code::VectorStoreFailed,
                                std::string(failure_prefix) + error.what());
    }
}

} // namespace

SemanticTask<void> initialize_domain(const AppHandle& app, SemanticDomain domain) {
    // Opening the connection creates the file, and ensure_schema adds tables and metadata, so the
    // index exists ahead of its first use. The connection is dropped when the lambda returns.
    const auto work = [](const SemanticStore& store) -> SemanticResult<void> {
        auto connection = store.connect();
        if (!connection) {
            return std::unexpected(std::move(connection.error()));
        }
        return store.ensure_schema(*connection);
    };
    co_return co_await run_store_task<void>(app, domain, "Semantic Search setup failed: ", work);
}

SemanticTask<std::vector<SemanticSearchHit>> search_semantic(const AppHandle& app,
                                                             SemanticDomain domain,
                                                             std::string query, std::int64_t limit,
                                                             SemanticSearchFilters filters) {
    const std::string trimmed(platform::text::trim_unicode_whitespace(query));
    if (trimmed.empty()) {
        co_return semantic_fail(Code::InvalidRequest, "Semantic search requires a query.");
    }
    // Clamped while still signed: -5 becomes 1 and 9000 becomes 500, whereas casting first would
    // turn -5 into a huge limit.
    const auto clamped = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, 500));
    // run_store_task resolves the path again. Asking here lets a bad domain fail before the query
    // is embedded.
    if (auto path = domain_db_path(app.paths(), domain); !path) {
        co_return std::unexpected(std::move(path.error()));
    }
    std::vector<embeddings::SemanticEmbeddingInput> inputs{
        {trimmed, embeddings::SemanticEmbeddingKind::Query}};
    auto embedded = co_await embeddings::embed_texts(app, std::move(inputs));
    if (!embedded) {
        co_return std::unexpected(std::move(embedded.error()));
    }
    // One input should give one vector; this check keeps front() from being called on an empty
    // result.
    if (embedded->empty()) {
        co_return semantic_fail(Code::InferenceFailed, "Semantic Search produced no query vector.");
    }
    const std::vector<float> vector = std::move(embedded->front().vector);
    const auto work = [&vector, clamped, &filters](const SemanticStore& store) {
        return store.search(vector, clamped, filters);
    };
    co_return co_await run_store_task<std::vector<SemanticSearchHit>>(
        app, domain, "Semantic Search query failed: ", work);
}

SemanticTask<std::string> health_check_domain(const AppHandle& app, SemanticDomain domain) {
    // The answer is the vector extension's version string, reached after the index has passed its
    // metadata check.
    const auto work = [](const SemanticStore& store) { return store.health_check(); };
    co_return co_await run_store_task<std::string>(app, domain,
                                                   "Semantic Search health check failed: ", work);
}

SemanticTask<std::uint64_t>
delete_missing_source_chunks(const AppHandle& app, SemanticDomain domain, std::string source_type,
                             std::set<std::pair<std::string, std::int64_t>> keep) {
    // Keeps the listed pairs of source id and chunk index and removes the type's other chunks, so
    // an empty set clears the source type for the current model.
    const auto work = [&source_type, &keep](const SemanticStore& store) {
        return store.delete_missing_source_chunks(source_type, keep);
    };
    co_return co_await run_store_task<std::uint64_t>(app, domain,
                                                     "Semantic Search cleanup failed: ", work);
}

SemanticTask<std::uint64_t> delete_missing_source_ids(const AppHandle& app, SemanticDomain domain,
                                                      std::string source_type,
                                                      std::set<std::string> keep) {
    // Here a kept id keeps its chunks whatever their index.
    const auto work = [&source_type, &keep](const SemanticStore& store) {
        return store.delete_missing_source_ids(source_type, keep);
    };
    co_return co_await run_store_task<std::uint64_t>(app, domain,
                                                     "Semantic Search cleanup failed: ", work);
}

SemanticTask<std::uint64_t> delete_source_ids(const AppHandle& app, SemanticDomain domain,
                                              std::string source_type,
                                              std::vector<std::string> ids) {
    // The list names what to remove, the opposite of the keep sets above. An empty list returns 0
    // without opening the database.
    const auto work = [&source_type, &ids](const SemanticStore& store) {
        return store.delete_source_ids(source_type, ids);
    };
    co_return co_await run_store_task<std::uint64_t>(app, domain,
                                                     "Semantic Search cleanup failed: ", work);
}

SemanticTask<SemanticIndexStats> index_stats(const AppHandle& app, SemanticDomain domain,
                                             std::string source_type) {
    // A source type with nothing indexed answers zero counts and no last time, not an error.
    const auto work = [&source_type](const SemanticStore& store) {
        return store.index_stats(source_type);
    };
    co_return co_await run_store_task<SemanticIndexStats>(
        app, domain, "Semantic Search status check failed: ", work);
}

SemanticTask<std::vector<bool>> unchanged_document_flags(const AppHandle& app,
                                                         SemanticDomain domain,
                                                         std::vector<SemanticDocument> documents,
                                                         std::string_view failure_prefix) {
    // The flags follow the order of the documents, one for each. They describe the moment of
    // reading, so a later write compares the hashes again.
    const auto work = [&documents](const SemanticStore& store) {
        return store.unchanged_document_flags(documents);
    };
    co_return co_await run_store_task<std::vector<bool>>(app, domain, failure_prefix, work);
}

SemanticTask<void> delete_domain_index(const AppHandle& app, SemanticDomain domain) {
    // Works on the files and not through a connection, so an index whose metadata no longer fits
    // the model can still be removed. The next operation that opens the domain builds a fresh one.
    const auto work = [](const SemanticStore& store) { return store.delete_all(); };
    co_return co_await run_store_task<void>(app, domain, "Semantic Search cleanup failed: ", work);
}

} // namespace tarn::semantic::index

/*
 * Brings a list of documents into a domain's index batch by batch, spending embedding work on just
 * those the store does not report as unchanged. A batch goes from the unchanged flags through the
 * embedding model to a single store write, after which progress is reported and the coroutine
 * yields. Database work runs on the blocking pool, while the loop itself stays on the coroutine's
 * executor. The totals live in the coroutine and reach the caller on full success; an error or a
 * stop is returned in their place.
 */
#include "semantic/index/indexing.hpp"

#include <exception>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "semantic/embeddings/embed.hpp"

namespace tarn::semantic::index {

namespace {

namespace asio = boost::asio;
using Code = SemanticSearchErrorCode;
using Pairs = std::vector<std::pair<SemanticDocument, std::vector<float>>>;

constexpr std::string_view kIndexingFailed = "Semantic Search indexing failed: ";

// Path and pairs are captured by reference, so the caller has to keep them alive until the awaited
// task ends. Errors the store returns pass through as they are; an exception becomes
// VectorStoreFailed with the indexing prefix.
SemanticTask<SemanticUpsertResult>
write_pairs(const AppHandle& app, const std::filesystem::path& path, const Pairs& pairs) {
    try {
        co_return co_await app.runtime().run_blocking([&path, &pairs] {
            const SemanticStore store(path, embeddings::default_model_spec());
            return store.upsert_documents(pairs);
        });
    } catch (const std::exception& error) {
        co_return semantic_fail(Code::VectorStoreFailed,
                                std::string(kIndexingFailed) + error.what());
    }
}

SemanticTask<std::vector<bool>> flags_of(const AppHandle& app, const std::filesystem::path& path,
                                         const std::vector<SemanticDocument>& batch) {
    try {
        co_return co_await app.runtime().run_blocking([&path, &batch] {
            const SemanticStore store(path, embeddings::default_model_spec());
            return store.unchanged_document_flags(batch);
        });
    } catch (const std::exception& error) {
        co_return semantic_fail(Code::VectorStoreFailed,
                                std::string(kIndexingFailed) + error.what());
    }
}

// Posts to the coroutine's own executor and resumes from there, which lets other queued handlers
// run between batches.
asio::awaitable<void> yield_once() {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

} // namespace

SemanticResult<void> never_cancelled() {
    return {};
}

SemanticTask<SemanticUpsertResult>
upsert_documents_with_progress_and_cancel(const AppHandle& app, SemanticDomain domain,
                                          std::vector<SemanticDocument> documents,
                                          CancelCheck cancel_check, IndexProgress progress) {
    SemanticUpsertResult totals;
    // Returns zero totals before the path is resolved or the cancel check is asked.
    if (documents.empty()) {
        co_return totals;
    }
    auto path = domain_db_path(app.paths(), domain);
    if (!path) {
        co_return std::unexpected(std::move(path.error()));
    }
    const std::uint64_t total = documents.size();
    std::uint64_t processed = 0;
    for (std::size_t start = 0; start < documents.size(); start += kIndexBatchSize) {
        // The last batch may be short: 70 documents give the ranges 0 to 32, 32 to 64 and 64 to
        // 70, and progress reports 32, 64 and 70 of 70.
        const std::size_t end = std::min(documents.size(), start + kIndexBatchSize);
        if (auto go_on = cancel_check(); !go_on) { // (a)
            co_return std::unexpected(std::move(go_on.error()));
        }
        const std::vector<SemanticDocument> batch(
            documents.begin() + static_cast<std::ptrdiff_t>(start),
            documents.begin() + static_cast<std::ptrdiff_t>(end));
        auto flags = co_await flags_of(app, *path, batch);
        if (!flags) {
            co_return std::unexpected(std::move(flags.error()));
        }
        if (auto go_on = cancel_check(); !go_on) { // (b)
            co_return std::unexpected(std::move(go_on.error()));
        }
        std::vector<SemanticDocument> changed;
        std::uint64_t unchanged = 0;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // A missing flag counts as changed. That costs at most a needless embedding, because
            // the store compares the hash again before it writes.
            if (i < flags->size() && (*flags)[i]) {
                ++unchanged;
            } else {
                changed.push_back(batch[i]);
            }
        }
        totals.skipped += unchanged;
        // Counts the whole batch, unchanged documents included, but for a batch with changes it is
        // reported after the write has succeeded.
        processed += batch.size();
        if (changed.empty()) {
            progress(processed, total);
            co_await yield_once();
            continue;
        }
        if (auto go_on = cancel_check(); !go_on) { // (c)
            co_return std::unexpected(std::move(go_on.error()));
        }
        std::vector<embeddings::SemanticEmbeddingInput> inputs;
        inputs.reserve(changed.size());
        for (const SemanticDocument& document : changed) {
            inputs.push_back({document.text, embeddings::SemanticEmbeddingKind::Document});
        }
        auto embedded = co_await embeddings::embed_texts(app, std::move(inputs));
        if (!embedded) {
            co_return std::unexpected(std::move(embedded.error()));
        }
        if (auto go_on = cancel_check(); !go_on) { // (d)
            co_return std::unexpected(std::move(go_on.error()));
        }
        Pairs pairs;
        pairs.reserve(changed.size());
        // Vectors are matched to documents by position, so a count mismatch has to stop here; the
        // loop below would otherwise read past the end of a short result.
        if (embedded->size() != changed.size()) {
            co_return semantic_fail(Code::InferenceFailed,
                                    fmt::format("Semantic Search embedded {} of {} documents.",
                                                embedded->size(), changed.size()));
        }
        for (std::size_t i = 0; i < changed.size(); ++i) {
            pairs.emplace_back(std::move(changed[i]), std::move((*embedded)[i].vector));
        }
        auto written = co_await write_pairs(app, *path, pairs);
        if (!written) {
            co_return std::unexpected(std::move(written.error()));
        }
        if (auto go_on = cancel_check(); !go_on) { // (e)
            co_return std::unexpected(std::move(go_on.error()));
        }
        totals.inserted += written->inserted;
        totals.updated += written->updated;
        // These are documents the store found unchanged at write time, such as the second of two
        // identical ones in a batch, so they do not overlap with the skips counted above.
        totals.skipped += written->skipped;
        totals.deleted += written->deleted;
        progress(processed, total);
        co_await yield_once();
    }
    // Runs after the last batch's yield, so a stop requested during that yield is still answered
    // as an error, although the documents are already written.
    if (auto go_on = cancel_check(); !go_on) { // (f)
        co_return std::unexpected(std::move(go_on.error()));
    }
    co_return totals;
}

SemanticTask<SemanticUpsertResult> upsert_documents(const AppHandle& app, SemanticDomain domain,
                                                    std::vector<SemanticDocument> documents) {
    CancelCheck check = never_cancelled;
    // The loop calls progress unconditionally, and an empty std::function would throw, so a no-op
    // is passed.
    IndexProgress ignore = [](std::uint64_t, std::uint64_t) {};
    co_return co_await upsert_documents_with_progress_and_cancel(
        app, std::move(domain), std::move(documents), std::move(check), std::move(ignore));
}

} // namespace tarn::semantic::index

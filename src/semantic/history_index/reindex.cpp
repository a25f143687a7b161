/*
 * Brings chat search up to date in two stages: chat_search_docs and its full-text tables are
 * refilled from the messages, then the vector index is updated from chat_search_docs. The vector
 * stage loads the rows, cuts them into chunk documents, upserts those, and finally deletes stored
 * chunks whose message id and chunk number are not among them. Since it reads the refilled table
 * and not the messages, the refill has to be committed first for new messages to be embedded. The
 * command runs both stages, while the managed service's entry runs the vector stage alone and can
 * be cancelled.
 */
#include "semantic/history_index/reindex.hpp"

#include <algorithm>

#include "database/write_gate/sync_runtime.hpp"
#include "semantic/embeddings/bundle.hpp"
#include "semantic/history_index/source_rows.hpp"
#include "semantic/history_search/connection.hpp"
#include "semantic/index/progress.hpp"

namespace tarn::semantic::history_index {

namespace {

using Code = SemanticSearchErrorCode;
using index::SemanticDomain;

// An empty callback means that no reports are wanted, so callers need no check of their own.
void emit_history_progress(const HistoryProgress& progress, std::string_view message,
                           double fraction) {
    if (progress) {
        progress(message, std::clamp(fraction, 0.0, 1.0));
    }
}

// json_valid is tested before json_extract because json_extract raises an error on malformed text,
// and one bad metadata value would then fail the whole refill. A message with null or malformed
// metadata is stored as 'message'. The inner join leaves out messages whose conversation is gone.
constexpr const char* kRefill =
    R"sql(INSERT INTO chat_search_docs (message_id, conversation_id, role,
    source_kind, content_text, message_sequence, message_created_at, conversation_updated_at,
    updated_at)
SELECT messages.id, messages.conversation_id, messages.role,
    CASE WHEN messages.metadata IS NOT NULL AND json_valid(messages.metadata)
        AND json_extract(messages.metadata, '$.messageType') = 'context_compaction'
        THEN 'summary' ELSE 'message' END,
    trim(messages.content), messages.sequence, messages.created_at, conversations.updated_at,
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
FROM messages JOIN conversations ON conversations.id = messages.conversation_id
WHERE messages.role IN ('user', 'assistant') AND trim(messages.content) <> '')sql";

} // namespace

HistoryProgress progress_events(const AppHandle& app) {
    // The handle is captured by copy because the callback outlives this call, and with it possibly
    // the caller's reference.
    return [app](std::string_view message, double fraction) {
        index::emit_progress(app, "index", message, fraction);
    };
}

// The delete, the refill and both full-text rebuilds commit together, so another connection sees
// the old index or the new one, not an emptied table. The connection must not be inside a
// transaction already, as SQLite refuses a nested BEGIN.
Result<std::uint64_t>
reindex_chat_history_search_on_connection(platform::sqlite::Connection& connection) {
    if (auto begun = connection.execute_script("BEGIN"); !begun) {
        return fail("Failed to start chat search reindex: " + begun.error());
    }
    // The result of ROLLBACK is dropped so that the caller gets the error that led here.
    const auto rollback = [&](std::string message) {
        static_cast<void>(connection.execute_script("ROLLBACK"));
        return fail(std::move(message));
    };
    if (auto cleared = connection.execute_script("DELETE FROM chat_search_docs"); !cleared) {
        return rollback("Failed to clear chat search index: " + cleared.error());
    }
    if (auto refilled = connection.execute_script(kRefill); !refilled) {
        return rollback("Failed to rebuild chat search documents: " + refilled.error());
    }
    // SQLite's change count covers the latest finished INSERT, UPDATE or DELETE, so it has to be
    // read before the rebuild statements replace it.
    const std::uint64_t indexed = connection.changes();
    // An insert into the column named after the table is a full-text command, not a row: 'rebuild'
    // recreates the index from the content table.
    if (auto rebuilt = connection.execute_script(
            "INSERT INTO chat_search_fts(chat_search_fts) VALUES('rebuild');"
            "INSERT INTO chat_search_trigram(chat_search_trigram) VALUES('rebuild')");
        !rebuilt) {
        return rollback("Failed to rebuild chat search full-text index: " + rebuilt.error());
    }
    // A COMMIT that fails, for example on a busy database, can leave the transaction open, hence
    // the rollback here too.
    if (auto committed = connection.execute_script("COMMIT"); !committed) {
        return rollback("Failed to finish chat search reindex: " + committed.error());
    }
    return indexed;
}

SemanticTask<SemanticReindexResult>
reindex_history_from_connection_with_cancel(const AppHandle& app, HistoryProgress progress,
                                            platform::sqlite::Connection& connection,
                                            index::CancelCheck cancel_check) {
    SemanticReindexResult result;
    // Comes before any read or report. NotInstalled ends as a success with all counts 0, while any
    // other validation failure is passed on as an error.
    if (auto bundle = embeddings::validate_bundle_at(embeddings::default_model_dir()); !bundle) {
        if (bundle.error().code == Code::NotInstalled) {
            co_return result;
        }
        co_return std::unexpected(std::move(bundle.error()));
    }
    if (auto go_on = cancel_check(); !go_on) {
        co_return std::unexpected(std::move(go_on.error()));
    }
    emit_history_progress(progress, "Reviewing chats", 0.02);
    auto rows = load_history_source_rows(connection);
    if (!rows) {
        co_return std::unexpected(std::move(rows.error()));
    }
    if (auto go_on = cancel_check(); !go_on) {
        co_return std::unexpected(std::move(go_on.error()));
    }
    result.reviewed = rows->size();
    std::vector<SemanticDocument> documents;
    for (const HistorySourceRow& row : *rows) {
        for (SemanticDocument& document : row_to_documents(row)) {
            documents.push_back(std::move(document));
        }
    }
    if (auto go_on = cancel_check(); !go_on) {
        co_return std::unexpected(std::move(go_on.error()));
    }
    // Filled before `documents` is moved into the upsert. If a message once gave chunks 0 to 3 and
    // now gives 0 and 1, only those two pairs are kept, which marks the stored chunks 2 and 3 for
    // deletion.
    std::set<std::pair<std::string, std::int64_t>> keep;
    for (const SemanticDocument& document : documents) {
        keep.emplace(document.source_id, document.chunk_index);
    }
    emit_history_progress(progress, "Reviewing chats", 0.12);
    // Without documents there is nothing to embed and these counts stay 0, but the deletion
    // further down still runs, with an empty keep set, so that the chunks of removed chats go too.
    if (!documents.empty()) {
        index::IndexProgress batches = [&progress](std::uint64_t processed, std::uint64_t total) {
            // Maps the batches onto the range 0.12 to 0.90: with 50 of 200 processed the fraction
            // is 0.12 + 0.78 * 0.25 = 0.315.
            emit_history_progress(progress, "Reviewing chats",
                                  0.12 + 0.78 * static_cast<double>(processed) /
                                             static_cast<double>(total));
        };
        index::SemanticDomain domain = SemanticDomain::history();
        auto upserted = co_await index::upsert_documents_with_progress_and_cancel(
            app, std::move(domain), std::move(documents), cancel_check, std::move(batches));
        if (!upserted) {
            co_return std::unexpected(std::move(upserted.error()));
        }
        result.indexed = upserted->inserted;
        result.updated = upserted->updated;
        result.skipped = upserted->skipped;
    }
    // The last point at which a cancel takes effect, since the deletion is given no cancel check.
    if (auto go_on = cancel_check(); !go_on) {
        co_return std::unexpected(std::move(go_on.error()));
    }
    emit_history_progress(progress, "Refreshing chats", 0.94);
    std::string source_type = kHistorySourceType;
    index::SemanticDomain domain = SemanticDomain::history();
    auto deleted = co_await index::delete_missing_source_chunks(
        app, std::move(domain), std::move(source_type), std::move(keep));
    if (!deleted) {
        co_return std::unexpected(std::move(deleted.error()));
    }
    result.deleted = *deleted;
    emit_history_progress(progress, "Search is ready", 1.0);
    co_return result;
}

SemanticTask<SemanticReindexResult>
reindex_semantic_history_search_with_cancel(const AppHandle& app, HistoryProgress progress) {
    auto connection = history_search::open_search_connection(app.paths());
    if (!connection) {
        co_return semantic_fail(Code::VectorStoreFailed, connection.error());
    }
    index::CancelCheck flag = index::check_cancelled;
    co_return co_await reindex_history_from_connection_with_cancel(app, std::move(progress),
                                                                   *connection, std::move(flag));
}

boost::asio::awaitable<Result<std::uint64_t>> refill_under_write_gate(const AppHandle& app) {
    auto connection = history_search::open_search_connection(app.paths());
    if (!connection) {
        co_return fail(std::move(connection.error()));
    }
    const auto sync = app.state<database::write_gate::SyncRuntimeState>();
    if (!sync) {
        co_return reindex_chat_history_search_on_connection(*connection);
    }
    // The guard lives until the refill has returned, so the gate is held through the COMMIT or
    // ROLLBACK.
    auto guard = co_await sync->acquire_db_write();
    co_return reindex_chat_history_search_on_connection(*connection);
}

boost::asio::awaitable<Result<Json>> chat_history_reindex(const AppHandle& app,
                                                          HistoryProgress progress) {
    // The write gate is released once this returns, so the embedding below does not hold it.
    auto indexed = co_await refill_under_write_gate(app);
    if (!indexed) {
        co_return fail(std::move(indexed.error()));
    }
    auto connection = history_search::open_search_connection(app.paths());
    if (!connection) {
        co_return fail(std::move(connection.error()));
    }
    // The command does not follow the service's cancel flag: once started, its vector stage runs
    // to the end or to an error.
    index::CancelCheck never = index::never_cancelled;
    auto semantic = co_await reindex_history_from_connection_with_cancel(
        app, std::move(progress), *connection, std::move(never));
    if (!semantic) {
        co_return fail(std::move(semantic.error().message));
    }
    co_return Json{{"indexedMessages", *indexed}};
}

} // namespace tarn::semantic::history_index

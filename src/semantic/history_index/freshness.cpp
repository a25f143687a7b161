/*
 * Compares the chat history in the database with what the semantic index holds and reports the
 * difference as counts. Source rows are expanded into the documents they would be indexed as, the
 * index answers for each whether it is unchanged, and build_history_freshness tallies those
 * answers with the index's own statistics. That tally does no I/O, so it can be exercised with
 * plain values. write_freshness then gives the report its JSON keys.
 */
#include "semantic/history_index/freshness.hpp"

#include <set>

#include "platform/text/utf8.hpp"
#include "semantic/embeddings/bundle.hpp"

namespace tarn::semantic::history_index {

namespace {

using Code = SemanticSearchErrorCode;

constexpr std::string_view kStatusFailed = "Semantic Search status check failed: ";

Json optional_text(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Subtraction on unsigned values would wrap to a huge number if more were pending than counted, so
// that case gives 0: 5 and 2 give 3, 2 and 5 give 0.
std::uint64_t minus_floor(std::uint64_t total, std::uint64_t pending) {
    return pending > total ? 0 : total - pending;
}

} // namespace

Json write_freshness(const SemanticHistoryFreshness& f) {
    return {{"installed", f.installed},
            {"indexReady", f.index_ready},
            {"totalConversations", f.total_conversations},
            {"indexedConversations", f.indexed_conversations},
            {"pendingConversations", f.pending_conversations},
            {"totalMessages", f.total_messages},
            {"indexedMessages", f.indexed_messages},
            {"pendingMessages", f.pending_messages},
            {"totalChunks", f.total_chunks},
            {"indexedChunks", f.indexed_chunks},
            {"pendingChunks", f.pending_chunks},
            {"storedChunks", f.stored_chunks},
            {"storedSources", f.stored_sources},
            {"lastIndexedAt", optional_text(f.last_indexed_at)},
            {"lastSourceUpdatedAt", optional_text(f.last_source_updated_at)}};
}

// Flags pair with documents by position, and true means the stored chunk is up to date.
SemanticHistoryFreshness build_history_freshness(const std::vector<HistorySourceRow>& rows,
                                                 const std::vector<SemanticDocument>& documents,
                                                 const std::vector<bool>& flags,
                                                 const SemanticIndexStats& stats) {
    SemanticHistoryFreshness report;
    std::set<std::string> conversations;
    std::set<std::string> messages;
    // Several rows may share a conversation, so the sets count distinct ids.
    for (const HistorySourceRow& row : rows) {
        conversations.insert(row.conversation_id);
        messages.insert(row.message_id);
        // Blank timestamps are skipped. The latest is found by string comparison, which matches
        // time order as long as the timestamps share one sortable format.
        if (!platform::text::trim_unicode_whitespace(row.conversation_updated_at).empty() &&
            (!report.last_source_updated_at ||
             row.conversation_updated_at > *report.last_source_updated_at)) {
            report.last_source_updated_at = row.conversation_updated_at;
        }
    }
    std::set<std::string> pending_messages;
    std::set<std::string> pending_conversations;
    for (std::size_t i = 0; i < documents.size() && i < flags.size(); ++i) {
        // One outdated chunk makes its whole message and conversation pending. If a message has 3
        // chunks and 1 is outdated, 2 chunks count as indexed but the message does not.
        if (flags[i]) {
            ++report.indexed_chunks;
            continue;
        }
        ++report.pending_chunks;
        pending_messages.insert(documents[i].source_id);
        if (documents[i].parent_id) {
            pending_conversations.insert(*documents[i].parent_id);
        }
    }
    report.installed = true;
    report.total_conversations = conversations.size();
    report.total_messages = messages.size();
    report.total_chunks = documents.size();
    report.pending_messages = pending_messages.size();
    report.pending_conversations = pending_conversations.size();
    report.indexed_messages = minus_floor(report.total_messages, report.pending_messages);
    report.indexed_conversations =
        minus_floor(report.total_conversations, report.pending_conversations);
    // Stored figures come from the index itself and may differ from the indexed ones above, which
    // count just the current documents that match.
    report.stored_chunks = stats.indexed_chunks;
    report.stored_sources = stats.indexed_sources;
    report.last_indexed_at = stats.last_indexed_at;
    // An empty history is ready with nothing stored. Otherwise one stored chunk is enough, so
    // ready does not mean up to date.
    report.index_ready = rows.empty() || report.stored_chunks != 0;
    return report;
}

index::SemanticTask<SemanticHistoryFreshness>
history_freshness_from_connection(const index::AppHandle& app,
                                  platform::sqlite::Connection& connection) {
    if (auto bundle = embeddings::validate_bundle_at(embeddings::default_model_dir()); !bundle) {
        // A model that is not installed is a normal state, so it gives a default report and not an
        // error. Other bundle problems are returned as failures.
        if (bundle.error().code == Code::NotInstalled) {
            co_return SemanticHistoryFreshness{};
        }
        co_return std::unexpected(std::move(bundle.error()));
    }
    auto rows = load_history_source_rows(connection);
    if (!rows) {
        co_return std::unexpected(std::move(rows.error()));
    }
    std::vector<SemanticDocument> documents;
    for (const HistorySourceRow& row : *rows) {
        for (SemanticDocument& document : row_to_documents(row)) {
            documents.push_back(std::move(document));
        }
    }
    std::vector<bool> flags;
    // With no documents there is nothing to ask, and the empty flags match the empty list.
    if (!documents.empty()) {
        // The query consumes its list, while the originals are needed again for the tally, so a
        // copy is sent.
        std::vector<SemanticDocument> asked = documents;
        auto answered = co_await index::unchanged_document_flags(
            app, index::SemanticDomain::history(), std::move(asked), kStatusFailed);
        if (!answered) {
            co_return std::unexpected(std::move(answered.error()));
        }
        flags = std::move(*answered);
    }
    std::string source_type = kHistorySourceType;
    // Asked for even when there are no documents, as the index may still hold chunks from earlier
    // history.
    auto stats =
        co_await index::index_stats(app, index::SemanticDomain::history(), std::move(source_type));
    if (!stats) {
        co_return std::unexpected(std::move(stats.error()));
    }
    co_return build_history_freshness(*rows, documents, flags, *stats);
}

} // namespace tarn::semantic::history_index

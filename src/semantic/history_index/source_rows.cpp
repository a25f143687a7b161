/*
 * Turns the rows of chat_search_docs into the documents the vector index stores. Loading maps each
 * row to a HistorySourceRow and stops at the first one that cannot be read; a separate step then
 * splits one row's text into chunks and copies the row's details onto each. The message id and the
 * chunk number together identify a document, and the reindex relies on that pair to tell which
 * stored chunks are still wanted.
 */
#include "semantic/history_index/source_rows.hpp"

#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/values.hpp"
#include "semantic/index/chunks.hpp"

namespace tarn::semantic::history_index {

namespace {

// Changing this moves the chunk boundaries, so the same message id and chunk number would then
// stand for different text than the index has stored.
constexpr std::size_t kChunkChars = 1400;

Result<HistorySourceRow> read_row(const platform::sqlite::RowReader& row) {
    HistorySourceRow mapped;
    TARN_TRY(message_id, row.required_text("message_id"));
    TARN_TRY(conversation_id, row.required_text("conversation_id"));
    TARN_TRY(role, row.required_text("role"));
    TARN_TRY(source_kind, row.required_text("source_kind"));
    TARN_TRY(content_text, row.required_text("content_text"));
    TARN_TRY(message_created_at, row.required_text("message_created_at"));
    TARN_TRY(conversation_updated_at, row.required_text("conversation_updated_at"));
    // These two columns are looked up by position because one is an integer and the other may be
    // null. A missing column is an error, whereas a null title is a valid row and gives an empty
    // optional.
    const auto sequence_index = row.index("message_sequence");
    const auto title_index = row.index("conversation_title");
    if (!sequence_index || !title_index) {
        return fail("the chat rows lack a column");
    }
    TARN_TRY(sequence, row.integer_at(*sequence_index));
    TARN_TRY(title, row.optional_text_at(*title_index));
    return HistorySourceRow{std::move(message_id),
                            std::move(conversation_id),
                            std::move(role),
                            std::move(source_kind),
                            std::move(content_text),
                            sequence,
                            std::move(message_created_at),
                            std::move(conversation_updated_at),
                            std::move(title)};
}

} // namespace

SemanticResult<std::vector<HistorySourceRow>>
load_history_source_rows(platform::sqlite::Connection& connection) {
    std::vector<HistorySourceRow> rows;
    // The inner join supplies the title and drops documents whose conversation no longer exists,
    // so a reindex does not keep their chunks. Both sort keys come from the stored copy in
    // chat_search_docs, not from the live conversation.
    auto read = platform::sqlite::for_each_row(
        connection,
        "SELECT docs.message_id, docs.conversation_id, docs.role, docs.source_kind, "
        "docs.content_text, docs.message_sequence, docs.message_created_at, "
        "docs.conversation_updated_at, conversations.title AS conversation_title FROM "
        "chat_search_docs AS docs JOIN conversations ON conversations.id = docs.conversation_id "
        "WHERE trim(docs.content_text) <> '' ORDER BY docs.conversation_updated_at DESC, "
        "docs.message_sequence ASC",
        {}, {}, [&](const platform::sqlite::RowReader& row) -> Status {
            // A row that fails to map ends the read with its error, and the rows gathered so far
            // are discarded with it: a partial list would make the reindex delete chunks of
            // messages that still exist.
            TARN_TRY(mapped, read_row(row));
            rows.push_back(std::move(mapped));
            return {};
        });
    if (!read) {
        return semantic_fail(SemanticSearchErrorCode::VectorStoreFailed,
                             "Could not read chats for Semantic Search: " + read.error());
    }
    return rows;
}

std::vector<SemanticDocument> row_to_documents(const HistorySourceRow& row) {
    std::vector<SemanticDocument> documents;
    // Numbering restarts for each message, so a text cut into three chunks gives 0, 1 and 2 under
    // the same source id. A text that yields no chunks gives no documents.
    std::int64_t chunk_index = 0;
    for (std::string& chunk : index::chunk_text_for_indexing(row.content_text, kChunkChars)) {
        // Members in key order, as the stored JSON lists them.
        Json metadata{{"conversationId", row.conversation_id},
                      {"messageCreatedAt", row.message_created_at},
                      {"messageId", row.message_id},
                      {"messageSequence", row.message_sequence},
                      {"role", row.role},
                      {"sourceKind", row.source_kind}};
        // The chunk is moved because it is used once, while the row's fields are copied, as every
        // chunk of the message needs them. The conversation's update time serves as the source's,
        // so it changes for all messages of a chat at once.
        documents.push_back({.source_type = kHistorySourceType,
                             .source_id = row.message_id,
                             .parent_id = row.conversation_id,
                             .chunk_index = chunk_index++,
                             .text = std::move(chunk),
                             .title = row.conversation_title,
                             .source_created_at = row.message_created_at,
                             .source_updated_at = row.conversation_updated_at,
                             .metadata = std::move(metadata)});
    }
    return documents;
}

} // namespace tarn::semantic::history_index

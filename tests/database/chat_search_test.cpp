/*
 * Checks the two search indexes that triggers keep beside the messages: one finds whole words, the
 * other patterns inside words. Writes go to the messages table, triggers turn them into documents,
 * and the indexes are read by joining their rowid to the document id. The last test brings an
 * older database up to date and checks that the trigram index covers documents written before it
 * existed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/app_db.hpp"
#include "database_fixture.hpp"
#include "support/temp_dir.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::database {
namespace {

using namespace testing;
using tarn::testing::TempDir;

// The messages whose document the trigram index finds for LIKE `pattern`.
std::vector<Row> inner_pattern_matches(Connection& db, const std::string& pattern) {
    // The pattern is pasted into the SQL, so it must not hold a single quote. LIKE ignores the
    // case of ASCII letters, which lets %ECON% find second.
    return query_rows(db, "SELECT d.message_id FROM chat_search_trigram t "
                          "JOIN chat_search_docs d ON d.id = t.rowid "
                          "WHERE t.content_text LIKE '" +
                              pattern + "' ORDER BY d.message_id");
}

// Fails the test when the trigram index does not match the documents.
void expect_trigram_index_intact(Connection& db) {
    // FTS5 takes a value inserted into the column named after the table as a command, so no row is
    // stored.
    exec(db, "INSERT INTO chat_search_trigram(chat_search_trigram) VALUES ('integrity-check')");
}

class ChatSearchTriggers : public ::testing::Test {
protected:
    void SetUp() override {
        // Documents copy updated_at from the conversation, so it must exist before the first
        // message.
        exec(db_, "INSERT INTO conversations (id, updated_at) "
                  "VALUES ('c-1', '2024-03-01T00:00:00.000Z')");
    }

    void insert_message(const std::string& id, const std::string& role, const std::string& content,
                        const std::string& metadata = "NULL") {
        // Content is put in quotes here, but metadata goes in as raw SQL: NULL works as it is, and
        // JSON must bring its own quotes.
        exec(db_, "INSERT INTO messages (id, conversation_id, role, content, metadata, sequence) "
                  "VALUES ('" +
                      id + "', 'c-1', '" + role + "', '" + content + "', " + metadata + ", 1)");
    }

    std::vector<Row> documents() {
        return query_rows(db_, "SELECT message_id, role, source_kind, content_text, "
                               "conversation_updated_at FROM chat_search_docs ORDER BY message_id");
    }

    std::vector<Row> matches(const std::string& term) {
        return query_rows(db_, "SELECT d.message_id FROM chat_search_fts f "
                               "JOIN chat_search_docs d ON d.id = f.rowid "
                               "WHERE chat_search_fts MATCH '" +
                                   term + "' ORDER BY d.message_id");
    }

    std::vector<Row> inner_matches(const std::string& pattern) {
        return inner_pattern_matches(db_, pattern);
    }

    TempDir dir_{"app-db"};
    std::filesystem::path file_ = dir_ / "vesk-tarn.db";
    // Members are built in the order of declaration: the folder, the path, then this connection,
    // which opens the file after it has been brought to the current schema.
    Connection db_ = [this] {
        EXPECT_TRUE(app_db_prepare(file_, false, sync::capture::rebuild_sync_capture));
        return open_database(file_);
    }();
};

TEST_F(ChatSearchTriggers, OnlySearchableMessagesGetADocument) {
    insert_message("m-tool", "tool", "tool output");
    insert_message("m-empty", "user", "");
    insert_message("m-spaces", "user", "   ");
    insert_message("m-user", "user", "  hello  world ");
    insert_message("m-summary", "assistant", "compacted",
                   R"('{"messageType":"context_compaction"}')");
    insert_message("m-bad-json", "assistant", "broken metadata", "'{not json'");

    // Outer spaces are trimmed and the two inner ones kept. Metadata that is not valid JSON does
    // not block the insert; the message is filed as an ordinary one.
    EXPECT_EQ(
        documents(),
        (std::vector<Row>{
            {"m-bad-json", "assistant", "message", "broken metadata", "2024-03-01T00:00:00.000Z"},
            {"m-summary", "assistant", "summary", "compacted", "2024-03-01T00:00:00.000Z"},
            {"m-user", "user", "message", "hello  world", "2024-03-01T00:00:00.000Z"},
        }));
    EXPECT_EQ(matches("hello"), (std::vector<Row>{{"m-user"}}));
}

TEST_F(ChatSearchTriggers, UpdatesAndDeletesKeepTheIndexInStep) {
    insert_message("m-1", "user", "first words");
    const auto first_id = query_int(db_, "SELECT id FROM chat_search_docs");

    exec(db_, "UPDATE messages SET content = 'second words' WHERE id = 'm-1'");
    // The update changes the document in place, so its id, and with it the rowid the indexes join
    // on, stays the same.
    EXPECT_EQ(query_int(db_, "SELECT id FROM chat_search_docs"), first_id);
    EXPECT_TRUE(matches("first").empty());
    EXPECT_EQ(matches("second"), (std::vector<Row>{{"m-1"}}));
    EXPECT_TRUE(inner_matches("%irs%").empty());
    EXPECT_EQ(inner_matches("%ECON%"), (std::vector<Row>{{"m-1"}}));

    exec(db_, "UPDATE messages SET content = '   ' WHERE id = 'm-1'");
    EXPECT_TRUE(documents().empty());
    EXPECT_TRUE(matches("second").empty());

    exec(db_, "UPDATE messages SET content = 'third words' WHERE id = 'm-1'");
    // Blank content deleted the document, so this is a new one. Its greater id shows that the old
    // id is not reused, as a plain SQLite rowid in an emptied table would be.
    EXPECT_GT(query_int(db_, "SELECT id FROM chat_search_docs"), first_id);
    // A later change of the conversation does not touch the document's copy of its time.
    exec(db_, "UPDATE conversations SET updated_at = '2030-01-01T00:00:00.000Z'");
    EXPECT_EQ(documents().at(0).at(4), "2024-03-01T00:00:00.000Z");

    exec(db_, "DELETE FROM messages WHERE id = 'm-1'");
    EXPECT_TRUE(documents().empty());
    EXPECT_TRUE(matches("third").empty());
    EXPECT_TRUE(inner_matches("%hir%").empty());
    expect_trigram_index_intact(db_);
}

TEST(ChatSearchTrigramMigration, AVersion77FileKeepsItsDocumentsAndFindsPatternsInsideWords) {
    TempDir dir("app-db");
    const auto file = dir / "vesk-tarn.db";
    create_version_68_database(file);
    std::vector<Row> documents_before;
    {
        // The block closes this connection before the file is prepared for the new version.
        auto db = open_database(file);
        migrate_up_to(db, 77);
        exec(db, "INSERT INTO messages (id, conversation_id, role, content, sequence) VALUES "
                 "('m-2', 'c-2', 'assistant', 'the gardener planted tomatoes', 1), "
                 "('m-3', 'c-2', 'user', 'Release the budget', 2)");
        documents_before = query_rows(db, "SELECT * FROM chat_search_docs ORDER BY id");
        // m-1 was written before chat search existed and has no document until a reindex.
        ASSERT_EQ(documents_before.size(), 2);
    }

    const auto prepared = app_db_prepare(file, false, sync::capture::rebuild_sync_capture);
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(prepared->applied_migrations, (std::vector<std::int64_t>{78}));

    auto db = open_database(file);
    // Comparing all columns, ids included, shows that the migration left the documents as they
    // were.
    EXPECT_EQ(query_rows(db, "SELECT * FROM chat_search_docs ORDER BY id"), documents_before);
    EXPECT_EQ(query_rows(db, "SELECT count(*) FROM messages"), (std::vector<Row>{{"3"}}));
    EXPECT_EQ(inner_pattern_matches(db, "%rdene%"), (std::vector<Row>{{"m-2"}}));
    EXPECT_EQ(inner_pattern_matches(db, "%LEAS%"), (std::vector<Row>{{"m-3"}}));
    EXPECT_EQ(inner_pattern_matches(db, "%the %"), (std::vector<Row>{{"m-2"}, {"m-3"}}));
    EXPECT_TRUE(inner_pattern_matches(db, "%zebra%").empty());
    expect_trigram_index_intact(db);

    exec(db, "INSERT INTO messages (id, conversation_id, role, content, sequence) "
             "VALUES ('m-4', 'c-4', 'user', 'kernel panic', 1)");
    // The triggers must also feed the index after the migration, not just the initial fill.
    EXPECT_EQ(inner_pattern_matches(db, "%erne%"), (std::vector<Row>{{"m-4"}}));
}

} // namespace
} // namespace tarn::database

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

class ChatSearchTriggers : public ::testing::Test {
protected:
    void SetUp() override {
        exec(db_, "INSERT INTO conversations (id, updated_at) "
                  "VALUES ('c-1', '2024-03-01T00:00:00.000Z')");
    }

    void insert_message(const std::string& id, const std::string& role, const std::string& content,
                        const std::string& metadata = "NULL") {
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

    TempDir dir_{"app-db"};
    std::filesystem::path file_ = dir_ / "vesk-tarn.db";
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
    EXPECT_EQ(query_int(db_, "SELECT id FROM chat_search_docs"), first_id);
    EXPECT_TRUE(matches("first").empty());
    EXPECT_EQ(matches("second"), (std::vector<Row>{{"m-1"}}));

    exec(db_, "UPDATE messages SET content = '   ' WHERE id = 'm-1'");
    EXPECT_TRUE(documents().empty());
    EXPECT_TRUE(matches("second").empty());

    exec(db_, "UPDATE messages SET content = 'third words' WHERE id = 'm-1'");
    EXPECT_GT(query_int(db_, "SELECT id FROM chat_search_docs"), first_id);
    // A later change of the conversation does not touch the document's copy of its time.
    exec(db_, "UPDATE conversations SET updated_at = '2030-01-01T00:00:00.000Z'");
    EXPECT_EQ(documents().at(0).at(4), "2024-03-01T00:00:00.000Z");

    exec(db_, "DELETE FROM messages WHERE id = 'm-1'");
    EXPECT_TRUE(documents().empty());
    EXPECT_TRUE(matches("third").empty());
}

}  // namespace
} // namespace tarn::database

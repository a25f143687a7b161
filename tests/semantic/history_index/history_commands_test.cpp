/*
 * Checks the chat history reindex and its freshness report against chats written by plain SQL.
 * add_chat seeds the rows, freshness fetches the report, and the tests compare counts before and
 * after a reindex. Two tests do not use the fixture's call for the reindex: one runs the function
 * directly to record its progress, the other sends the command without waiting, so that it can be
 * observed while a write pause holds it back.
 */
#include <gtest/gtest.h>

#include <future>

#include <fmt/format.h>

#include "app/commands/table.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "platform/sqlite/values.hpp"
#include "semantic/history_index/reindex.hpp"
#include "semantic/semantic_fixture.hpp"

namespace tarn::semantic {
namespace {

using HistoryCommandTest = SemanticCommandTest;

// The arguments are pasted into the SQL text as they are, so none of them may contain a single
// quote.
void add_chat(HistoryCommandTest& test, const std::string& id, const std::string& updated,
              const std::vector<std::pair<std::string, std::string>>& messages) {
    std::string sql = fmt::format(
        "INSERT INTO conversations (id, title, updated_at) VALUES ('{0}', 'Chat {0}', '{1}');", id,
        updated);
    // Numbering starts at 0 and also forms the id: the four messages of "c1" become c1-m0 to
    // c1-m3, with sequences 0 to 3.
    int sequence = 0;
    for (const auto& [role, content] : messages) {
        sql += fmt::format(
            "INSERT INTO messages (id, conversation_id, role, content, sequence) VALUES "
            "('{0}-m{1}', '{0}', '{2}', '{3}', {1});",
            id, sequence++, role, content);
    }
    test.exec(sql);
}

// EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. After a failure the caller gets the error value and its own checks
// fail as well.
Json freshness(HistoryCommandTest& test) {
    auto answer = test.call("semantic_history_search_freshness");
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value;
}

TEST_F(HistoryCommandTest, ReindexRefillsTheChatSearchAndEmbedsEverySearchableMessage) {
    // Only the first two messages are searchable; the tool message and the blank one are left out.
    // With the one message of c2 that makes the 3 expected below.
    add_chat(*this, "c1", "2026-01-02T00:00:00.000Z",
             {{"user", "plan a trip to tokyo"},
              {"assistant", "  a train and a hotel  "},
              {"tool", "not searchable"},
              {"user", "   "}});
    add_chat(*this, "c2", "2026-01-01T00:00:00.000Z", {{"user", "coffee or tea"}});
    // The search documents are emptied so that the 3 messages counted later can only come from the
    // reindex.
    exec("DELETE FROM chat_search_docs");

    // With no documents there is nothing pending, and an index with nothing pending counts as
    // ready.
    const Json before = freshness(*this);
    EXPECT_EQ(before["totalMessages"], 0);
    EXPECT_EQ(before["indexReady"], true);

    auto reindexed = call("chat_history_reindex");
    ASSERT_TRUE(reindexed.ok) << reindexed.value.dump();
    EXPECT_EQ(reindexed.value, (Json{{"indexedMessages", 3}}));
    // Both text indexes hold the refilled documents (the check fails on any difference).
    exec("INSERT INTO chat_search_fts(chat_search_fts) VALUES ('integrity-check');"
         "INSERT INTO chat_search_trigram(chat_search_trigram) VALUES ('integrity-check')");

    const Json fresh = freshness(*this);
    // lastIndexedAt differs on each run, so it is compared with itself here and only its type is
    // checked afterwards. lastSourceUpdatedAt is the later of the two chats' update times, that of
    // c1.
    EXPECT_EQ(fresh, (Json{{"installed", true},
                           {"indexReady", true},
                           {"totalConversations", 2},
                           {"indexedConversations", 2},
                           {"pendingConversations", 0},
                           {"totalMessages", 3},
                           {"indexedMessages", 3},
                           {"pendingMessages", 0},
                           {"totalChunks", 3},
                           {"indexedChunks", 3},
                           {"pendingChunks", 0},
                           {"storedChunks", 3},
                           {"storedSources", 3},
                           {"lastIndexedAt", fresh["lastIndexedAt"]},
                           {"lastSourceUpdatedAt", "2026-01-02T00:00:00.000Z"}}))
        << fresh.dump();
    EXPECT_TRUE(fresh["lastIndexedAt"].is_string());

    // An edited message is pending until the next reindex; a deleted one still counts as stored.
    exec("UPDATE messages SET content = 'coffee and cake' WHERE id = 'c2-m0';"
         "DELETE FROM messages WHERE id = 'c1-m0';");
    // c1-m1 and c2-m0 remain, so the total is 2. Only c2-m0 has a text that differs from the
    // indexed one, which gives one pending message in one conversation. The stored chunks stay at
    // 3, since no reindex has run since these edits.
    const Json stale = freshness(*this);
    EXPECT_EQ(stale["pendingMessages"], 1);
    EXPECT_EQ(stale["pendingConversations"], 1);
    EXPECT_EQ(stale["totalMessages"], 2);
    EXPECT_EQ(stale["storedChunks"], 3);
}

TEST_F(HistoryCommandTest, TheReindexReportsItsProgressInOrder) {
    add_chat(*this, "c1", "2026-01-02T00:00:00.000Z", {{"user", "hello world"}});
    std::vector<std::pair<std::string, double>> seen;
    // The callback keeps a reference to seen, so seen must outlive the reindex; block_on returns
    // only when that has finished. The message is copied into a std::string because a string_view
    // may not outlast the call.
    history_index::HistoryProgress record = [&seen](std::string_view message, double fraction) {
        seen.emplace_back(message, fraction);
    };
    const auto app = harness_->app();
    auto answer =
        app.runtime().block_on(history_index::chat_history_reindex(app, std::move(record)));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // The list is exact: a step that is added, dropped or reordered in the reindex has to be
    // changed here too.
    const std::vector<std::pair<std::string, double>> expected{{"Reviewing chats", 0.02},
                                                               {"Reviewing chats", 0.12},
                                                               {"Reviewing chats", 0.9},
                                                               {"Refreshing chats", 0.94},
                                                               {"Search is ready", 1.0}};
    // A fatal check, because the loop indexes seen by the size of expected.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].first, expected[i].first);
        EXPECT_NEAR(seen[i].second, expected[i].second, 1e-12);
    }
}

TEST_F(HistoryCommandTest, AWritePauseKeepsTheRefillOutOfTheDatabaseUntilItEnds) {
    add_chat(*this, "c1", "2026-01-02T00:00:00.000Z", {{"user", "hello world"}});
    exec("DELETE FROM chat_search_docs");
    auto sync = std::make_shared<database::write_gate::SyncRuntimeState>();
    // The pause state is handed to the app and switched on before the command is sent, so the
    // reindex meets it from the start.
    harness_->app().manage(sync);
    harness_->app().runtime().block_on(sync->set_write_pause(true));

    const commands::Registry registry = app::commands::build_command_registry();
    // send gives back a future, unlike call, which lets the test look at the database while the
    // command is still held.
    auto answer = harness_->send(registry, "chat_history_reindex");
    // A timeout is the passing result here, so each good run spends the full 500 ms on this line.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    // Starting at -1 keeps a callback that never ran apart from a real count of 0.
    std::int64_t rows = -1;
    ASSERT_TRUE(
        platform::sqlite::for_each_row(*database_, "SELECT COUNT(*) FROM chat_search_docs", {}, {},
                                       [&](const platform::sqlite::RowReader& row) -> Status {
                                           // COUNT(*) is never NULL, so the value can be
                                           // dereferenced without a check.
                                           rows = *row.integer_at(0);
                                           return {};
                                       })
            .has_value());
    EXPECT_EQ(rows, 0);

    harness_->app().runtime().block_on(sync->set_write_pause(false));
    // The wait comes before get(), which would block without limit if the command never finished.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto reply = answer.get();
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, (Json{{"indexedMessages", 1}}));
}

TEST_F(HistoryCommandTest, WithoutTheModelTheRefillStillRunsAndFreshnessSaysNotInstalled) {
    uninstall_model();
    add_chat(*this, "c1", "2026-01-02T00:00:00.000Z", {{"user", "hello world"}});
    auto reindexed = call("chat_history_reindex");
    ASSERT_TRUE(reindexed.ok) << reindexed.value.dump();
    // The refill of the text search does not need the model, so the message is still counted.
    EXPECT_EQ(reindexed.value, (Json{{"indexedMessages", 1}}));
    const Json report = freshness(*this);
    EXPECT_EQ(report["installed"], false);
    EXPECT_EQ(report["indexReady"], false);
    EXPECT_TRUE(report["lastSourceUpdatedAt"].is_null());
    // Without the model the reindex does not even create the index file, which is also why the
    // report has no source time.
    EXPECT_FALSE(std::filesystem::exists(index_root() / "history-search.sqlite"));
}

} // namespace
} // namespace tarn::semantic

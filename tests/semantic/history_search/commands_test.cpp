/*
 * Runs chat_history_search and chat_history_fetch through the command harness against an
 * application database on disk. The fixture does not create that database by itself: tests that
 * need it call prepare_with_a_chat first, which leaves another test free to show that an empty
 * query never creates the file. Test data is written over separate connections, so the searches
 * must notice changes that did not pass through their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "database/app_db.hpp"
#include "history_db.hpp"
#include "platform/shell/platform_paths.hpp"
#include "platform/sqlite/values.hpp"
#include "support/command_harness.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::semantic::history_search {
namespace {

using tarn::testing::CommandHarness;

class HistoryCommands : public ::testing::Test {
protected:
    // The path is dereferenced unchecked, so the harness must have paths from which it can be
    // derived.
    std::filesystem::path database() const {
        return *platform::shell::app_database_path(harness_.app().paths());
    }

    // A connection of its own, as another part of the app writes on.
    platform::sqlite::Connection another_connection() const {
        auto db = platform::sqlite::Connection::open(database(), {});
        if (!db) {
            // Throws because a fatal gtest check cannot be used in a function that returns a
            // value.
            throw std::runtime_error(db.error());
        }
        return std::move(*db);
    }

    // The connection is a temporary that ends with its statement, so no write leaves one open. A
    // failed ASSERT only leaves this helper, which is why tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void write(const char* sql) {
        const auto written = another_connection().execute_script(sql);
        ASSERT_TRUE(written) << written.error();
    }

    void prepare_with_a_chat() {
        // Creates the tables, so it must come before the first write. The rows then go in from
        // parent to child: session, conversation, message.
        ASSERT_TRUE(
            database::app_db_prepare(database(), false, sync::capture::rebuild_sync_capture));
        write("INSERT INTO sessions (id, kind) VALUES ('c1', 'chat');"
              "INSERT INTO conversations (id, title, session_id) VALUES ('c1', 'Trip', 'c1');"
              "INSERT INTO messages (id, conversation_id, role, content, sequence) VALUES "
              "('m1', 'c1', 'user', 'Which ferry goes to the island?', 1)");
    }

    CommandHarness harness_;
};

TEST_F(HistoryCommands, RefuseRequestsThatDoNotDecode) {
    struct Case {
        const char* command;
        Json request;
        const char* error;
    };
    for (const auto& [command, request, error] : std::vector<Case>{
             {"chat_history_search", Json{{"limit", 3}}, "missing field `query`"},
             {"chat_history_search", Json{{"query", 7}},
              "invalid type: integer `7`, expected a string"},
             {"chat_history_search", Json{{"query", "x"}, {"searchMode", "fuzzy"}},
              "unknown variant `fuzzy`, expected `hybrid`, `keyword` or `semantic`"},
             {"chat_history_fetch", Json::object(), "missing field `conversationId`"},
         }) {
        const auto answer = harness_.call(command, Json{{"request", request}});
        ASSERT_FALSE(answer.ok) << command << answer.value;
        // A decoding error arrives wrapped with the argument and command names; the rows hold just
        // the inner part.
        EXPECT_EQ(answer.value.get<std::string>(),
                  fmt::format("invalid args `request` for command `{}`: {}", command, error));
    }
    // A blank id is a valid string, so it passes decoding and is refused later, without the
    // "invalid args" prefix.
    const auto blank =
        harness_.call("chat_history_fetch", {{"request", {{"conversationId", " "}}}});
    ASSERT_FALSE(blank.ok);
    EXPECT_EQ(blank.value, "Chat history fetch requires a chat id.");
}

TEST_F(HistoryCommands, ANothingQueryAnswersEmptyWithoutOpeningTheDatabase) {
    // Queries made only of punctuation count as empty, just like blanks.
    for (const char* query : {"", "  ", "?!", "***"}) {
        const auto answer = harness_.call("chat_history_search", {{"request", {{"query", query}}}});
        ASSERT_TRUE(answer.ok) << answer.value;
        EXPECT_EQ(answer.value, Json::array());
    }
    // The missing file shows that the answer was given before any database was opened.
    EXPECT_FALSE(std::filesystem::exists(database()));
}

TEST_F(HistoryCommands, SearchAndFetchReadTheApplicationDatabase) {
    ASSERT_NO_FATAL_FAILURE(prepare_with_a_chat());
    const auto found = harness_.call("chat_history_search", {{"request", {{"query", "ferry"}}}});
    ASSERT_TRUE(found.ok) << found.value;
    ASSERT_EQ(found.value.size(), 1U) << found.value;
    EXPECT_EQ(found.value[0]["messageId"], "m1");
    EXPECT_EQ(found.value[0]["matchKind"], "fts");

    // The request is given by position. The last value, 5, limits the characters per message, so
    // "Which ferry goes to the island?" is cut to "Which" and marked as truncated.
    const auto window = harness_.call(
        "chat_history_fetch", {{"request", Json::array({"c1", "m1", 2, 2, nullptr, true, 5})}});
    ASSERT_TRUE(window.ok) << window.value;
    EXPECT_EQ(window.value["anchorMessageId"], "m1");
    EXPECT_EQ(window.value["messages"][0]["content"], "Which");
    EXPECT_EQ(window.value["messages"][0]["truncated"], true);
}

// Searches run on connections kept between them: each sees what was written since, the Davir
// refresh chats among it, and a database made in place of the one they opened is read afresh.
TEST_F(HistoryCommands, SearchesSeeLaterWritesAndADatabaseReplacedMeanwhile) {
    ASSERT_NO_FATAL_FAILURE(prepare_with_a_chat());
    // A failed search counts as 0 hits after its failure is recorded, so the checks below can go
    // on.
    const auto search = [this](const char* query) {
        const auto answer = harness_.call("chat_history_search", {{"request", {{"query", query}}}});
        EXPECT_TRUE(answer.ok) << answer.value;
        return answer.ok ? answer.value.size() : 0U;
    };
    EXPECT_EQ(search("ferry"), 1U);
    ASSERT_NO_FATAL_FAILURE(
        write("INSERT INTO messages (id, conversation_id, role, content, sequence) VALUES "
              "('m2', 'c1', 'assistant', 'The boat leaves at noon.', 2)"));
    EXPECT_EQ(search("noon"), 1U);
    // The chat a Davir refresh has since produced is left out.
    {
        // The inner scope closes this connection before the next search and before the files are
        // removed below. The result marks the whole chat c1, so m2 disappears from the hits
        // although its row still exists.
        auto db = another_connection();
        testing::add_pulse_result(db, "c1");
    }
    EXPECT_EQ(search("noon"), 0U);

    // Another database in its place, while the connection that searched the first is kept.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(database().string() + suffix);
    }
    ASSERT_TRUE(database::app_db_prepare(database(), false, sync::capture::rebuild_sync_capture));
    ASSERT_NO_FATAL_FAILURE(
        write("INSERT INTO sessions (id, kind) VALUES ('c2', 'chat');"
              "INSERT INTO conversations (id, title, session_id) VALUES ('c2', 'Rail', 'c2');"
              "INSERT INTO messages (id, conversation_id, role, content, sequence) VALUES "
              "('m3', 'c2', 'user', 'Which train goes north?', 1);"));
    EXPECT_EQ(search("ferry"), 0U);
    // This hit is the one that proves the new file is read: c1 was already hidden in the old
    // database, so "ferry" would find nothing there either.
    EXPECT_EQ(search("train"), 1U);
}

} // namespace
} // namespace tarn::semantic::history_search

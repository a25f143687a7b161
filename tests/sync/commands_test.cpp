/*
 * Calls the sync commands by name with JSON payloads and checks their answers and their effect on
 * the database. The fixture prepares a database with change capture installed, then registers the
 * commands. Tests open a connection of their own to the same database, so that plain SQL can queue
 * changes for the commands to find and can show what a command wrote. Within a test the calls
 * build on each other: cursors and queue entries left by one are what the next one reads.
 */
#include "sync/commands.hpp"

#include <gtest/gtest.h>

#include "database/app_db.hpp"
#include "database/sessions/app_dirs.hpp"
#include "support/command_harness.hpp"
#include "support/sync_test_db.hpp"
#include "sync/capture/capture.hpp"
#include "sync/connection.hpp"

namespace tarn::sync {
namespace {

using tarn::testing::dump_tables;
using tarn::testing::exec;

class SyncCommands : public ::testing::Test {
protected:
    // The config directory has to exist before the database file can be created in it. Passing
    // rebuild_sync_capture to the preparation is what makes later inserts reach the queue. If the
    // preparation fails, the fatal assertion keeps the test body from running.
    void SetUp() override {
        std::filesystem::create_directories(dirs_.config_dir());
        auto prepared = database::app_db_prepare(dirs_.config_dir() / "vesk-tarn.db", false,
                                                 sync::capture::rebuild_sync_capture);
        ASSERT_TRUE(prepared) << prepared.error();
        add_commands(registry_);
    }
    tarn::testing::CommandAnswer call(const std::string& command, const char* payload) {
        return harness_.call(registry_, command, Json::parse(payload));
    }
    // For calls that must succeed. A failure is recorded but does not end the test, and the error
    // value is returned in place of the result, so the comparisons after it may fail too.
    Json ok(const std::string& command, const char* payload = "{}") {
        auto answer = call(command, payload);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.value.dump();
        return answer.value;
    }
    platform::sqlite::Connection connect() { return *open_sync_connection(dirs_.paths()); }

    database::sessions::AppDirs dirs_;
    tarn::testing::CommandHarness harness_{database::sessions::kTestIdentifier};
    commands::Registry registry_;
};

TEST_F(SyncCommands, AnswerTheirRecords) {
    auto db = connect();
    exec(db, "INSERT INTO channels (id, name, platform) VALUES ('a', 'n', 'tg')");

    EXPECT_EQ(ok("sync_set_last_pulled_cursor", R"({"cursor":5})"), nullptr);
    EXPECT_EQ(ok("sync_get_last_pulled_cursor"), 5);
    EXPECT_EQ(ok("sync_has_queued_changes"), true);
    EXPECT_EQ(ok("sync_get_queued_change_status")["count"], 1);
    // The queue entry comes from the insert above, through the triggers. Its key, version and time
    // are used again further down to clear it.
    const auto queued = ok("sync_get_queued_changes", R"({"limit":10})");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["recordKey"], R"(channels|{"id":"a"})");
    EXPECT_EQ(queued[0]["row"]["name"], "n");

    // Here a change is an array instead of an object: record key, table, key, operation, row
    // version, change time and row, in that order. The cursor beside the payload is the one that
    // gets stored, so the pull cursor goes from 5 to 12, and baseCursor 9 is not kept.
    const auto manifest = ok("sync_apply_manifest", R"({"payload":{"kind":"delta","baseCursor":9,
        "changes":[["channels|{\"id\":\"b\"}","channels",{"id":"b"},"upsert",3,"t",
                    {"id":"b","name":"m","platform":"tg"}]]},"cursor":12})");
    EXPECT_EQ(manifest.dump(), R"({"applied":1,"skipped":0})");
    EXPECT_EQ(ok("sync_get_last_pulled_cursor"), 12);
    // The two records are the local channel a and channel b from the manifest.
    EXPECT_EQ(ok("sync_collect_snapshot").size(), 2u);

    // Names the one entry read before the manifest was applied. That the queue is empty after
    // clearing it also shows that applying channel b left no entry to be sent back.
    Json clear = {{"changes", Json::array({{{"recordKey", queued[0]["recordKey"]},
                                            {"rowVersion", queued[0]["rowVersion"]},
                                            {"changedAt", queued[0]["changedAt"]}}})}};
    EXPECT_EQ(call("sync_clear_queued_changes", clear.dump().c_str()).value, nullptr);
    EXPECT_EQ(ok("sync_has_queued_changes"), false);
    // Queues changes again, since clearing an already empty queue would prove nothing.
    exec(db, "UPDATE channels SET name = 'again'");
    EXPECT_EQ(ok("sync_clear_all_queued_changes"), nullptr);
    EXPECT_EQ(ok("sync_get_queued_change_status").dump(),
              R"({"count":0,"earliestChangedAt":null,"latestChangedAt":null})");
}

TEST_F(SyncCommands, RecordObjectsWithTheCursorTheyWereFirstListedAt) {
    // An object that was never recorded answers null, which a caller can tell from the 0 of an
    // object recorded without a known cursor.
    EXPECT_EQ(ok("sync_get_object_cursor", R"({"objectSha256":"d1"})"), nullptr);
    // An upload is recorded before its cursor is known; its first listing gives it one.
    EXPECT_EQ(ok("sync_record_object", R"({"objectSha256":"d1","cursor":0})"), nullptr);
    EXPECT_EQ(ok("sync_get_object_cursor", R"({"objectSha256":"d1"})"), 0);
    // The first cursor above 0 replaces the 0 and then stays: neither the later 9 nor another 0
    // changes the 7.
    ok("sync_record_object", R"({"objectSha256":"d1","cursor":7})");
    ok("sync_record_object", R"({"objectSha256":"d1","cursor":9})");
    ok("sync_record_object", R"({"objectSha256":"d1","cursor":0})");
    EXPECT_EQ(ok("sync_get_object_cursor", R"({"objectSha256":"d1"})"), 7);

    // A snapshot's apply empties the sync state of the rows, not the objects.
    ok("sync_apply_manifest", R"({"payload":{"kind":"snapshot","changes":[]},"cursor":10})");
    EXPECT_EQ(ok("sync_get_object_cursor", R"({"objectSha256":"d1"})"), 7);
    EXPECT_EQ(ok("sync_get_object_cursor", R"({"objectSha256":"d2"})"), nullptr);
}

TEST_F(SyncCommands, BadArgumentsAnswerTheErrorAndWriteNothing) {
    auto db = connect();
    exec(db, "INSERT INTO channels (id, name, platform) VALUES ('a', 'n', 'tg')");
    // Taken after the insert and compared after each case. The cases share one database, so a
    // write by one of them would make the later comparisons fail as well.
    const auto before = dump_tables(db);
    struct Case {
        const char* command;
        const char* payload;
        const char* error;
    };
    // Each error is the start of the expected answer. Most cases fail while the arguments are
    // read, through a wrong type, a missing key or field, or an unknown variant;
    // 9223372036854775808 is one more than a signed 64-bit integer holds. The last case has
    // well-formed arguments but a row without its key column, so it fails in the apply itself, and
    // the tables must still be as before.
    const Case cases[] = {
        {"sync_set_last_pulled_cursor", R"({"cursor":"5"})",
         "invalid args `cursor` for command `sync_set_last_pulled_cursor`: invalid type"},
        {"sync_set_last_pulled_cursor", R"({})",
         "invalid args `cursor` for command `sync_set_last_pulled_cursor`: command "
         "sync_set_last_pulled_cursor missing required key cursor"},
        {"sync_record_object", R"({"objectSha256":"d1"})",
         "invalid args `cursor` for command `sync_record_object`: command sync_record_object "
         "missing required key cursor"},
        {"sync_get_queued_changes", R"({"limit":1.5})",
         "invalid args `limit` for command `sync_get_queued_changes`: invalid type"},
        {"sync_clear_queued_changes",
         R"({"changes":[{"recordKey":"channels|{\"id\":\"a\"}","rowVersion":1.5,"changedAt":"t"}]})",
         "invalid args `changes` for command `sync_clear_queued_changes`: invalid type"},
        {"sync_clear_queued_changes", R"({"changes":[{"recordKey":"k","rowVersion":1}]})",
         "invalid args `changes` for command `sync_clear_queued_changes`: missing field "
         "`changedAt`"},
        {"sync_apply_manifest",
         R"({"payload":{"kind":"delta","changes":[{"recordKey":"channels|{\"id\":\"a\"}","table":"channels","pk":{"id":"a"},"op":"UPSERT","rowVersion":1,"changedAt":"t","row":{"id":"a"}}]},"cursor":1})",
         "invalid args `payload` for command `sync_apply_manifest`: unknown variant `UPSERT`"},
        {"sync_apply_manifest", R"({"payload":{"changes":[]},"cursor":1})",
         "invalid args `payload` for command `sync_apply_manifest`: missing field `kind`"},
        {"sync_apply_manifest", R"({"payload":{"kind":"delta","changes":[]}})",
         "invalid args `cursor` for command `sync_apply_manifest`: command sync_apply_manifest "
         "missing required key cursor"},
        {"sync_apply_manifest",
         R"({"payload":{"kind":"delta","changes":[["channels|{\"id\":\"a\"}","channels",{"id":"a"},"delete",1,"t",null]]},"cursor":9223372036854775808})",
         "invalid args `cursor` for command `sync_apply_manifest`: invalid value"},
        {"sync_apply_manifest",
         R"({"payload":{"kind":"delta","baseCursor":5,"changes":[["channels|{\"id\":\"a\"}","channels",{"id":"a"},"upsert",1,"t",{"name":"no key"}]]},"cursor":3})",
         "Remote sync payload for 'channels' is missing primary key 'id'."},
    };
    for (const auto& c : cases) {
        const auto answer = call(c.command, c.payload);
        EXPECT_FALSE(answer.ok) << c.payload;
        // Ends the test here if the answer is no string, because the conversion in the next check
        // would throw.
        ASSERT_TRUE(answer.value.is_string()) << answer.value.dump();
        EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.error)) << answer.value;
        EXPECT_EQ(dump_tables(db), before) << c.payload;
    }
}

} // namespace
} // namespace tarn::sync

/*
 * Tests the rule that leaves one active session for a bot and scope when a manifest brings in
 * another one. The session with the greater order key stays active, the other is archived, and
 * that archiving is queued as a change to send on. The fixture seeds one local session last used
 * on 2024-03-01, and the tests apply manifests around that date and then read the sessions, the
 * queue and the row state.
 */
#include <gtest/gtest.h>

#include "support/sync_test_db.hpp"
#include "sync/apply/session_order.hpp"
#include "sync/manifests.hpp"
#include "sync/operations.hpp"

namespace tarn::sync::apply {
namespace {

using manifests::delta;
using manifests::snapshot;
using manifests::upsert;
using tarn::testing::exec;
using tarn::testing::rows;
using tarn::testing::scalar;

// `fields` is raw JSON text placed after the last fixed member, so it must be empty or start with
// a comma. The final 4 is the record version that later checks count from.
SyncRecordChangePayload session(const std::string& id, const std::string& fields) {
    return upsert(
        "sessions", R"({"id":")" + id + R"("})",
        R"({"id":")" + id + R"(","kind":"bot","bot_id":"b1","scope_key":"x")" + fields + "}", 4);
}

class SessionRule : public ::testing::Test {
protected:
    void SetUp() override {
        exec(db_, "INSERT INTO bots (id) VALUES ('b1')");
        exec(db_, "INSERT INTO sessions (id, kind, bot_id, scope_key, status, created_at, "
                  "updated_at, last_used_at) VALUES ('local', 'bot', 'b1', 'x', 'active', "
                  "'2024-01-01', '2024-01-01', '2024-03-01')");
        // Seeding fires the capture triggers. Removing their rows makes the next captured change
        // of the local session start at version 1 and leaves the queue empty for the tests.
        exec(db_, "DELETE FROM sync_change_queue; DELETE FROM sync_row_state");
    }
    // Result and error share one string, so a failed apply shows its message in the comparison.
    // The 8 is the cursor that changes queued during the apply carry as their base_cursor.
    std::string apply(const SyncApplyPayload& manifest) {
        auto result = apply_manifest(db_, manifest, 8);
        return result ? json::write(*result).dump() : result.error();
    }
    Json statuses() {
        return rows(db_, "SELECT id, status, archived_at IS NOT NULL AS archived FROM sessions "
                         "ORDER BY id");
    }
    // Gives null when nothing is queued for the session. The id goes unescaped into both SQL and
    // JSON, so it must not contain quotes.
    Json queued(const std::string& id) {
        auto found =
            rows(db_, "SELECT op, row_version, base_cursor, row_json FROM sync_change_queue "
                      "WHERE record_key = 'sessions|{\"id\":\"" +
                          id + "\"}'");
        return found.empty() ? Json(nullptr) : found[0];
    }

    tarn::testing::SyncTestDb file_;
    // Declared after `file_` because its initializer uses it; destruction runs in reverse, so the
    // connection goes before the file does.
    platform::sqlite::Connection db_ = file_.connect();
};

TEST_F(SessionRule, NewerIncomingSessionArchivesTheLocalOne) {
    EXPECT_EQ(
        apply(delta({session("remote", R"(,"status":"active","last_used_at":"2024-04-01")")})),
        R"({"applied":1,"skipped":0})");
    EXPECT_EQ(statuses().dump(), R"([{"archived":1,"id":"local","status":"archived"},)"
                                 R"({"archived":0,"id":"remote","status":"active"}])");
    // Archiving the local session is a change made here, so it is queued with version 1 on top of
    // cursor 8. The remote row was stored as received and is not queued.
    const auto entry = queued("local");
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(entry["op"], "upsert");
    EXPECT_EQ(entry["row_version"], 1);
    EXPECT_EQ(entry["base_cursor"], 8);
    const auto row = Json::parse(entry["row_json"].get<std::string>());
    EXPECT_EQ(row["status"], "archived");
    EXPECT_EQ(row["archived_at"], row["updated_at"]);
    EXPECT_TRUE(queued("remote").is_null());
}

TEST_F(SessionRule, LocalArchiveTimeIsKept) {
    // The row stays active but already has an archive time, which archiving must not overwrite.
    exec(db_, "UPDATE sessions SET archived_at = 'earlier'");
    apply(delta({session("remote", R"(,"last_used_at":"2024-04-01")")}));
    EXPECT_EQ(scalar(db_, "SELECT archived_at FROM sessions WHERE id = 'local'"), "earlier");
}

TEST_F(SessionRule, OlderIncomingSessionIsStoredArchived) {
    // Both incoming sessions were last used before 2024-03-01, so both lose to the local one.
    // "brought" carries its own archive time, and that one is kept.
    EXPECT_EQ(
        apply(delta({session("remote", R"(,"status":"active","last_used_at":"2024-02-01")"),
                     session("brought", R"(,"last_used_at":"2023-01-01","archived_at":"kept")")})),
        R"({"applied":2,"skipped":0})");
    EXPECT_EQ(statuses().dump(), R"([{"archived":1,"id":"brought","status":"archived"},)"
                                 R"({"archived":0,"id":"local","status":"active"},)"
                                 R"({"archived":1,"id":"remote","status":"archived"}])");
    EXPECT_EQ(scalar(db_, "SELECT archived_at FROM sessions WHERE id = 'brought'"), "kept");
    // Queued as a newer version of the incoming record.
    EXPECT_EQ(queued("remote")["row_version"], 5);
    // The row state must agree with the queue: version 4 came in, and archiving on arrival makes
    // it 5.
    EXPECT_EQ(scalar(db_, "SELECT row_version FROM sync_row_state WHERE record_key = "
                          "'sessions|{\"id\":\"remote\"}'"),
              5);
}

TEST_F(SessionRule, InactiveOrUnscopedSessionsSkipTheRule) {
    // The year 2030 would beat the local session if an archived record took part. The other record
    // has kind "chat" and a scope key of spaces only.
    EXPECT_EQ(
        apply(delta({session("archived", R"(,"status":"archived","last_used_at":"2030")"),
                     upsert("sessions", R"({"id":"chat"})",
                            R"({"id":"chat","kind":"chat","bot_id":"b1","scope_key":"  "})")})),
        R"({"applied":2,"skipped":0})");
    EXPECT_EQ(scalar(db_, "SELECT status FROM sessions WHERE id = 'local'"), "active");
    EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM sync_change_queue"), 0);
}

TEST_F(SessionRule, TwoIncomingActiveSessionsInOneSnapshot) {
    // The snapshot does not list the local session, so it is gone afterwards. The bot is listed
    // because the incoming sessions refer to it.
    EXPECT_EQ(apply(snapshot({upsert("bots", R"({"id":"b1"})", R"({"id":"b1"})"),
                              session("first", R"(,"last_used_at":"2024-05-01")"),
                              session("second", R"(,"last_used_at":"2024-04-01")")})),
              R"({"applied":3,"skipped":0})");
    EXPECT_EQ(statuses().dump(), R"([{"archived":0,"id":"first","status":"active"},)"
                                 R"({"archived":1,"id":"second","status":"archived"}])");
    EXPECT_FALSE(queued("second").is_null());
}

TEST(SessionOrder, ComparesTimesThenId) {
    // A missing first time sorts below a present one, whatever the other parts hold. With equal
    // times the id decides.
    EXPECT_LT(session_order_key(std::nullopt, "9", "9", "z"), session_order_key("0", "", "", "a"));
    EXPECT_LT(session_order_key("1", "1", "1", "a"), session_order_key("1", "1", "1", "b"));
    EXPECT_LT(session_order_key("1", "1", "1", "a"), session_order_key("1", "1", "1\xff", "a"));
    // Text comes back untrimmed, but blank text counts as absent, and so do a number, null and a
    // missing key. The bytes C2 A0 are a no-break space in UTF-8, so Unicode white space is blank
    // too.
    SyncRow row = {{"a", "  x "}, {"b", "   "}, {"c", 5}, {"d", nullptr}, {"e", "\xc2\xa0"}};
    EXPECT_EQ(sync_row_text(row, "a"), "  x ");
    for (const char* absent : {"b", "c", "d", "e", "f"}) {
        EXPECT_FALSE(sync_row_text(row, absent)) << absent;
    }
}

} // namespace
} // namespace tarn::sync::apply

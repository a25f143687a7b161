/*
 * Checks snapshots from both ends: collecting a whole database into upsert records, and applying
 * such records to another database that already has rows of its own. Both tests start from the
 * same sample rows. The first pins down the order, keys and sanitized content of the records; the
 * second collects from the target again after the apply and compares with the source. Collecting
 * must not write, which is why it can be repeated between checks without disturbing them.
 */
#include "sync/snapshot.hpp"

#include <gtest/gtest.h>

#include "support/sync_test_db.hpp"
#include "sync/operations.hpp"

namespace tarn::sync {
namespace {

using tarn::testing::dump_tables;
using tarn::testing::exec;
using tarn::testing::rows;
// Some rows are inserted against their key order, such as tg:2 before tg:1 and the folder mount
// before the bot mounts, so insertion order cannot pass for sorted order. The sample also fills
// columns and JSON fields that must not leave the machine, such as the bot's workspace_path and
// the originalValue of m1.
constexpr const char* kSampleData = R"sql(
    INSERT INTO conversations (id, title, workspace_path) VALUES ('c1', 'First', '/w'),
        ('c2', 'It''s "quoted"', NULL);
    INSERT INTO messages (id, conversation_id, role, content, sequence, metadata) VALUES
        ('m1', 'c1', 'user', 'hello', 1, '{"dataProtection":{"displayParts":[{"originalValue":"x"}]}}'),
        ('m2', 'c1', 'assistant', 'größer 🚀', 2, NULL);
    INSERT INTO bots (id, name, workspace_path, container_cpu_limit) VALUES ('b1', 'Ada', '/local', 1.5);
    INSERT INTO sessions (id, kind, bot_id, scope_key) VALUES ('s1', 'bot', 'b1', 'x');
    INSERT INTO sender_groups (id, name) VALUES ('g1', 'Friends');
    INSERT INTO sender_group_members (group_id, sender_identity) VALUES ('g1', 'tg:2'), ('g1', 'tg:1');
    INSERT INTO memory_packs (id, title) VALUES ('p1', 'Pack');
    INSERT INTO memory_mounts (owner_type, owner_id, pack_id) VALUES ('folder', 'f', 'p1'),
        ('bot', 'z', 'p1'), ('bot', 'a', 'p1');
    INSERT INTO managed_services (id, kind, name, config_json, version)
        VALUES ('svc', 'k', 'n', '{"host":"h","port":1}', '2');
)sql";

std::vector<SyncRecordChangePayload> collect(platform::sqlite::Connection& db) {
    // A failed collection is reported here and then yields an empty list, so the calling test goes
    // on and its own comparisons fail too.
    auto records = collect_snapshot_changes(db);
    EXPECT_TRUE(records) << records.error();
    return records.value_or(std::vector<SyncRecordChangePayload>{});
}

// The records without their snapshot time, which differs between calls.
Json comparable(std::vector<SyncRecordChangePayload> records) {
    for (auto& record : records) {
        record.changed_at.clear();
    }
    return json::write(records);
}

TEST(Snapshot, EveryRowAsAnUpsertInTableAndKeyOrder) {
    tarn::testing::SyncTestDb file;
    auto db = file.connect();
    // A newly prepared database has no rows to send, so the later records all come from the sample
    // data.
    EXPECT_TRUE(collect(db).empty());
    exec(db, kSampleData);
    const auto before = dump_tables(db);
    const auto records = collect(db);
    EXPECT_EQ(dump_tables(db), before);

    std::vector<std::string> keys;
    for (const auto& record : records) {
        keys.push_back(record.record_key);
        EXPECT_EQ(record.op, SyncChangeOperation::Upsert);
        // The sample rows were inserted once and never updated, so they are still at their first
        // version.
        EXPECT_EQ(record.row_version, 1);
        // One time is shared by the whole snapshot.
        EXPECT_EQ(record.changed_at, records.front().changed_at);
    }
    // Tables come in byte order of their names: sender_group_members precedes sender_groups
    // because '_' sorts before 's'. Within memory_mounts the key columns decide in turn, so both
    // bot owners, a then z, come before the folder.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        R"(bots|{"id":"b1"})",
                        R"(conversations|{"id":"c1"})",
                        R"(conversations|{"id":"c2"})",
                        R"(managed_services|{"id":"svc"})",
                        R"(memory_mounts|{"owner_type":"bot","owner_id":"a","pack_id":"p1"})",
                        R"(memory_mounts|{"owner_type":"bot","owner_id":"z","pack_id":"p1"})",
                        R"(memory_mounts|{"owner_type":"folder","owner_id":"f","pack_id":"p1"})",
                        R"(memory_packs|{"id":"p1"})",
                        R"(messages|{"id":"m1"})",
                        R"(messages|{"id":"m2"})",
                        R"(sender_group_members|{"group_id":"g1","sender_identity":"tg:1"})",
                        R"(sender_group_members|{"group_id":"g1","sender_identity":"tg:2"})",
                        R"(sender_groups|{"id":"g1"})",
                        R"(sessions|{"id":"s1"})",
                    }));
    // Record keys equal those of the capture triggers.
    for (const auto& key : keys) {
        // The key goes into the SQL text directly, which works because these keys contain double
        // quotes but no single quote.
        EXPECT_EQ(tarn::testing::scalar(
                      db, "SELECT COUNT(*) FROM sync_row_state WHERE record_key = '" + key + "'"),
                  1)
            << key;
    }
    // The positions follow the list above: 0 is the bot, 3 the service, 4 the first mount and 8
    // message m1.
    EXPECT_FALSE(records[0].row->contains("workspace_path"));
    EXPECT_EQ(records[0].row->at("container_cpu_limit"), 1.5);
    EXPECT_EQ(records[3].row->at("config_json"), R"({"port":1})");
    EXPECT_FALSE(records[3].row->contains("version"));
    EXPECT_EQ(records[4].pk.size(), 3u);
    // The original value was the only key of its display part, so an empty object remains in the
    // list and the number of parts is kept.
    EXPECT_EQ(records[8].row->at("metadata"),
              R"({"dataProtection":{"displayParts":[{}],"originalsPersisted":false}})");
}

TEST(Snapshot, RoundTripGivesIdenticalRows) {
    tarn::testing::SyncTestDb source_file;
    tarn::testing::SyncTestDb target_file;
    auto source = source_file.connect();
    auto target = target_file.connect();
    exec(source, kSampleData);
    // Metadata without dataProtection passes through unchanged. With the sample's original value
    // still in m1, the full comparison of the messages table below would fail.
    exec(source, "UPDATE messages SET metadata = '{\"k\":1}' WHERE id = 'm1'");
    // The target starts with rows that collide with the source by key (c1, b1, svc) and rows only
    // it has (only-here, local-svc), to show which are overwritten, removed or kept.
    exec(target, R"sql(
        INSERT INTO conversations (id, title) VALUES ('c1', 'stale'), ('only-here', 'gone soon');
        INSERT INTO bots (id, name, workspace_path) VALUES ('b1', 'old', '/target');
        INSERT INTO managed_services (id, kind, name, version) VALUES ('svc', 'k', 'old', '1'),
            ('local-svc', 'k', 'l', '1');
    )sql");

    const auto records = collect(source);
    // The last argument is the cursor that the end of this test finds in sync_meta. The manifest
    // has no base cursor.
    auto applied = apply_manifest(target, {SyncManifestKind::Snapshot, std::nullopt, records}, 77);
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(applied->applied, records.size());

    auto target_records = collect(target);
    // The service known only to the target survives the apply and is collected too, so it has to
    // go before the lists can be equal.
    std::erase_if(target_records, [](const SyncRecordChangePayload& record) {
        return record.record_key == R"(managed_services|{"id":"local-svc"})";
    });
    // This comparison includes the row versions, so the target must take them over from the
    // records and not count its own.
    EXPECT_EQ(comparable(target_records), comparable(records));
    // Tables with local columns, bots and managed_services, are missing here because their full
    // rows differ by design: the source bot has '/local' while the target's path ends up NULL.
    for (const char* table : {"conversations", "messages", "sessions", "sender_groups",
                              "sender_group_members", "memory_packs", "memory_mounts"}) {
        const std::string sql = std::string("SELECT * FROM ") + table;
        EXPECT_EQ(rows(target, sql + " ORDER BY 1, 2"), rows(source, sql + " ORDER BY 1, 2"))
            << table;
    }
    // A snapshot replaces local rows whole, so local columns start empty; services stay.
    EXPECT_EQ(rows(target, "SELECT workspace_path FROM bots").dump(),
              R"([{"workspace_path":null}])");
    // The service svc keeps the target's version 1 although the source has 2, because version is
    // not part of the record.
    EXPECT_EQ(rows(target, "SELECT id, version FROM managed_services ORDER BY id").dump(),
              R"([{"id":"local-svc","version":"1"},{"id":"svc","version":"1"}])");
    // Nothing of the apply was captured; the row state carries the snapshot versions.
    EXPECT_EQ(tarn::testing::scalar(target, "SELECT COUNT(*) FROM sync_change_queue"), 0);
    // The target now holds 15 synchronised rows, the 14 of the sample and local-svc, but only 14
    // row states: the kept service has none.
    EXPECT_EQ(tarn::testing::scalar(target, "SELECT COUNT(*) FROM sync_row_state"),
              static_cast<std::int64_t>(records.size()));
    EXPECT_EQ(tarn::testing::scalar(target, "SELECT value FROM sync_meta WHERE key = "
                                            "'last_pulled_cursor'"),
              "77");
}

} // namespace
} // namespace tarn::sync

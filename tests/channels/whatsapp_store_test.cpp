// The WhatsApp session store on a real database file and the private Secret Service: every
// change rewrites the channel's sealed row, a new store loads it back, tables of an old layout are
// reset, a corrupt row is refused and kept, and writes wait while a write pause holds the
// database.
#include "channels/whatsapp_backend/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <span>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "channels/database.hpp"
#include "channels/whatsapp_backend/snapshot.hpp"
#include "support/secret_service.hpp"
#include "support/sync_test_db.hpp"
#include "support/temp_dir.hpp"
#include "whatsapp_stored_session.hpp"

namespace tarn::channels::whatsapp_backend {
namespace {

namespace asio = boost::asio;
namespace wa = platform::whatsapp;
using namespace std::chrono_literals;
using Backend = std::shared_ptr<AppDbBackedMemoryBackend>;

Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

class WhatsAppStoreTest : public testing::SecretServiceTest {
protected:
    WhatsAppStoreTest() { sync_->set_database_ready(true); }

    template <class T> T run(asio::awaitable<T> task) { return runtime_.block_on(std::move(task)); }

    Backend open(const std::string& channel = "wa-main") {
        auto store = run(AppDbBackedMemoryBackend::open(runtime_, database_, sync_, channel));
        EXPECT_TRUE(store) << (store ? "" : wa::describe(store.error()));
        return store ? *store : nullptr;
    }

    platform::sqlite::Connection connect() const {
        auto connection = open_channel_database(database_);
        EXPECT_TRUE(connection) << connection.error();
        return std::move(*connection);
    }

    // The opened row of a channel; none without one.
    std::optional<PersistedBackendSnapshot> stored(const std::string& channel = "wa-main") {
        auto connection = connect();
        auto loaded = read_stored_session(runtime_, connection, channel);
        EXPECT_TRUE(loaded) << (loaded ? "" : wa::describe(loaded.error()));
        return loaded ? *loaded : std::nullopt;
    }

    // The raw bytes of the channel's row.
    Bytes raw_row(const std::string& channel = "wa-main") const {
        auto connection = connect();
        auto blob = load_snapshot_blob(connection, channel);
        EXPECT_TRUE(blob && *blob);
        return blob && *blob ? **blob : Bytes{};
    }

    // The raw bytes of the first labelled copy.
    Bytes debug_copy() const {
        auto connection = connect();
        auto statement =
            connection.prepare("SELECT snapshot_blob FROM whatsapp_session_debug_snapshots");
        EXPECT_TRUE(statement && *statement->step());
        const auto blob = statement->column_blob(0);
        return Bytes(blob.begin(), blob.end());
    }

    void write_raw_row(const Bytes& blob, const std::string& channel = "wa-main") const {
        auto connection = connect();
        auto written = upsert_snapshot(connection, channel, blob);
        ASSERT_TRUE(written) << wa::describe(written.error());
    }

    std::size_t row_count(std::string_view table) const {
        auto connection = connect();
        return testing::rows(connection, "SELECT count(*) AS n FROM " + std::string(table))[0]["n"];
    }

    std::string updated_at() const {
        auto connection = connect();
        return testing::rows(connection,
                             "SELECT updated_at FROM whatsapp_session_snapshots")[0]["updated_at"];
    }

    testing::TempDir home_;
    std::filesystem::path database_ = home_.path() / "config" / "nested" / "vesk-tarn.db";
    platform::runtime::Runtime runtime_{2, 4};
    std::shared_ptr<database::write_gate::SyncRuntimeState> sync_ =
        std::make_shared<database::write_gate::SyncRuntimeState>();
};

TEST_F(WhatsAppStoreTest, ANewChannelStartsEmptyAndItsFirstChangeWritesTheRow) {
    auto store = open();
    EXPECT_TRUE(std::filesystem::exists(database_));
    EXPECT_FALSE(stored());
    EXPECT_FALSE(run(store->exists()));
    EXPECT_EQ(run(store->load()), std::nullopt);

    const std::string address = "15551234567.0";
    const Bytes record = text_bytes("session");
    ASSERT_TRUE(run(store->put_session(address, record)));
    auto row = stored();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state.sessions.at(address), record);
    EXPECT_EQ(row->next_device_id, 1);
}

bool contains(const Bytes& haystack, std::span<const std::uint8_t> needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

TEST_F(WhatsAppStoreTest, TheRowHoldsNoSecretOfTheSessionInTheClear) {
    auto store = open();
    ASSERT_TRUE(run(store->create()));
    const Bytes session = text_bytes("signal session record of ada");
    const Bytes prekey = text_bytes("one-time pre-key record 17");
    ASSERT_TRUE(run(store->put_session("ada.0", session)));
    ASSERT_TRUE(run(store->store_prekey(17, prekey, false)));
    ASSERT_TRUE(run(store->snapshot_db("copy", std::nullopt)));
    const auto device = *run(store->load());

    const Bytes row = raw_row();
    const Bytes copy = debug_copy();
    const Bytes clear = encode_snapshot(*stored());
    EXPECT_FALSE(decode_snapshot(row));
    for (const auto& [name, secret] :
         std::vector<std::pair<std::string, std::span<const std::uint8_t>>>{
             {"identity key", device.identity_key.private_key},
             {"noise key", device.noise_key.private_key},
             {"signed pre-key", device.signed_prekey.private_key},
             {"adv secret", device.adv_secret},
             {"session", session},
             {"pre-key", prekey}}) {
        EXPECT_TRUE(contains(clear, secret)) << name;
        EXPECT_FALSE(contains(row, secret)) << name;
        EXPECT_FALSE(contains(copy, secret)) << name;
    }
    auto key = run(read_session_key(runtime_, "wa-main"));
    ASSERT_TRUE(key && *key);
    EXPECT_FALSE(contains(
        row, std::span(reinterpret_cast<const std::uint8_t*>((*key)->data()), (*key)->size())));
}

TEST_F(WhatsAppStoreTest, ARowWithoutItsKeyOrWithChangedBytesIsRefusedAndStaysStored) {
    {
        auto store = open();
        ASSERT_TRUE(run(store->create()));
        auto other = open("wa-other");
        ASSERT_TRUE(run(other->create()));
    }
    const Bytes good = raw_row();
    const struct {
        const char* name;
        std::function<void()> spoil;
        const char* error;
    } cases[] = {
        {"a flipped byte",
         [&] {
             Bytes changed = good;
             changed[changed.size() / 2] ^= 0x20;
             write_raw_row(changed);
         },
         "serialization error: the stored session does not open with its key"},
        {"another channel's row", [&] { write_raw_row(raw_row("wa-other")); },
         "serialization error: the stored session does not open with its key"},
        {"a cut row", [&] { write_raw_row(Bytes(good.begin(), good.begin() + 30)); },
         "serialization error: the stored session does not open with its key"},
        {"a deleted key",
         [&] {
             write_raw_row(good);
             ASSERT_TRUE(run(delete_session_key(runtime_, "wa-main")));
         },
         "serialization error: the session key is missing from the keychain"},
    };
    for (const auto& c : cases) {
        c.spoil();
        const Bytes spoiled = raw_row();
        auto store = run(AppDbBackedMemoryBackend::open(runtime_, database_, sync_, "wa-main"));
        ASSERT_FALSE(store) << c.name;
        EXPECT_EQ(wa::describe(store.error()), c.error) << c.name;
        auto paired = run(has_paired_session(runtime_, database_, sync_, "wa-main"));
        ASSERT_FALSE(paired) << c.name;
        EXPECT_EQ(paired.error().kind, wa::StoreError::Kind::Serialization) << c.name;
        EXPECT_EQ(raw_row(), spoiled) << c.name;
    }
    // Deleting the session lets the channel pair again.
    ASSERT_TRUE(run(delete_channel_session(runtime_, database_, sync_, "wa-main")));
    auto fresh = open();
    EXPECT_FALSE(run(fresh->exists()));
    EXPECT_TRUE(open("wa-other") != nullptr);
}

TEST_F(WhatsAppStoreTest, DeletingTheSessionDeletesItsRowsAndItsKey) {
    {
        auto store = open();
        ASSERT_TRUE(run(store->create()));
        ASSERT_TRUE(run(store->snapshot_db("copy", std::nullopt)));
        auto other = open("wa-other");
        ASSERT_TRUE(run(other->create()));
    }
    ASSERT_TRUE(run(delete_channel_session(runtime_, database_, sync_, "wa-main")));
    EXPECT_FALSE(stored());
    EXPECT_EQ(row_count(kDebugSnapshotsTable), 0U);
    auto key = run(read_session_key(runtime_, "wa-main"));
    ASSERT_TRUE(key);
    EXPECT_FALSE(*key);
    EXPECT_TRUE(stored("wa-other"));
    // Deleting what is gone already succeeds.
    EXPECT_TRUE(run(delete_channel_session(runtime_, database_, sync_, "wa-main")));
}

TEST_F(WhatsAppStoreTest, ClearingForgetsTheWholeSessionAndKeepsTheRowEmpty) {
    {
        auto store = open();
        ASSERT_TRUE(run(store->create()));
        ASSERT_TRUE(run(store->put_session("ada.0", text_bytes("session"))));
        ASSERT_TRUE(run(store->set_sync_key(text_bytes("key-id"), {text_bytes("data"), {}, 7})));
        ASSERT_TRUE(run(store->snapshot_db("copy", std::nullopt)));
        auto other = open("wa-other");
        ASSERT_TRUE(run(other->create()));
        ASSERT_TRUE(run(other->snapshot_db("copy", std::nullopt)));

        ASSERT_TRUE(run(store->clear()));
        EXPECT_FALSE(run(store->exists()));
        EXPECT_FALSE(run(store->get_session("ada.0")));
        EXPECT_FALSE(run(store->get_latest_sync_key_id()));
        auto row = stored();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->state, PersistedBackendState{});
        EXPECT_EQ(row_count(kDebugSnapshotsTable), 1U);
        EXPECT_TRUE(stored("wa-other")->state.device);
        // The counter goes on: no device id is handed out twice.
        EXPECT_EQ(run(store->create()), 2);
    }
    EXPECT_TRUE(stored()->state.device);
}

TEST_F(WhatsAppStoreTest, ClearingFromTheFileEmptiesTheRowAndLeavesOneThatDoesNotOpenAsItWas) {
    {
        auto store = open();
        ASSERT_TRUE(run(store->create()));
    }
    ASSERT_TRUE(run(clear_channel_session(runtime_, database_, sync_, "wa-main")));
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->state, PersistedBackendState{});

    // A channel that never stored a session gets no row and no key.
    ASSERT_TRUE(run(clear_channel_session(runtime_, database_, sync_, "wa-new")));
    EXPECT_FALSE(stored("wa-new"));
    EXPECT_FALSE(*run(read_session_key(runtime_, "wa-new")));

    // A row that does not open is answered as such and stays as it was.
    const Bytes spoiled = text_bytes("not a sealed session");
    write_raw_row(spoiled);
    auto refused = run(clear_channel_session(runtime_, database_, sync_, "wa-main"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(wa::describe(refused.error()),
              "serialization error: the stored session does not open with its key");
    EXPECT_EQ(raw_row(), spoiled);
}

TEST_F(WhatsAppStoreTest, DeletedAppStateKeysAndVersionsAreGoneAfterAReopen) {
    const Bytes first = text_bytes("first"), second = text_bytes("second");
    wa::HashState version;
    version.version = 4;
    version.hash.fill(9);
    {
        auto store = open();
        ASSERT_TRUE(run(store->set_sync_key(first, {text_bytes("a"), {}, 1})));
        ASSERT_TRUE(run(store->set_sync_key(second, {text_bytes("b"), {}, 2})));
        ASSERT_TRUE(run(store->set_version("regular", version)));
        ASSERT_TRUE(run(store->set_version("critical", version)));
        ASSERT_TRUE(run(store->delete_sync_key(second)));
        ASSERT_TRUE(run(store->delete_version("regular")));
        // Deleting what is not there still writes.
        ASSERT_TRUE(run(store->delete_sync_key(text_bytes("never"))));
        ASSERT_TRUE(run(store->delete_version("never")));
    }
    auto restored = open();
    EXPECT_FALSE(run(restored->get_sync_key(second)));
    EXPECT_TRUE(run(restored->get_sync_key(first)));
    EXPECT_EQ(run(restored->get_latest_sync_key_id()), second);
    EXPECT_EQ(run(restored->get_version("regular")), wa::HashState{});
    EXPECT_EQ(run(restored->get_version("critical")), version);
    const auto row = stored();
    EXPECT_EQ(row->state.sync_keys.size(), 1U);
    EXPECT_EQ(row->state.app_state_versions.count("regular"), 0U);
}

TEST_F(WhatsAppStoreTest, AKeyTheKeychainRefusesFailsTheWriteAndWritesNothing) {
    // The keychain refuses an entry without an account name.
    auto store = open("");
    const Bytes record = text_bytes("never in the clear");
    auto written = run(store->put_session("ada.0", record));
    ASSERT_FALSE(written);
    EXPECT_EQ(wa::describe(written.error()),
              "I/O error: failed to store the session key in the keychain: the keychain account "
              "name is empty");
    EXPECT_FALSE(run(store->snapshot_db("copy", std::nullopt)));
    EXPECT_EQ(row_count(kSnapshotsTable), 0U);
    EXPECT_EQ(row_count(kDebugSnapshotsTable), 0U);
    EXPECT_EQ(run(store->get_session("ada.0")), record);
}

TEST_F(WhatsAppStoreTest, ASecondStoreLoadsWhatTheFirstWrote) {
    {
        auto store = open();
        auto first = run(store->create());
        ASSERT_TRUE(first);
        EXPECT_EQ(*first, 1);
        auto second = run(store->create());
        ASSERT_TRUE(second);
        EXPECT_EQ(*second, 2);
        const std::vector<std::pair<std::uint32_t, Bytes>> prekeys{
            {5, text_bytes("five")}, {4000000000U, text_bytes("big")}, {9, text_bytes("nine")}};
        ASSERT_TRUE(run(store->store_prekeys_batch(prekeys, true)));
        const wa::LidMapping mapping{"ada", "15551234567", 1, 2, "pairing"};
        ASSERT_TRUE(run(store->put_lid_mapping(mapping)));
    }
    auto restored = open();
    const auto device = run(restored->load());
    ASSERT_TRUE(device);
    EXPECT_EQ(run(restored->get_max_prekey_id()), 4000000000U);
    EXPECT_EQ(run(restored->load_prekey(9)), text_bytes("nine"));
    EXPECT_EQ(run(restored->get_pn_mapping("15551234567"))->lid, "ada");
    auto third = run(restored->create());
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, 3);
    EXPECT_EQ(run(restored->load()), device);
    EXPECT_EQ(stored()->next_device_id, 4);
}

TEST_F(WhatsAppStoreTest, ChangesThatChangeNothingStillRewriteTheRow) {
    auto store = open();
    ASSERT_TRUE(run(store->put_sender_key("g::ada", text_bytes("key"))));
    const std::string first = updated_at();
    std::this_thread::sleep_for(5ms);
    struct Case {
        const char* name;
        std::function<asio::awaitable<wa::StoreResult<>>()> change;
    };
    const std::string absent = "absent";
    const std::vector<Bytes> no_macs;
    const std::vector<Case> cases{
        {"delete_session", [&] { return store->delete_session(absent); }},
        {"remove_prekey", [&] { return store->remove_prekey(77); }},
        {"delete_identity", [&] { return store->delete_identity(absent); }},
        {"clear_skdm_recipients", [&] { return store->clear_skdm_recipients(absent); }},
        {"delete_mutation_macs", [&] { return store->delete_mutation_macs(absent, no_macs); }},
    };
    std::string last = first;
    for (const auto& c : cases) {
        std::this_thread::sleep_for(3ms);
        ASSERT_TRUE(run(c.change())) << c.name;
        const std::string now = updated_at();
        EXPECT_GT(now, last) << c.name;
        last = now;
    }
    auto taken = run(store->take_sent_message("chat", "none"));
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, std::nullopt);
    auto expired = run(store->delete_expired_tc_tokens(0));
    ASSERT_TRUE(expired);
    EXPECT_EQ(*expired, 0U);
}

TEST_F(WhatsAppStoreTest, SyncAndProtocolOperationsKeepTheirRules) {
    auto store = open();
    const Bytes a = text_bytes("A");
    const Bytes b = text_bytes("B");
    const wa::AppStateSyncKey key{text_bytes("data"), text_bytes("print"), 5};
    ASSERT_TRUE(run(store->set_sync_key(a, key)));
    ASSERT_TRUE(run(store->set_sync_key(b, key)));
    ASSERT_TRUE(run(store->set_sync_key(a, key)));
    EXPECT_EQ(run(store->get_latest_sync_key_id()), a);

    const auto fresh = run(store->get_version("critical"));
    EXPECT_EQ(fresh, wa::HashState{});

    const std::vector<std::pair<Bytes, Bytes>> macs{{a, text_bytes("1")}, {a, text_bytes("2")}};
    ASSERT_TRUE(run(store->put_mutation_macs("x", 3, macs)));
    const std::vector<std::pair<Bytes, Bytes>> other{{a, text_bytes("y")}};
    ASSERT_TRUE(run(store->put_mutation_macs("y", 1, other)));
    const std::vector<Bytes> drop{a};
    ASSERT_TRUE(run(store->delete_mutation_macs("x", drop)));
    EXPECT_EQ(run(store->get_mutation_mac("x", a)), std::nullopt);
    EXPECT_EQ(run(store->get_mutation_mac("y", a)), text_bytes("y"));

    const wa::Jid d1{"ada", "lid", 0, 1, 0};
    const wa::Jid d2{"ada", "lid", 0, 2, 0};
    const std::vector<wa::Jid> devices{d1, d2, d1};
    ASSERT_TRUE(run(store->add_skdm_recipients("g", devices)));
    EXPECT_EQ(run(store->get_skdm_recipients("g")), (std::vector<wa::Jid>{d1, d2}));

    const wa::LidMapping first{"L1", "P", 1, 1, "a"};
    const wa::LidMapping second{"L2", "P", 2, 2, "b"};
    ASSERT_TRUE(run(store->put_lid_mapping(first)));
    ASSERT_TRUE(run(store->put_lid_mapping(second)));
    EXPECT_EQ(run(store->get_pn_mapping("P")), second);
    EXPECT_EQ(run(store->get_lid_mapping("L1")), first);
    const wa::LidMapping moved{"L2", "Q", 3, 3, "c"};
    ASSERT_TRUE(run(store->put_lid_mapping(moved)));
    EXPECT_EQ(run(store->get_pn_mapping("P")), std::nullopt);

    const Bytes base = text_bytes("base-key");
    ASSERT_TRUE(run(store->save_base_key("addr", "m1", base)));
    const Bytes prefix = text_bytes("base");
    EXPECT_FALSE(run(store->has_same_base_key("addr", "m1", prefix)));
    EXPECT_TRUE(run(store->has_same_base_key("addr", "m1", base)));

    ASSERT_TRUE(run(store->mark_forget_sender_key("g", "p")));
    ASSERT_TRUE(run(store->mark_forget_sender_key("g", "p")));
    EXPECT_EQ(run(store->consume_forget_marks("g")), (std::vector<std::string>{"p"}));
    EXPECT_EQ(run(store->consume_forget_marks("g")), std::vector<std::string>{});

    const Bytes payload = text_bytes("payload");
    ASSERT_TRUE(run(store->store_sent_message("chat", "m1", payload)));
    const auto sent_at = stored()->state.sent_messages.at({"chat", "m1"}).sent_at;
    EXPECT_EQ(run(store->delete_expired_sent_messages(sent_at)), 0U);
    EXPECT_EQ(run(store->take_sent_message("chat", "m1")), payload);
    EXPECT_EQ(run(store->take_sent_message("chat", "m1")), std::nullopt);

    const wa::TcTokenEntry old_token{text_bytes("t"), 9, std::nullopt};
    const wa::TcTokenEntry new_token{text_bytes("u"), 10, 1};
    ASSERT_TRUE(run(store->put_tc_token("old", old_token)));
    ASSERT_TRUE(run(store->put_tc_token("new", new_token)));
    EXPECT_EQ(run(store->delete_expired_tc_tokens(10)), 1U);
    EXPECT_EQ(run(store->get_all_tc_token_jids()), (std::vector<std::string>{"new"}));

    // Everything above is in the row, as the store holds it.
    auto reopened = open();
    EXPECT_EQ(run(reopened->get_pn_mapping("Q")), moved);
    EXPECT_EQ(run(reopened->get_mutation_mac("y", a)), text_bytes("y"));
    EXPECT_EQ(run(reopened->get_tc_token("new")), new_token);
}

TEST_F(WhatsAppStoreTest, ADebugSnapshotRewritesTheRowAndKeepsALabelledCopy) {
    auto store = open();
    ASSERT_TRUE(run(store->snapshot_db("", std::nullopt)));
    const std::optional<Bytes> extra = text_bytes("why");
    ASSERT_TRUE(run(store->snapshot_db("before-pairing", extra)));
    auto connection = connect();
    const Json debug = testing::rows(
        connection,
        "SELECT channel_id, name, extra_content IS NULL AS no_extra, "
        "hex(extra_content) AS extra FROM whatsapp_session_debug_snapshots ORDER BY id");
    ASSERT_EQ(debug.size(), 2U);
    EXPECT_EQ(debug[0]["name"], "snapshot");
    EXPECT_EQ(debug[0]["no_extra"], 1);
    EXPECT_EQ(debug[1]["name"], "before-pairing");
    EXPECT_EQ(debug[1]["extra"], "776879");
    EXPECT_TRUE(stored());
}

TEST_F(WhatsAppStoreTest, TablesOfAnOldLayoutAreResetAndCurrentOnesKept) {
    {
        auto connection = connect();
        testing::exec(connection,
                      "CREATE TABLE whatsapp_session_snapshots (channel_id TEXT, data BLOB);"
                      "INSERT INTO whatsapp_session_snapshots VALUES ('wa-main', x'00');"
                      "CREATE TABLE whatsapp_session_debug_snapshots (id INTEGER, snapshot_blob "
                      "BLOB, note TEXT);"
                      "INSERT INTO whatsapp_session_debug_snapshots VALUES (1, x'00', 'kept');");
    }
    auto store = open();
    EXPECT_FALSE(stored());
    auto connection = connect();
    const Json columns = testing::rows(
        connection, "SELECT name FROM pragma_table_info('whatsapp_session_snapshots')");
    EXPECT_EQ(columns, Json::parse(R"([{"name":"channel_id"},{"name":"snapshot_blob"},)"
                                   R"({"name":"updated_at"}])"));
    EXPECT_EQ(testing::rows(connection, "SELECT note FROM whatsapp_session_debug_snapshots"),
              Json::parse(R"([{"note":"kept"}])"));
}

TEST_F(WhatsAppStoreTest, ACorruptRowIsRefusedAndStaysStored) {
    open();
    const struct {
        const char* name;
        std::string blob_sql;
    } cases[] = {{"truncated", "substr(x'" + std::string(266, '0') + "', 1, 100)"},
                 {"an option tag of 7", "x'" + std::string(96, '0') + "07'"},
                 {"text instead of a blob", "'not a snapshot'"}};
    for (const auto& c : cases) {
        {
            auto connection = connect();
            testing::exec(connection, "INSERT OR REPLACE INTO whatsapp_session_snapshots "
                                      "(channel_id, snapshot_blob) VALUES ('wa-main', " +
                                          c.blob_sql + ")");
        }
        auto before = connect();
        const Json row = testing::rows(before, "SELECT hex(snapshot_blob) AS b FROM "
                                               "whatsapp_session_snapshots");
        auto store = run(AppDbBackedMemoryBackend::open(runtime_, database_, sync_, "wa-main"));
        ASSERT_FALSE(store) << c.name;
        EXPECT_EQ(store.error().kind, wa::StoreError::Kind::Serialization) << c.name;
        auto paired = run(has_paired_session(runtime_, database_, sync_, "wa-main"));
        ASSERT_FALSE(paired) << c.name;
        EXPECT_EQ(testing::rows(before, "SELECT hex(snapshot_blob) AS b FROM "
                                        "whatsapp_session_snapshots"),
                  row)
            << c.name;
    }
}

TEST_F(WhatsAppStoreTest, APairedSessionNeedsADeviceWithAnAddressOrIdentity) {
    auto store = open();
    EXPECT_EQ(run(has_paired_session(runtime_, database_, sync_, "wa-main")), false);
    ASSERT_TRUE(run(store->create()));
    EXPECT_EQ(run(has_paired_session(runtime_, database_, sync_, "wa-main")), false);
    auto device = *run(store->load());
    device.lid = wa::Jid{"98765432101234", "lid", 0, 0, 0};
    ASSERT_TRUE(run(store->save(device)));
    EXPECT_EQ(run(has_paired_session(runtime_, database_, sync_, "wa-main")), true);
    EXPECT_EQ(run(has_paired_session(runtime_, database_, sync_, "wa-other")), false);
}

TEST_F(WhatsAppStoreTest, AWritePauseKeepsChangesOutOfTheDatabaseUntilItEnds) {
    auto store = open();
    run(sync_->set_write_pause(true));
    const std::string address = "paused";
    const Bytes record = text_bytes("while paused");
    auto change =
        asio::co_spawn(runtime_.executor(), store->put_session(address, record), asio::use_future);
    EXPECT_EQ(change.wait_for(300ms), std::future_status::timeout);
    EXPECT_FALSE(stored());
    // Reads answer from memory meanwhile.
    EXPECT_EQ(run(store->get_session(address)), record);
    auto opening = asio::co_spawn(
        runtime_.executor(), AppDbBackedMemoryBackend::open(runtime_, database_, sync_, "wa-2"),
        asio::use_future);
    EXPECT_EQ(opening.wait_for(100ms), std::future_status::timeout);
    run(sync_->set_write_pause(false));
    ASSERT_EQ(change.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(change.get());
    EXPECT_EQ(stored()->state.sessions.at(address), record);
    ASSERT_EQ(opening.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(opening.get());
}

TEST_F(WhatsAppStoreTest, OverlappingChangesLeaveTheLastSnapshotInTheRow) {
    auto store = open();
    std::vector<std::future<wa::StoreResult<>>> changes;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("key-" + std::to_string(i));
    }
    const Bytes record = text_bytes("r");
    for (const auto& name : names) {
        changes.push_back(asio::co_spawn(runtime_.executor(), store->put_sender_key(name, record),
                                         asio::use_future));
    }
    for (auto& change : changes) {
        EXPECT_TRUE(change.get());
    }
    EXPECT_EQ(stored()->state.sender_keys.size(), names.size());
}

TEST_F(WhatsAppStoreTest, AFailedWriteKeepsTheChangeInMemoryForTheNextWrite) {
    auto store = open();
    {
        auto connection = connect();
        testing::exec(connection, "CREATE TRIGGER refuse BEFORE INSERT ON "
                                  "whatsapp_session_snapshots BEGIN SELECT RAISE(ABORT, "
                                  "'disk says no'); END;");
    }
    const std::string address = "kept";
    const Bytes record = text_bytes("in memory");
    auto failed = run(store->put_session(address, record));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (wa::StoreError{wa::StoreError::Kind::Database, "disk says no"}));
    EXPECT_EQ(run(store->get_session(address)), record);
    {
        auto connection = connect();
        testing::exec(connection, "DROP TRIGGER refuse");
    }
    ASSERT_TRUE(run(store->put_sender_key("other", record)));
    EXPECT_EQ(stored()->state.sessions.at(address), record);
}

} // namespace
} // namespace tarn::channels::whatsapp_backend

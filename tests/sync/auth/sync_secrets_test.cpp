/*
 * Tests the JSON form of the sync auth state and the store that keeps this form in the keychain
 * behind a cache. The form tests use json::read and json::write alone. The store tests rewrite or
 * delete the entry through raw_entry() to see whether a load reads the keychain or its cache,
 * which can be unfilled, known absent or filled. A new AuthStateStore plays the part of a
 * restarted program.
 */
#include "sync/auth/sync_secrets.hpp"

#include "auth_state_keychain.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarn::sync::auth {
namespace {

using Loaded = Result<std::optional<std::string>>;
using LoadedState = Result<std::optional<SyncAuthState>>;

// The exact text for a state with no field set. It is compared as a string, so key order and
// spacing count.
const char* const kAllNull =
    R"({"sessionToken":null,"userId":null,"userEmail":null,"userName":null,"deviceId":null,)"
    R"("deviceName":null,"devicePublicKey":null,"devicePrivateKey":null,)"
    R"("remoteEncryptionPublicKey":null,"remoteEncryptionPrivateKey":null,"rootKey":null,)"
    R"("recoveryKey":null,"rootKeyFingerprint":null})";

SyncAuthState signed_in_state() {
    SyncAuthState state;
    state.session_token = "token-1";
    state.user_email = "a@example.test";
    // Quotes and a line break make the round trip depend on correct JSON escaping.
    state.device_private_key = "private \"key\" \n";
    state.root_key_fingerprint = "";
    return state;
}

TEST(SyncAuthStateForm, WritesAllThirteenKeysInOrderWithNulls) {
    EXPECT_EQ(json::write(SyncAuthState{}).dump(), kAllNull);

    SyncAuthState state;
    state.session_token = "t";
    state.root_key_fingerprint = "f";
    const Json written = json::write(state);
    // The order of the fields must survive: sorted by name, "deviceId" would come first.
    EXPECT_EQ(written.begin().key(), "sessionToken");
    EXPECT_EQ(written.back(), "f");
    EXPECT_EQ(written.size(), 13U);
}

TEST(SyncAuthStateForm, ReadsPartialObjectsAndThePositionalForm) {
    // Null and a missing key both leave a field unset, and an unknown key is ignored.
    const auto partial = json::read<SyncAuthState>(
        Json::parse(R"({"userId":"u","deviceName":null,"somethingElse":1})"));
    ASSERT_TRUE(partial) << partial.error();
    SyncAuthState expected;
    expected.user_id = "u";
    EXPECT_EQ(*partial, expected);

    // An array fills the fields in key order, so "e" in third place is the email. A short array
    // leaves the rest unset.
    const auto positional = json::read<SyncAuthState>(Json::parse(R"(["t", null, "e"])"));
    ASSERT_TRUE(positional) << positional.error();
    expected = SyncAuthState{};
    expected.session_token = "t";
    expected.user_email = "e";
    EXPECT_EQ(*positional, expected);
}

TEST(SyncAuthStateForm, RefusesWrongValueTypesAndTooLongArrays) {
    // The last array has fourteen entries, one more than there are fields. The others put a number
    // where text belongs or are neither object nor array.
    for (const char* text :
         {R"({"rootKey": 5})", R"([1])", R"("text")",
          R"([null,null,null,null,null,null,null,null,null,null,null,null,null,null])"}) {
        EXPECT_FALSE(json::read<SyncAuthState>(Json::parse(text))) << text;
    }
}

TEST(SyncAuthStateEntry, IsTheProductIdWithSyncAndAuthState) {
    // Service and account name locate the entry between runs, so changing either would leave a
    // saved state unfound.
    EXPECT_EQ(auth_state_service(), "com.vesk.tarn.sync");
    EXPECT_STREQ(kAuthStateAccount, "auth_state");
}

using AuthStateStoreTest = testing::AuthStateKeychainTest;

TEST_F(AuthStateStoreTest, FreshLoadAnswersNoneAndCachesKnownAbsent) {
    AuthStateStore store;
    // This first load also caches the absence, which is why the entry written next stays unseen by
    // this store.
    EXPECT_EQ(store.load_auth_state(), LoadedState());

    // Written behind the store's back: the store already knows there is nothing.
    ASSERT_TRUE(raw_entry().set_password(kAllNull));
    EXPECT_EQ(store.load_auth_state(), LoadedState());

    AuthStateStore restarted;
    // The new store reads the entry and returns a state with all fields unset, which differs from
    // having no state.
    EXPECT_EQ(restarted.load_auth_state(), LoadedState(SyncAuthState{}));
}

TEST_F(AuthStateStoreTest, SaveWritesTheEntryAndLoadsFromTheCache) {
    AuthStateStore store;
    ASSERT_TRUE(store.save_auth_state(signed_in_state()));

    // The entry holds the compact JSON text itself, with nothing around it.
    EXPECT_EQ(raw_entry().get_password(), Loaded(json::write(signed_in_state()).dump()));

    // Removed behind the store's back: the cached copy still answers.
    ASSERT_TRUE(raw_entry().set_password("not json"));
    EXPECT_EQ(store.load_auth_state(), LoadedState(signed_in_state()));
    ASSERT_TRUE(raw_entry().delete_password());
    EXPECT_EQ(store.load_auth_state(), LoadedState(signed_in_state()));
}

TEST_F(AuthStateStoreTest, ARestartedStoreReadsTheStateFromTheKeychainOnce) {
    // The saving store is a temporary and its cache goes with it, so the next store has to read
    // the keychain. After that first read its cache answers, even with the entry deleted.
    ASSERT_TRUE(AuthStateStore().save_auth_state(signed_in_state()));

    AuthStateStore restarted;
    EXPECT_EQ(restarted.load_auth_state(), LoadedState(signed_in_state()));
    ASSERT_TRUE(raw_entry().delete_password());
    EXPECT_EQ(restarted.load_auth_state(), LoadedState(signed_in_state()));
}

TEST_F(AuthStateStoreTest, AnAllAbsentStateIsThirteenNullsNotNothing) {
    AuthStateStore store;
    ASSERT_TRUE(store.save_auth_state(SyncAuthState{}));
    // Saving an empty state writes an entry rather than removing it, so a later store can tell it
    // from a cleared one.
    EXPECT_EQ(raw_entry().get_password(), Loaded(kAllNull));

    EXPECT_EQ(AuthStateStore().load_auth_state(), LoadedState(SyncAuthState{}));
}

TEST_F(AuthStateStoreTest, KeysOutsideTheStateAreNotStored) {
    // Reading drops the unknown "password" key, so it cannot reach the keychain when the state is
    // written again.
    const auto argument =
        json::read<SyncAuthState>(Json::parse(R"({"userId":"u","password":"p"})"));
    ASSERT_TRUE(argument) << argument.error();
    ASSERT_TRUE(AuthStateStore().save_auth_state(*argument));

    // The first dereference opens the Result, the second the optional inside it.
    const auto stored = Json::parse(**raw_entry().get_password());
    EXPECT_EQ(stored.size(), 13U);
    EXPECT_EQ(stored["userId"], "u");
    EXPECT_FALSE(stored.contains("password"));
}

TEST_F(AuthStateStoreTest, ClearRemovesTheEntryAndCachesKnownAbsent) {
    AuthStateStore store;
    ASSERT_TRUE(store.save_auth_state(signed_in_state()));
    ASSERT_TRUE(store.delete_auth_state());
    EXPECT_EQ(raw_entry().get_password(), Loaded());

    // After a clear the absence is cached, so a text written later from outside is not picked up.
    ASSERT_TRUE(raw_entry().set_password(kAllNull));
    EXPECT_EQ(store.load_auth_state(), LoadedState());
}

TEST_F(AuthStateStoreTest, ClearWithNothingStoredSucceeds) {
    AuthStateStore store;
    // Clearing is repeatable: a missing entry counts as success.
    EXPECT_TRUE(store.delete_auth_state());
    EXPECT_EQ(store.load_auth_state(), LoadedState());
}

TEST_F(AuthStateStoreTest, AStoredTextThatIsNotAStateFailsEveryLoadUntilReplaced) {
    ASSERT_TRUE(raw_entry().set_password("{\"rootKey\": "));
    AuthStateStore store;
    // A failed load is not cached, so the second attempt fails in the same way, and the damaged
    // entry is left untouched.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto loaded = store.load_auth_state();
        ASSERT_FALSE(loaded);
        EXPECT_TRUE(loaded.error().starts_with("Failed to parse stored sync auth state: "))
            << loaded.error();
    }
    EXPECT_EQ(raw_entry().get_password(), Loaded("{\"rootKey\": "));

    // Valid JSON with a wrong type gets a different reason after the same prefix. That the same
    // store sees the new text shows it reads the entry again after a failure.
    ASSERT_TRUE(raw_entry().set_password(R"({"rootKey": 7})"));
    EXPECT_EQ(store.load_auth_state().error(),
              "Failed to parse stored sync auth state: invalid type: integer `7`, expected a "
              "string");

    // Deleting does not need to parse the entry, and it gives the store a known answer again.
    ASSERT_TRUE(store.delete_auth_state());
    EXPECT_EQ(store.load_auth_state(), LoadedState());
}

TEST_F(AuthStateStoreTest, ACachedValueIsReplacedWhole) {
    AuthStateStore store;
    ASSERT_TRUE(store.set_cached_auth_state(signed_in_state()));
    EXPECT_EQ(store.load_auth_state(), LoadedState(signed_in_state()));
    // Setting nullopt makes the next load answer none, with no field of the earlier state left.
    ASSERT_TRUE(store.set_cached_auth_state(std::nullopt));
    EXPECT_EQ(store.load_auth_state(), LoadedState());
}

TEST_F(AuthStateStoreTest, ADefaultStoreUsesTheProductEntry) {
    AuthStateStore store;
    ASSERT_TRUE(store.save_auth_state(signed_in_state()));
    // Two stores built without arguments use the same entry, so one loads what the other saved.
    EXPECT_EQ(AuthStateStore().load_auth_state(), LoadedState(signed_in_state()));
    ASSERT_TRUE(store.delete_auth_state());
}

}  // namespace
} // namespace tarn::sync::auth

/*
 * Tests the commands that load, save and clear the sync auth state, first as asynchronous
 * functions run to their end with block_on, then by name through the command harness. They share
 * an AuthStateStore, which keeps the state in the keychain and a copy in memory. Tests change the
 * keychain entry through raw_entry() behind the store's back to learn which of the two places an
 * answer came from.
 */
#include "sync/auth/auth_state.hpp"

#include "app/commands/table.hpp"
#include "auth_state_keychain.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/keychain/secure_storage.hpp"
#include "support/command_harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace tarn::sync::auth {
namespace {

using namespace std::chrono_literals;
using platform::runtime::Runtime;
using Loaded = Result<std::optional<std::string>>;
using LoadedState = Result<std::optional<SyncAuthState>>;

class SyncAuthCommandsTest : public sync::auth::testing::AuthStateKeychainTest {
protected:
    Runtime runtime_{2, 2};
    // Held by shared_ptr because work given to the runtime can go on after its caller has been
    // answered, as in the timeout test.
    std::shared_ptr<AuthStateStore> store_ = std::make_shared<AuthStateStore>();
};

TEST_F(SyncAuthCommandsTest, SaveLoadAndClearRoundTrip) {
    SyncAuthState state;
    state.session_token = "token";
    state.recovery_key = "recovery";

    // A default LoadedState is a success holding no value: having nothing stored is not an error.
    EXPECT_EQ(runtime_.block_on(sync_load_auth_state(runtime_, store_)), LoadedState());
    ASSERT_TRUE(runtime_.block_on(sync_save_auth_state(runtime_, store_, state)));
    EXPECT_EQ(runtime_.block_on(sync_load_auth_state(runtime_, store_)), LoadedState(state));
    // A new store has nothing cached, so this answer must come from the keychain.
    EXPECT_EQ(runtime_.block_on(sync_load_auth_state(runtime_, std::make_shared<AuthStateStore>())),
              LoadedState(state));

    ASSERT_TRUE(runtime_.block_on(sync_clear_auth_state(runtime_, store_)));
    EXPECT_EQ(raw_entry().get_password(), Loaded());
    EXPECT_EQ(runtime_.block_on(sync_load_auth_state(runtime_, store_)), LoadedState());
}

TEST_F(SyncAuthCommandsTest, ErrorsOfTheStoreComeBackAsTheAnswer) {
    // This text is not valid JSON, so loading fails. Clearing must still work, or a damaged entry
    // could not be removed.
    ASSERT_TRUE(raw_entry().set_password("[]]"));
    const auto loaded = runtime_.block_on(sync_load_auth_state(runtime_, store_));
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().starts_with("Failed to parse stored sync auth state: "));
    EXPECT_TRUE(runtime_.block_on(sync_clear_auth_state(runtime_, store_)));
}

TEST_F(SyncAuthCommandsTest, ASaveThatTimedOutStillUpdatesKeychainAndCache) {
    SyncAuthState state;
    state.device_id = "device";
    std::promise<void> release;
    std::promise<void> finished;

    // The task waits at the gate until well after the 10 ms limit, so the timeout is certain. It
    // holds its own store pointer and state copy, and share() makes the captured future copyable.
    // `finished` is captured by reference and must outlive the task.
    const auto answer = runtime_.block_on(platform::keychain::run_secure_storage_operation(
        runtime_, kAuthStateLabel,
        [store = store_, state, gate = release.get_future().share(), &finished] {
            gate.wait();
            auto saved = store->save_auth_state(state);
            finished.set_value();
            return saved;
        },
        10ms));
    // EXPECT lets the test run on to the wait below. An early return would destroy `finished`
    // while the task can still use it.
    EXPECT_EQ(answer,
              Status(fail("Timed out while accessing secure storage for sync auth state.")));

    release.set_value();
    // The save must be complete before the entry is deleted; otherwise it could write the entry
    // again afterwards. With the entry gone, the load has to be answered from the cache.
    finished.get_future().wait();
    ASSERT_TRUE(raw_entry().delete_password());
    EXPECT_EQ(runtime_.block_on(sync_load_auth_state(runtime_, store_)), LoadedState(state));
}

TEST_F(SyncAuthCommandsTest, TheCommandsWorkOnTheManagedStore) {
    tarn::testing::CommandHarness harness;
    // The harness gets the same store object, so what a command saves can be seen through `store_`
    // even after the keychain entry is deleted.
    harness.app().manage(store_);
    SyncAuthState state;
    state.user_id = "user";

    ASSERT_TRUE(harness.call("sync_save_auth_state", {{"state", json::write(state)}}).ok);
    ASSERT_TRUE(raw_entry().delete_password());
    EXPECT_EQ(store_->load_auth_state(), LoadedState(state));
    const auto loaded = harness.call("sync_load_auth_state");
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.value, json::write(state));

    ASSERT_TRUE(harness.call("sync_clear_auth_state").ok);
    EXPECT_EQ(store_->load_auth_state(), LoadedState());
}

TEST(SyncAuthCommandTable, RefusesWhileNoStoreIsManaged) {
    tarn::testing::CommandHarness harness;
    // No keychain fixture is needed, since the command is refused before it has a store to work
    // on. The error text arrives in `value`.
    const auto answer = harness.call("sync_load_auth_state");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value,
              "state not managed for field `store` on command `sync_load_auth_state`. "
              "You must register the state with the application before using this "
              "command.");
}

TEST(SyncAuthCommandTable, RegistersTheThreeCommands) {
    const auto registry = app::commands::build_command_registry();
    for (const char* name :
         {"sync_load_auth_state", "sync_save_auth_state", "sync_clear_auth_state"}) {
        EXPECT_TRUE(registry.contains(name)) << name;
    }
}

}  // namespace
} // namespace tarn::sync::auth

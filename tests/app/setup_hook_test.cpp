// The states the start registers: those of the builder, and the set-up hook's, which stops at
// the first step that fails and keeps what the steps before it registered.
#include "app/setup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/shell.hpp"
#include "app_log/state.hpp"
#include "bots/state.hpp"
#include "channels/bridge/bridge.hpp"
#include "database/sessions/session_manager.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "mcp/server/local_server_state.hpp"
#include "policies/mount/state.hpp"
#include "policies/network/state.hpp"
#include "policies/senders/state.hpp"
#include "remote/direct/state.hpp"
#include "remote/pairing/pairing.hpp"
#include "remote/relay/activity.hpp"
#include "remote/relay/state.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "turns/queue/manager.hpp"
#include "workspace/workspace.hpp"

namespace tarn::app {
namespace {

namespace fs = std::filesystem;

class SetupHook : public ::testing::Test {
protected:
    SetupHook() {
        for (const char* folder : {"home", "data", "config"}) {
            fs::create_directories(root_ / folder);
        }
    }

    testing::TempDir root_{"tarn-setup-hook"};
    testing::ScopedEnv environment_{{"HOME", (root_ / "home").string()},
                                    {"XDG_DATA_HOME", (root_ / "data").string()},
                                    {"XDG_CONFIG_HOME", (root_ / "config").string()}};
};

TEST_F(SetupHook, TheBuilderRegistersTheStatesCommandsNeedBeforeTheHookRuns) {
    testing::TestApp app([](platform::shell::Builder& builder) { manage_early_states(builder); });
    const auto handle = app.handle();
    EXPECT_TRUE(handle.state<remote::relay::RemoteRelayActivityState>());
    EXPECT_TRUE(handle.state<remote::direct::RemoteDirectState>());
    EXPECT_TRUE(handle.state<workspace::WorkspaceState>());
    EXPECT_TRUE(handle.state<database::sessions::SqliteSessionManager>());
    EXPECT_TRUE(handle.state<remote::pairing::TrellinPairingState>());
    // Nothing of the hook yet.
    EXPECT_FALSE(handle.state<app_log::AppLogState>());
    EXPECT_FALSE(handle.state<AppVisibilityState>());
}

// The managed workspace root is a regular file: the start stops at the mount policy, with the
// rows before it in place and none after.
TEST_F(SetupHook, AWorkspaceRootThatIsAFileStopsTheStartAtTheMountPolicy) {
    testing::TestApp app;
    const auto handle = app.handle();
    const auto data = handle.paths().app_data_dir();
    ASSERT_TRUE(data);
    fs::create_directories(*data);
    std::ofstream(*data / "workspaces") << "not a folder";

    const auto started = run_setup_hook(handle);
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with("Failed to create managed workspace root: "))
        << started.error();

    EXPECT_TRUE(handle.state<app_log::AppLogState>());
    EXPECT_TRUE(handle.state<remote::relay::RemoteRelayNativeState>());
    EXPECT_TRUE(handle.state<bots::BotManager>());
    EXPECT_TRUE(handle.state<turns::queue::SharedTurnQueue>());
    EXPECT_FALSE(handle.state<policies::mount::MountPolicyState>());
    EXPECT_FALSE(handle.state<policies::network::NetworkGuardState>());
    EXPECT_FALSE(handle.state<policies::senders::SenderPolicyState>());
    EXPECT_FALSE(handle.state<database::write_gate::SyncRuntimeState>());
    EXPECT_FALSE(handle.state<channels::bridge::ChannelBridge>());
    EXPECT_FALSE(handle.state<mcp::server::LocalMcpServerState>());
    EXPECT_TRUE(fs::is_regular_file(*data / "workspaces"));
}

} // namespace
} // namespace tarn::app

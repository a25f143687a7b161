// The states the start registers: those of the builder, and the set-up hook's, which stops at
// the first step that fails and keeps what the steps before it registered.
#include "app/setup.hpp"

#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

#include "app/shell.hpp"
#include "app_log/state.hpp"
#include "bots/state.hpp"
#include "channels/bridge/bridge.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "context_saver/manager.hpp"
#include "database/sessions/session_manager.hpp"
#include "database/write_gate/sync_runtime.hpp"
#include "jobs/folder_triggers/state.hpp"
#include "jobs/scheduler/state.hpp"
#include "mcp/client/manager.hpp"
#include "mcp/server/local_server_state.hpp"
#include "mcp/server/pending_approvals.hpp"
#include "models/downloads/job_registry.hpp"
#include "platform/shell/tray.hpp"
#include "policies/mount/state.hpp"
#include "policies/network/state.hpp"
#include "policies/senders/state.hpp"
#include "remote/direct/state.hpp"
#include "remote/pairing/pairing.hpp"
#include "remote/relay/activity.hpp"
#include "remote/relay/state.hpp"
#include "shell_sessions/jobs/manager.hpp"
#include "shell_sessions/registry.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_display.hpp"
#include "support/test_app.hpp"
#include "sync/auth/sync_secrets.hpp"
#include "turns/queue/manager.hpp"
#include "workspace/workspace.hpp"

namespace tarn::app {
namespace {

namespace fs = std::filesystem;

// Gives each test its own home, data and config folders. The tests then call run_setup_hook
// directly, or leave it out, and ask the handle by type which states are registered.
class SetupHook : public ::testing::Test {
protected:
    SetupHook() {
        for (const char* folder : {"home", "data", "config"}) {
            fs::create_directories(root_ / folder);
        }
    }

    // Must come before environment_, whose values are built from this path; members are
    // initialised in declaration order. It is also destroyed after it.
    testing::TempDir root_{"tarn-setup-hook"};
    testing::ScopedEnv environment_{{"HOME", (root_ / "home").string()},
                                    {"XDG_DATA_HOME", (root_ / "data").string()},
                                    {"XDG_CONFIG_HOME", (root_ / "config").string()}};
};

TEST_F(SetupHook, TheBuilderRegistersTheStatesCommandsNeedBeforeTheHookRuns) {
    // The callback gets the builder before the application is built, and run_setup_hook is not
    // called in this test, so what is found below comes from manage_early_states or the building
    // itself.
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
    // Asked from the handle, so the test follows whatever folder the application derives from
    // XDG_DATA_HOME.
    const auto data = handle.paths().app_data_dir();
    ASSERT_TRUE(data);
    // The file stream below does not create parent folders and would fail silently without this.
    fs::create_directories(*data);
    // The start wants a folder of this name; a regular file in its place makes the creation fail
    // even when the test runs as root, which a permission trick would not.
    std::ofstream(*data / "workspaces") << "not a folder";

    const auto started = run_setup_hook(handle);
    ASSERT_FALSE(started);
    // Only the beginning is compared; what follows the colon is left open and printed if the check
    // fails.
    EXPECT_TRUE(started.error().starts_with("Failed to create managed workspace root: "))
        << started.error();

    // A failed start does not undo its earlier steps, so the log, relay, bot and queue states are
    // still registered.
    EXPECT_TRUE(handle.state<app_log::AppLogState>());
    EXPECT_TRUE(handle.state<remote::relay::RemoteRelayNativeState>());
    EXPECT_TRUE(handle.state<bots::BotManager>());
    EXPECT_TRUE(handle.state<turns::queue::SharedTurnQueue>());
    // The state of the failing step is missing too, not just those of the steps after it: the
    // folder is created before the mount policy is registered.
    EXPECT_FALSE(handle.state<policies::mount::MountPolicyState>());
    EXPECT_FALSE(handle.state<policies::network::NetworkGuardState>());
    EXPECT_FALSE(handle.state<policies::senders::SenderPolicyState>());
    EXPECT_FALSE(handle.state<database::write_gate::SyncRuntimeState>());
    EXPECT_FALSE(handle.state<channels::bridge::ChannelBridge>());
    EXPECT_FALSE(handle.state<mcp::server::LocalMcpServerState>());
    // The failed start must leave the file where it was rather than replace it with a folder.
    EXPECT_TRUE(fs::is_regular_file(*data / "workspaces"));
}

// On a display of its own and no session bus (the tray then has no host): every row is there,
// and every gate of the sync runtime is still closed.
TEST_F(SetupHook, ASuccessfulStartRegistersEveryRowWithItsGatesClosed) {
    // Started before the variables are set, because the display's name is known only afterwards.
    // Without a display the test is skipped.
    auto display = testing::start_virtual_display(testing::current_environment());
    if (!display) {
        GTEST_SKIP() << display.error();
    }
    // Adds to the fixture's environment_, which still supplies the home, data and config folders.
    // Removing WAYLAND_DISPLAY keeps GTK off the desktop of whoever runs the test.
    testing::ScopedEnv session({{"DISPLAY", display->name},
                                {"WAYLAND_DISPLAY", std::nullopt},
                                {"GDK_BACKEND", "x11"},
                                {"DBUS_SESSION_BUS_ADDRESS",
                                 "unix:path=" + (root_ / "no-bus").string()},
                                {"NO_AT_BRIDGE", "1"}});
    // Has to follow the change of DISPLAY, since it opens the default display, and come before the
    // hook, which creates the tray icon. Unlike gtk_init it returns false on failure instead of
    // ending the process.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    {
        // The inner scope destroys the application, and the states it holds, before the display is
        // closed below.
        testing::TestApp app([](platform::shell::Builder& builder) {
            add_window_glue(builder);
            manage_early_states(builder);
        });
        const auto handle = app.handle();
        const auto started = run_setup_hook(handle);
        ASSERT_TRUE(started) << started.error();

        EXPECT_TRUE(handle.state<app_log::AppLogState>());
        EXPECT_TRUE(handle.state<remote::relay::RemoteRelayNativeState>());
        EXPECT_TRUE(handle.state<bots::BotManager>());
        EXPECT_TRUE(handle.state<turns::queue::SharedTurnQueue>());
        // From here on come states that the stopped start in the test above did not reach.
        EXPECT_TRUE(handle.state<policies::mount::MountPolicyState>());
        EXPECT_TRUE(handle.state<policies::network::NetworkGuardState>());
        EXPECT_TRUE(handle.state<policies::senders::SenderPolicyState>());
        EXPECT_TRUE(handle.state<jobs::scheduler::ScheduledJobSchedulerState>());
        EXPECT_TRUE(handle.state<jobs::folder_triggers::TaskFolderWatcherState>());
        EXPECT_TRUE(handle.state<channels::bridge::ChannelBridge>());
        EXPECT_TRUE(handle.state<containers::runtime::ContainerRuntime>());
        EXPECT_TRUE(handle.state<shell_sessions::ShellSessionManager>());
        EXPECT_TRUE(handle.state<context_saver::ContextSaverManager>());
        EXPECT_TRUE(handle.state<shell_sessions::jobs::ShellJobManager>());
        EXPECT_TRUE(handle.state<sync::auth::AuthStateStore>());
        EXPECT_TRUE(handle.state<models::downloads::DownloadRegistry>());
        EXPECT_TRUE(handle.state<mcp::client::McpClientManager>());
        EXPECT_TRUE(handle.state<mcp::server::McpPendingApprovalsState>());
        EXPECT_TRUE(handle.state<mcp::server::LocalMcpServerState>());
        // Registered although no tray host can answer without a session bus, so a missing host
        // does not stop the start.
        EXPECT_TRUE(handle.state<platform::shell::TrayIcon>());
        // The same name that was a regular file in the failing case; here nothing was in the way
        // and the hook created the folder.
        EXPECT_TRUE(fs::is_directory(*handle.paths().app_data_dir() / "workspaces"));

        const auto gates = handle.state<database::write_gate::SyncRuntimeState>();
        // An ASSERT, because the next lines dereference the result.
        ASSERT_TRUE(gates);
        // Registering the gates does not open them. After a successful hook both still answer
        // false, so work that waits for the database or for background permission has not been
        // released yet.
        EXPECT_FALSE(gates->database_ready());
        EXPECT_FALSE(gates->background_work_enabled());
    }
    // Let go of the X server before it is stopped.
    if (GdkDisplay* opened = gdk_display_get_default()) {
        gdk_display_close(opened);
    }
}

} // namespace
} // namespace tarn::app

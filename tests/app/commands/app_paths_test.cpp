#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bots/workspace_root.hpp"
#include "tool_support/platform_paths.hpp"
#include "policies/mount/setup.hpp"
#include "policies/mount/state.hpp"
#include "support/command_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using tarn::testing::ScopedEnv;
using tarn::testing::TempDir;

constexpr const char* kAppId = "org.vesktarn.test";

class AppPathsTest : public ::testing::Test {
protected:
    TempDir temp;
    platform::shell::AppPaths paths{kAppId};
};

TEST_F(AppPathsTest, DatabaseLivesInTheConfigFolderWhichIsCreated) {
    ScopedEnv env{{"XDG_CONFIG_HOME", (temp / "config").string()},
                  {"XDG_DATA_HOME", (temp / "data").string()}};
    auto database = platform_paths::app_database_path(paths);
    ASSERT_TRUE(database.has_value()) << database.error();
    EXPECT_EQ(*database, temp / "config" / kAppId / "vesk-tarn.db");
    EXPECT_TRUE(fs::is_directory(temp / "config" / kAppId));
    EXPECT_FALSE(fs::exists(*database));
    EXPECT_FALSE(fs::exists(temp / "data"));
    // An existing folder is left as it is.
    EXPECT_EQ(platform_paths::app_database_path(paths).value(), *database);
}

TEST_F(AppPathsTest, DatabaseFolderBlockedByAFile) {
    ScopedEnv env{{"XDG_CONFIG_HOME", (temp / "config").string()}};
    fs::create_directories(temp / "config");
    std::ofstream(temp / "config" / kAppId) << "not a folder";
    auto database = platform_paths::app_database_path(paths);
    ASSERT_FALSE(database.has_value());
    EXPECT_TRUE(database.error().starts_with("Failed to create app database directory: "))
        << database.error();
}

TEST_F(AppPathsTest, ManagedWorkspaceRootIsInTheDataFolderAndNotCreated) {
    ScopedEnv env{{"XDG_DATA_HOME", (temp / "data").string()}};
    EXPECT_EQ(bot_manager::managed_workspace_root(paths).value(),
              temp / "data" / kAppId / "workspaces");
    EXPECT_FALSE(fs::exists(temp / "data"));
}

TEST_F(AppPathsTest, SetUpCreatesTheManagedRootAndRegistersTheMountPolicy) {
    ScopedEnv env{{"XDG_DATA_HOME", (temp / "data").string()}};
    tarn::testing::CommandHarness harness(kAppId);
    ASSERT_TRUE(policies::mount::register_mount_policy(harness.app()).has_value());
    const fs::path root = temp / "data" / kAppId / "workspaces";
    EXPECT_TRUE(fs::is_directory(root));
    auto policy = harness.app().state<policies::mount::MountPolicyState>();
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(policy->managed_workspaces_root(), root);
    EXPECT_EQ(policy->current_allowlist().allowed_roots.at(0).path, root.string());
}

TEST_F(AppPathsTest, SetUpFailsWhenAFileStandsWhereTheRootShouldBe) {
    ScopedEnv env{{"XDG_DATA_HOME", (temp / "data").string()}};
    fs::create_directories(temp / "data" / kAppId);
    std::ofstream(temp / "data" / kAppId / "workspaces") << "file";
    tarn::testing::CommandHarness harness(kAppId);
    auto registered = policies::mount::register_mount_policy(harness.app());
    ASSERT_FALSE(registered.has_value());
    EXPECT_TRUE(registered.error().starts_with("Failed to create managed workspace root: "))
        << registered.error();
    EXPECT_EQ(harness.app().state<policies::mount::MountPolicyState>(), nullptr);
}

}  // namespace
}  // namespace tarn

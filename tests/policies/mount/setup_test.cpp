/*
 * Runs the registration of the mount policy with the data folder redirected to a temporary
 * directory. A good run must leave the folder on disk and a state whose first allowed root is that
 * folder; a failed one must leave no state at all. The environment is set before the harness is
 * built, so anything that reads it from then on finds the temporary path.
 */
#include "policies/mount/setup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "policies/mount/state.hpp"
#include "support/command_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::policies::mount {
namespace {

namespace fs = std::filesystem;

// Also names the folder below XDG_DATA_HOME, so the expected root is
// data/org.vesktarn.test/workspaces.
constexpr const char* kAppId = "org.vesktarn.test";

TEST(MountPolicySetUp, SetUpCreatesTheManagedRootAndRegistersTheMountPolicy) {
    const tarn::testing::TempDir temp;
    const tarn::testing::ScopedEnv env{{"XDG_DATA_HOME", (temp / "data").string()}};
    tarn::testing::CommandHarness harness(kAppId);
    ASSERT_TRUE(register_mount_policy(harness.app()).has_value());
    const fs::path root = temp / "data" / kAppId / "workspaces";
    EXPECT_TRUE(fs::is_directory(root));
    auto policy = harness.app().state<MountPolicyState>();
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(policy->managed_workspaces_root(), root);
    EXPECT_EQ(policy->current_allowlist().allowed_roots.at(0).path, root.string());
}

TEST(MountPolicySetUp, SetUpFailsWhenAFileStandsWhereTheRootShouldBe) {
    const tarn::testing::TempDir temp;
    const tarn::testing::ScopedEnv env{{"XDG_DATA_HOME", (temp / "data").string()}};
    fs::create_directories(temp / "data" / kAppId);
    // A plain file takes the name of the root, so the folder cannot be created. Its parent must
    // exist already, as ofstream does not make it.
    std::ofstream(temp / "data" / kAppId / "workspaces") << "file";
    tarn::testing::CommandHarness harness(kAppId);
    auto registered = register_mount_policy(harness.app());
    ASSERT_FALSE(registered.has_value());
    EXPECT_TRUE(registered.error().starts_with("Failed to create managed workspace root: "))
        << registered.error();
    EXPECT_EQ(harness.app().state<MountPolicyState>(), nullptr);
}

} // namespace
} // namespace tarn::policies::mount

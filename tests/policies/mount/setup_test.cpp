#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

class MountPolicySetUpTest : public ::testing::Test {
protected:
    TempDir temp;
};

TEST_F(MountPolicySetUpTest, SetUpCreatesTheManagedRootAndRegistersTheMountPolicy) {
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

TEST_F(MountPolicySetUpTest, SetUpFailsWhenAFileStandsWhereTheRootShouldBe) {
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

} // namespace
} // namespace tarn

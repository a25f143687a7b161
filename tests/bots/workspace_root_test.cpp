/*
 * Checks that asking for the managed workspace root only computes a path under the user's data
 * folder and creates nothing on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "bots/workspace_root.hpp"
#include "platform/shell/paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using tarn::testing::ScopedEnv;
using tarn::testing::TempDir;

constexpr const char* kAppId = "org.vesktarn.test";

class ManagedWorkspaceRootTest : public ::testing::Test {
protected:
    TempDir temp;
    platform::shell::AppPaths paths{kAppId};
};

TEST_F(ManagedWorkspaceRootTest, ManagedWorkspaceRootIsInTheDataFolderAndNotCreated) {
    // Must be set before the call below, so that the path resolves inside the temporary folder.
    ScopedEnv env{{"XDG_DATA_HOME", (temp / "data").string()}};
    EXPECT_EQ(bot_manager::managed_workspace_root(paths).value(),
              temp / "data" / kAppId / "workspaces");
    // Tests the topmost missing folder, which covers the levels beneath it.
    EXPECT_FALSE(fs::exists(temp / "data"));
}

} // namespace
} // namespace tarn

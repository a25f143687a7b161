/*
 * Checks that the managed workspace root is derived from XDG_DATA_HOME and the app id, and that
 * asking for it touches nothing on disk.
 */
#include "policies/mount/workspace_root.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/shell/paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::policies::mount {
namespace {

TEST(ManagedWorkspaceRoot, IsInTheDataFolderAndNotCreated) {
    const tarn::testing::TempDir temp;
    const tarn::testing::ScopedEnv env{{"XDG_DATA_HOME", (temp / "data").string()}};
    const platform::shell::AppPaths paths("org.vesktarn.test");
    EXPECT_EQ(managed_workspace_root(paths).value(),
              temp / "data" / "org.vesktarn.test" / "workspaces");
    // Looks at the topmost folder, so no part of the path may have been created.
    EXPECT_FALSE(std::filesystem::exists(temp / "data"));
}

} // namespace
} // namespace tarn::policies::mount

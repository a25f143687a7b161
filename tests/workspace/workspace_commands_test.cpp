/*
 * Calls the workspace commands by name through the command registry, with JSON arguments in and
 * JSON answers out. An answer holds `ok` and `value`, and `value` carries either the result or the
 * error text. Commands find shared state in the harness's app: `SetUp` supplies the current
 * workspace, and the git test adds the mount policy itself.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/table.hpp"
#include "platform/process/run_program.hpp"
#include "policies/mount/state.hpp"
#include "support/command_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace tarn::workspace {
namespace {

namespace fs = std::filesystem;
using tarn::testing::CommandHarness;
using tarn::testing::ScopedEnv;
using tarn::testing::TempDir;

constexpr const char* kAppId = "org.vesktarn.test";

class WorkspaceCommandsTest : public ::testing::Test {
protected:
    // Members are built in this order: the variable needs the temporary path, and it is set before
    // the harness and the registry exist.
    TempDir temp;
    ScopedEnv env{{"XDG_DATA_HOME", (temp / "data").string()}};
    CommandHarness harness{kAppId};
    commands::Registry registry = app::commands::build_command_registry();

    void SetUp() override { harness.app().manage(std::make_shared<WorkspaceState>()); }

    testing::CommandAnswer call(const std::string& command, Json payload = Json::object()) {
        return harness.call(registry, command, std::move(payload));
    }
};

TEST_F(WorkspaceCommandsTest, CurrentWorkspaceRoundTrip) {
    // Before a workspace is set, the answer is JSON null.
    EXPECT_EQ(call("get_workspace").value, nullptr);
    auto set = call("set_workspace", {{"path", temp.path().string()}});
    ASSERT_TRUE(set.ok) << set.value;
    EXPECT_EQ(set.value, nullptr);
    EXPECT_EQ(call("get_workspace").value, fs::canonical(temp.path()).string());

    // A wrong type is rejected while the arguments are read, and the message names argument and
    // command. The missing folder further down passes that stage and gets the command's own
    // message.
    auto bad = call("set_workspace", {{"path", 7}});
    ASSERT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, "invalid args `path` for command `set_workspace`: invalid type: "
                         "integer `7`, expected a string");
    EXPECT_EQ(call("set_workspace", {{"path", (temp / "nope").string()}}).value,
              "Invalid path: No such file or directory");
}

TEST_F(WorkspaceCommandsTest, PathStatusUsesCamelCaseKeys) {
    auto status = call("workspace_path_status", {{"path", temp.path().string()}});
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(to_json_text(status.value), R"({"exists":true,"isDirectory":true})");
}

TEST_F(WorkspaceCommandsTest, ManagedChatWorkspaceLifecycle) {
    auto ensured = call("ensure_managed_chat_workspace", {{"conversationId", "conv-9"}});
    ASSERT_TRUE(ensured.ok) << ensured.value;
    const fs::path folder = ensured.value.get<std::string>();
    EXPECT_EQ(folder, temp / "data" / kAppId / "workspaces" / "chats" / "conv-9");
    EXPECT_TRUE(fs::is_directory(folder));

    // The folder exists and is managed, but it belongs to conv-9, so id and path do not match.
    auto refused = call("delete_managed_chat_workspace",
                        {{"conversationId", "conv-8"}, {"workspacePath", folder.string()}});
    EXPECT_EQ(refused.value, "Refusing to delete a workspace that is not managed by this chat.");
    auto unsafe = call("ensure_managed_chat_workspace", {{"conversationId", "../../x"}});
    EXPECT_EQ(unsafe.value, "Conversation id is not a safe workspace identifier.");

    auto deleted = call("delete_managed_chat_workspace",
                        {{"conversationId", "conv-9"}, {"workspacePath", folder.string()}});
    ASSERT_TRUE(deleted.ok) << deleted.value;
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(WorkspaceCommandsTest, GitSummaryThroughTheRegistry) {
    // The mount policy is not registered yet, so the command is refused for want of state.
    // Registering it any earlier would make this check fail.
    auto unmanaged = call("workspace_git_summary", {{"workspaceRoot", temp.path().string()}});
    ASSERT_FALSE(unmanaged.ok);
    EXPECT_TRUE(unmanaged.value.get<std::string>().starts_with("state not managed for field"));

    harness.app().manage(std::make_shared<policies::mount::MountPolicyState>(temp.path()));
    fs::create_directories(temp / "repo");
    // Setting the default branch on the command line makes the `main` in the summary independent
    // of the machine's git configuration. No commit follows, which gives the `No commits yet`
    // line.
    auto init = platform::process::run_program(
        {"git",
         {"-C", (temp / "repo").string(), "-c", "init.defaultBranch=main", "init", "-q"},
         platform::process::Streams::Capture});
    ASSERT_TRUE(init && init->success());

    auto summary = call("workspace_git_summary", {{"workspaceRoot", (temp / "repo").string()}});
    ASSERT_TRUE(summary.ok) << summary.value;
    EXPECT_EQ(summary.value, "Branch: No commits yet on main\nWorking tree: clean (tracked files)");
    // A folder that is no repository succeeds with null, unlike the missing state above.
    auto plain = call("workspace_git_summary", {{"workspaceRoot", temp.path().string()}});
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.value, nullptr);
}

}  // namespace
}  // namespace tarn::workspace

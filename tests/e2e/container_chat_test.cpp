#include <unistd.h>

#include <filesystem>
#include <string>

#include "chat_app_test.hpp"
#include "containers/runtime/naming.hpp"
#include "scripted_tool_turns.hpp"
#include "support/files.hpp"
#include "support/podman_test_engine.hpp"
#include "support/scoped_env.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// A chat whose tools run in a container agent's sandbox, started through the application's own
// commands from the local test image.
class ContainerChat : public ChatAppTest {
protected:
    void SetUp() override {
        TARN_REQUIRE_PODMAN();
        ChatAppTest::SetUp();
    }

    void TearDown() override {
        if (started_) {
            testing::run_podman({"rm", "-f", "-t", "0", container_});
        }
        ChatAppTest::TearDown();
    }

    // Opens the conversation with a first turn, lets its tools through and starts the agent's
    // container on its workspace. The model then answers `steps`, one per request.
    fs::path open_conversation_in_container(std::vector<testing::ScriptedReply> steps) {
        const fs::path workspace = open_tool_conversation(chat(), provider(), std::move(steps));
        const Json allowlist = {
            {"allowed_roots", {{{"path", workspace.string()}, {"read_write", true}}}},
            {"blocked_patterns", Json::array()}};
        const auto started = testing::start_agent_container(
            [this](const std::string& command, const Json& args) { return invoke(command, args); },
            agent_, workspace, allowlist);
        EXPECT_TRUE(started);
        started_ = static_cast<bool>(started);
        return workspace;
    }

    const std::string agent_ = fmt::format("chat-agent-{}", getpid());
    const std::string container_ = containers::runtime::container_name_for_bot(agent_);
    const std::string marker_ = fmt::format("/tmp/vesk-chat-marker-{}", getpid());
    // Read by the application at start: the chat's turns run in this agent's container.
    testing::ScopedEnv chat_agent_{{"VESKTARN_CHAT_CONTAINER_AGENT", agent_}};
    bool started_ = false;
};

TEST_F(ContainerChat, TheAgentsFileToolsAndShellRunInsideItsContainer) {
    const fs::path workspace = open_conversation_in_container({
        load_file_tools(),
        tool_step({tool_call("call_write", "write_file",
                             {{"path", "notes.txt"}, {"content", "from the container\n"}})}),
        tool_step({tool_call(
            "call_shell", "shell",
            {{"command", fmt::format("echo made > {} && cat notes.txt && pwd", marker_)}})}),
        tool_step({tool_call("call_read", "read_file", {{"path", "/workspace/notes.txt"}})}),
        text_reply("Done."),
    });
    ASSERT_TRUE(started_);
    chat().send("Leave a note");
    chat().wait_for("document.querySelector('.message--assistant:last-of-type')?.textContent"
                    ".includes('Done.')");
    chat().wait_for_idle();

    const Json calls = last_tool_calls(chat());
    ASSERT_EQ(calls.size(), 4U) << calls;
    for (const Json& call : calls) {
        EXPECT_EQ(call["status"], "completed") << call;
    }
    expect_file_tools_loaded(calls[0]);
    EXPECT_EQ(calls[2]["result"], "from the container\n/workspace");
    EXPECT_NE(calls[3]["result"].get<std::string>().find("from the container"), std::string::npos)
        << calls[3];
    // The workspace is mounted: the note is on the host; the shell's marker only in the container.
    EXPECT_EQ(testing::read_file(workspace / "notes.txt"), "from the container\n");
    EXPECT_EQ(testing::run_podman({"exec", container_, "cat", marker_}).standard_output, "made\n");
    EXPECT_FALSE(fs::exists(marker_));
}

} // namespace
} // namespace tarn::e2e

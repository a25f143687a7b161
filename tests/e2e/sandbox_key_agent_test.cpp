// The user's SSH agent and the agent's shell: out of reach until the user turns it on under
// Settings → Security, then reached by the next command.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chat_app_test.hpp"
#include "project_folder.hpp"
#include "scripted_tool_turns.hpp"
#include "support/eventually.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSwitch = "#security-settings [name=\"sandbox_ssh_agent\"]";

// A running ssh-agent the application is started with, as a desktop session gives one.
class KeyAgent {
public:
    // The agent runs in the foreground (-D) as a direct child, bound to a socket path of the
    // test's choosing (-a). Failures are recorded without stopping, since a constructor cannot
    // hold a fatal assertion.
    KeyAgent() {
        auto started =
            testing::ChildProcess::spawn({.argv = {"ssh-agent", "-D", "-a", socket_.string()},
                                          .environment = testing::current_environment(),
                                          .log_file = std::nullopt});
        EXPECT_TRUE(started) << started.error();
        if (started) {
            process_.emplace(std::move(*started));
        }
        // The spawn returns before the agent has bound its socket, so the constructor waits for
        // the file to appear.
        EXPECT_TRUE(testing::eventually([&] { return fs::exists(socket_); }));
    }
    const fs::path& socket() const { return socket_; }

private:
    // Declared in order of dependence: the socket path needs the folder, and the process,
    // destroyed first, needs both while it lives.
    testing::TempDir folder_{"vesk-agent", "/var/tmp"};
    fs::path socket_ = folder_ / "agent.sock";
    std::optional<testing::ChildProcess> process_;
};

class SandboxKeyAgent : public ChatAppTest {
protected:
    // Nothing further is set up once the base class has skipped or failed. Clearing the stored
    // rules makes the shell call ask, which list_keys() depends on: it waits for an approval and
    // clicks it.
    void SetUp() override {
        ChatAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        fs::create_directories(project_);
        ASSERT_NO_FATAL_FAILURE(choose_project_folder(chat(), project_));
        chat().execute("DELETE FROM permission_rules");
    }

    // The model runs `ssh-add -l` through the shell, the user allows it once: what it printed.
    Json list_keys(std::string_view prompt) {
        // The first reply makes the call, and the second closes the turn after the tool result has
        // gone back. Without the second, the wait for an idle chat would have no scripted answer
        // to end on.
        provider().set_replies(
            "fake-chat",
            {tool_step({tool_call("call_keys", "shell", {{"command", "ssh-add -l"}})}),
             text_reply("Listed.")});
        chat().send(prompt);
        chat().wait_for_approval();
        chat().click_in(".tool-approval", "Allow Once");
        chat().wait_for_idle();
        return last_tool_calls(chat()).at(0)["result"];
    }

    // Answers null when the switch is not on the page, otherwise its state and label, such as
    // [false, "SSH agent: Off"].
    Json switch_state() {
        return evaluate(fmt::format("const input = document.querySelector('{}');"
                                    "return input && [input.checked, input.closest('label')"
                                    ".innerText.trim()];",
                                    kSwitch));
    }

    // The agent comes before the variable that points to it, and both are in place before SetUp()
    // is called. They are undone in reverse, so the variable is restored while the agent still
    // exists.
    KeyAgent agent_;
    testing::ScopedEnv agent_env_{{"SSH_AUTH_SOCK", agent_.socket().string()}};
    testing::TempDir projects_{"vesk-project"};
    const fs::path project_ = projects_ / "atlas";
};

// The switch is the one thing changed between two runs of ssh-add. An empty agent is enough to
// tell them apart, since "no identities" is itself an answer from the agent.
TEST_F(SandboxKeyAgent, TheShellReachesTheSshAgentOnlyOnceTheUserTurnsItOn) {
    EXPECT_EQ(list_keys("List my keys"),
              "Could not open a connection to your authentication agent.");

    chat().click_in(".main-header", "Settings");
    chat().wait_for(fmt::format("document.querySelector('{}') !== null", kSwitch));
    EXPECT_EQ(switch_state(), Json::array({false, "SSH agent: Off"}));
    EXPECT_NE(evaluate("return document.querySelector('#security-settings "
                       "[aria-label=\"Sandbox\"]').innerText;")
                  .get<std::string>()
                  .find("Agents that answer chat apps never get it."),
              std::string::npos);
    evaluate(fmt::format("document.querySelector('{}').click();", kSwitch));
    // The page may redraw after the click, so the state and label are read only once the box shows
    // as ticked.
    chat().wait_for(fmt::format("document.querySelector('{}').checked", kSwitch));
    EXPECT_EQ(switch_state(), Json::array({true, "SSH agent: On"}));
    // The setting is polled because the window can show the new state before the row is written;
    // no row yet means another try.
    EXPECT_TRUE(testing::eventually([&] {
        const Json rows = chat().sql("SELECT value FROM settings WHERE key = 'sandbox_access'");
        return !rows.empty() && Json::parse(rows[0]["value"].get<std::string>()) ==
                                    Json{{"sshAgent", true}};
    }));
    chat().click_in(".settings-view", "← Back to chat");

    EXPECT_EQ(list_keys("List them again"), "The agent has no identities.");
}

} // namespace
} // namespace tarn::e2e

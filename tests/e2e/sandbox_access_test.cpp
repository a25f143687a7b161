// What the agent's shell reaches beyond its folders: the user's SSH agent and the toolchains'
// credentials stay out of reach until the user allows them under Settings → Security, and the
// next command then reaches them.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chat_app_test.hpp"
#include "platform/encoding/base64.hpp"
#include "project_folder.hpp"
#include "scripted_tool_turns.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// The attribute values stand in double quotes because the helpers paste this selector into
// single-quoted JavaScript strings; a single quote in it would end such a string early.
constexpr std::string_view kSwitch = "#security-settings [name=\"sandbox_ssh_agent\"]";

// A running ssh-agent the application is started with, as a desktop session gives one.
class KeyAgent {
public:
    // The body can use socket_ because members are initialised before it runs. With -D the agent
    // stays in the foreground, so the spawned child is the agent itself, and -a binds it to the
    // path that socket() hands out.
    KeyAgent() {
        auto started =
            testing::ChildProcess::spawn({.argv = {"ssh-agent", "-D", "-a", socket_.string()},
                                          .environment = testing::current_environment(),
                                          .log_file = std::nullopt});
        // A fatal assertion cannot be used in a constructor, so a failed start is only recorded
        // here and the check below keeps the empty result from being dereferenced.
        EXPECT_TRUE(started) << started.error();
        if (started) {
            process_.emplace(std::move(*started));
        }
        // The agent creates its socket some time after the spawn returns. Waiting here means that
        // whoever reads socket() later finds an agent that is already listening.
        EXPECT_TRUE(testing::eventually([&] { return fs::exists(socket_); }));
    }
    const fs::path& socket() const { return socket_; }

private:
    // The order matters twice: socket_ is built from folder_, and destruction runs backwards, so
    // the process handle goes before the folder that holds its socket.
    testing::TempDir folder_{"vesk-agent", "/var/tmp"};
    fs::path socket_ = folder_ / "agent.sock";
    std::optional<testing::ChildProcess> process_;
};

class SandboxAccess : public ChatAppTest {
protected:
    // The base class brings up the chat first; if it skipped or failed, there is no chat to drive
    // and the rest is left out. The stored permission rules are deleted last, since a rule that
    // allows the shell would let a command through without the approval that run_approved() waits
    // for.
    void SetUp() override {
        ChatAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        fs::create_directories(project_);
        ASSERT_NO_FATAL_FAILURE(choose_project_folder(chat(), project_));
        chat().execute("DELETE FROM permission_rules");
    }

    // The model runs `command` through the shell, the user allows it once: what it printed.
    Json run_approved(std::string_view prompt, std::string_view command) {
        // Two replies are needed for one prompt: the first request is answered with the shell
        // call, and the request that carries the call's result back is answered with plain text,
        // which ends the turn.
        provider().set_replies(
            "fake-chat",
            {tool_step({tool_call("call_shell", "shell", {{"command", std::string(command)}})}),
             text_reply("Ran it.")});
        chat().send(prompt);
        chat().wait_for_approval();
        chat().click_in(".tool-approval", "Allow Once");
        chat().wait_for_idle();
        // The step holds a single call, so index 0 of the newest assistant message is the command
        // just run, also when earlier turns ran the same one.
        return last_tool_calls(chat()).at(0)["result"];
    }

    void open_security() {
        chat().click_in(".main-header", "Settings");
        chat().wait_for(fmt::format("document.querySelector('{}') !== null", kSwitch));
    }

    // Whether the check box `selector` is ticked, and the text of its label.
    Json switch_state(std::string_view selector) {
        // A selector without a match gives null instead of a script error, because the && stops
        // before closest() is called. Runs of white space are folded, so a label laid out over
        // several lines still reads "SSH agent: Off".
        return evaluate(fmt::format("const input = document.querySelector('{}');"
                                    "return input && [input.checked, input.closest('label')"
                                    ".textContent.replace(/\\s+/g, ' ').trim()];",
                                    selector));
    }

    // The stored `sandbox_access` setting once it equals `expected`.
    void wait_for_stored(const Json& expected) {
        // A missing row counts as not stored yet. The text is parsed before the comparison, so the
        // order of keys and the spacing do not matter, but the whole object has to match,
        // including the parts a test did not touch.
        EXPECT_TRUE(testing::eventually([&] {
            const Json rows =
                chat().sql("SELECT value FROM settings WHERE key = 'sandbox_access'");
            return !rows.empty() && Json::parse(rows[0]["value"].get<std::string>()) == expected;
        })) << chat().sql("SELECT value FROM settings WHERE key = 'sandbox_access'");
    }

    fs::path home() { return session().environment().at("HOME"); }

    // These members exist before SetUp() runs, so SSH_AUTH_SOCK already names a listening agent
    // when the base class sets up. The variable takes its value from agent_ and must stay declared
    // after it.
    KeyAgent agent_;
    testing::ScopedEnv agent_env_{{"SSH_AUTH_SOCK", agent_.socket().string()}};
    testing::TempDir projects_{"vesk-project"};
    const fs::path project_ = projects_ / "atlas";
};

// Runs the same command before and after the switch is turned on, without a restart between. The
// first text is what ssh-add prints when it reaches no agent; the second can only come from an
// agent that answered, and this one was started without keys.
TEST_F(SandboxAccess, TheShellReachesTheSshAgentOnlyOnceTheUserTurnsItOn) {
    EXPECT_EQ(run_approved("List my keys", "ssh-add -l"),
              "Could not open a connection to your authentication agent.");

    open_security();
    EXPECT_EQ(switch_state(kSwitch), Json::array({false, "SSH agent: Off"}));
    EXPECT_NE(evaluate("return document.querySelector('#security-settings "
                       "[aria-label=\"Sandbox\"]').innerText;")
                  .get<std::string>()
                  .find("Agents that answer chat apps never get it."),
              std::string::npos);
    evaluate(fmt::format("document.querySelector('{}').click();", kSwitch));
    chat().wait_for(fmt::format("document.querySelector('{}').checked", kSwitch));
    EXPECT_EQ(switch_state(kSwitch), Json::array({true, "SSH agent: On"}));
    // Turning on one switch also writes the untouched half of the setting, as an empty list of
    // credentials.
    wait_for_stored({{"sshAgent", true}, {"credentials", Json::array()}});
    chat().click_in(".settings-view", "← Back to chat");

    EXPECT_EQ(run_approved("List them again", "ssh-add -l"), "The agent has no identities.");
}

// Puts a marked line into two credential files, allows one of them, and runs an identical command
// before and after. The file that was not allowed serves as the control.
TEST_F(SandboxAccess, AToolchainCredentialIsReadOnlyOnceTheUserAllowsIt) {
    testing::write_file(home() / ".netrc", "machine example.test password canary-netrc\n");
    testing::write_file(home() / ".aws" / "credentials", "aws_secret_access_key = canary-aws\n");
    // As a toolchain reads them: the names are made when the command runs, so the command guard,
    // which refuses such names whatever is allowed, leaves the files to the sandbox.
    const auto named = [](const fs::path& file) {
        // For the path "/a" this gives $(echo L2E= | base64 -d), which the shell turns back into
        // /a when it runs the line.
        return "$(echo " + platform::encoding::encode_base64(file.string()) + " | base64 -d)";
    };
    // Errors from cat are merged into the output and then dropped by grep, as they lack the
    // marker. The closing echo runs whatever grep found, so "read" proves that the command ran to
    // its end and that silence was not a failed start.
    const std::string read = "{ cat " + named(home() / ".netrc") + "; cat " +
                             named(home() / ".aws" / "credentials") +
                             "; } 2>&1 | grep canary; echo read";
    EXPECT_EQ(run_approved("Read them", read), "read");

    open_security();
    constexpr std::string_view kNetrc =
        "#security-settings [name=\"toolchain_credential\"][value=\".netrc\"]";
    chat().wait_for(fmt::format("document.querySelector('{}') !== null", kNetrc));
    const Json listed =
        evaluate("return [...document.querySelectorAll('[data-list=\"toolchain_credential\"] "
                 "li')].map((item) => item.textContent.replace(/\\s+/g, ' ').trim());");
    // Looks for these entries anywhere in the list, so further entries or another order do not
    // fail the test.
    for (const char* shown : {"~/.netrc Withheld", "~/.aws Withheld", "~/.git-credentials Withheld",
                              "~/.cargo/credentials.toml Withheld", "~/.kube Withheld"}) {
        EXPECT_NE(std::ranges::find(listed, Json(shown)), listed.end()) << shown << listed;
    }
    evaluate(fmt::format("document.querySelector('{}').click();", kNetrc));
    chat().wait_for(fmt::format("document.querySelector('{}').checked", kNetrc));
    EXPECT_EQ(switch_state(kNetrc), Json::array({true, "~/.netrc Allowed"}));
    wait_for_stored({{"sshAgent", false}, {"credentials", Json::array({".netrc"})}});
    chat().click_in(".settings-view", "← Back to chat");

    // The marker from the .aws file is still absent, so allowing one credential has not opened the
    // other.
    EXPECT_EQ(run_approved("Read them again", read),
              "machine example.test password canary-netrc\nread");
}

} // namespace
} // namespace tarn::e2e

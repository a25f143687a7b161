#include <filesystem>
#include <string>
#include <string_view>

#include "chat_app_test.hpp"
#include "platform/sandbox/landlock.hpp"
#include "project_folder.hpp"
#include "scripted_tool_turns.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// A tiny interpreter installed the way pyenv installs one: its program in
// ~/.pyenv/versions/9.9/bin, the runtime it loads in the version's own lib folder.
constexpr std::string_view kInterpreter = "#!/bin/sh\n"
                                          "prefix=$(cd \"$(dirname \"$0\")/..\" && pwd)\n"
                                          ". \"$prefix/lib/tinypy/runtime.sh\"\n"
                                          ". \"$1\"\n"
                                          "report\n";
constexpr std::string_view kRuntime =
    "passed=0\n"
    "failed=0\n"
    "check() {\n"
    "    if [ \"$2\" = \"$3\" ]; then echo \"ok - $1\"; passed=$((passed + 1));\n"
    "    else echo \"not ok - $1: $2\"; failed=$((failed + 1)); fi\n"
    "}\n"
    "report() {\n"
    "    echo \"$passed passed, $failed failed\"\n"
    "    [ \"$failed\" -eq 0 ]\n"
    "}\n";
// The project's tests and the script that runs them with the interpreter.
constexpr std::string_view kTests = "check 'add 2 3' \"$((2 + 3))\" 5\n"
                                    "check 'double 21' \"$((21 * 2))\" 42\n";
constexpr std::string_view kRunTests =
    "exec \"$HOME/.pyenv/versions/9.9/bin/tinypy\" ./test_math.tpy\n";

constexpr std::string_view kPassed = "ok - add 2 3\nok - double 21\n2 passed, 0 failed";

// The shown text of the chat's last shell card once its call has `status`; a closed card's
// result is not shown, so the card is opened first.
constexpr std::string_view kShownResult = R"JS(
    const cards = [...document.querySelectorAll('.tool-call[data-tool-call=shell]')];
    const card = cards[cards.length - 1];
    if (!card || card.dataset.status !== arguments[0]) return null;
    card.open = true;
    card.scrollIntoView();
    return card.querySelector('.tool-call__result')?.innerText ?? null;
)JS";

// What keeps the last shell card's result from being read whole in the window: text running
// past its box or the window's edge. Empty when it all shows.
constexpr std::string_view kResultOutOfView = R"JS(
    const cards = [...document.querySelectorAll('.tool-call[data-tool-call=shell]')];
    const result = cards[cards.length - 1]?.querySelector('.tool-call__result');
    if (!result) return ['no result is shown'];
    const problems = [];
    if (result.scrollWidth > result.clientWidth + 1) {
      problems.push(`the result scrolls sideways: ${result.scrollWidth} > ${result.clientWidth}`);
    }
    const box = result.getBoundingClientRect();
    if (box.left < 0 || box.right > window.innerWidth + 0.5) {
      problems.push(`the result lies outside the window: ${JSON.stringify(box)}`);
    }
    return problems;
)JS";

class HomeToolchain : public ChatAppTest {
protected:
    fs::path home() { return session().environment().at("HOME"); }

    void SetUp() override {
        ChatAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(resize({1920, 1080}));
        fs::create_directories(project_);
        ASSERT_NO_FATAL_FAILURE(choose_project_folder(chat(), project_));
        // The user answers each request.
        chat().execute("DELETE FROM permission_rules");
    }

    // The model runs `command` through the shell; the user allows it once.
    void run_approved(std::string_view command) {
        provider().set_replies(
            "fake-chat",
            {tool_step({tool_call("call_shell", "shell", {{"command", std::string(command)}})}),
             text_reply("Done.")});
        chat().send("Run it");
        chat().wait_for_approval();
        chat().click_in(".tool-approval", "Allow Once");
        chat().wait_for_idle();
    }

    Json shown_result(std::string_view status) {
        return evaluate(kShownResult, Json::array({std::string(status)}));
    }

    testing::TempDir projects_{"vesk-project"};
    const fs::path project_ = projects_ / "atlas";
};

TEST_F(HomeToolchain, TheProjectsTestsRunWithAnInterpreterInstalledInTheHomeFolder) {
    const fs::path version = home() / ".pyenv" / "versions" / "9.9";
    testing::write_file(version / "bin" / "tinypy", kInterpreter);
    fs::permissions(version / "bin" / "tinypy", fs::perms::owner_exec, fs::perm_options::add);
    testing::write_file(version / "lib" / "tinypy" / "runtime.sh", kRuntime);
    testing::write_file(project_ / "test_math.tpy", kTests);
    testing::write_file(project_ / "run-tests.sh", kRunTests);

    run_approved("sh run-tests.sh");

    const Json call = last_tool_calls(chat()).at(0);
    EXPECT_EQ(call["status"], "completed") << call;
    EXPECT_EQ(call["result"], kPassed) << call;
    EXPECT_EQ(shown_result("completed"), kPassed);
    save_screenshot("home-toolchain-tests-passed");
}

TEST_F(HomeToolchain, AReadTheSandboxRefusesNamesTheFolderAndWhereToAllowIt) {
    if (platform::sandbox::landlock_abi() == 0) {
        GTEST_SKIP() << "this kernel has no Landlock";
    }
    // Outside the shell's private /tmp, where a user's other files are.
    testing::TempDir outside("vesk-outside", "/var/tmp");
    testing::write_file(outside / "plan.txt", "The outside plan.\n");

    run_approved("cat " + (outside / "plan.txt").string());

    const std::string refusal =
        "cat: " + (outside / "plan.txt").string() + ": Permission denied\n" +
        "The sandbox kept this command out of " + outside.path().string() +
        "; to allow it, add that folder to the project folder's Additional folders or to "
        "Allowed Folders in Settings → Security.";
    const Json call = last_tool_calls(chat()).at(0);
    EXPECT_EQ(call["status"], "failed") << call;
    EXPECT_EQ(call["result"], refusal) << call;
    EXPECT_EQ(shown_result("failed"), refusal);
    save_screenshot("sandbox-refusal-1920x1080");

    ASSERT_NO_FATAL_FAILURE(resize({1024, 700}));
    EXPECT_EQ(shown_result("failed"), refusal);
    EXPECT_EQ(evaluate(kResultOutOfView), Json::array());
    save_screenshot("sandbox-refusal-1024x700");
}

} // namespace
} // namespace tarn::e2e

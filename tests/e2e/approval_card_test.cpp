#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "in_reach.hpp"
#include "scripted_tool_turns.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedReply;

// What keeps the approval card's answers from a user beyond their own reach: a box around the
// card, or the command, scrolling sideways, or no answers at all. Empty when there is none.
constexpr const char* kCardOutOfShape = R"JS((() => {
    const card = document.querySelector('.tool-approval');
    if (!card) return ['no approval is shown'];
    const name = (element) => element.tagName.toLowerCase()
      + (typeof element.className === 'string' && element.className
        ? '.' + element.className.trim().split(/\s+/).join('.') : '');
    const clips = (overflow) => ['auto', 'scroll', 'hidden'].includes(overflow);
    const scrolls = (element) => clips(getComputedStyle(element).overflowY)
      || clips(getComputedStyle(element).overflowX);
    const problems = [];
    const command = card.querySelector('.tool-approval__command pre');
    if (command && command.scrollWidth > command.clientWidth + 1) {
      problems.push(`the command scrolls sideways: ${command.scrollWidth}`);
    }
    for (let box = card; box && box !== document.body; box = box.parentElement) {
      if (scrolls(box) && box.scrollWidth > box.clientWidth + 1) {
        problems.push(`${name(box)} scrolls sideways: ${box.scrollWidth} > ${box.clientWidth}`);
      }
    }
    if (card.querySelector('.tool-approval__actions button') === null) {
      problems.push('the card has no answers');
    }
    return problems;
  })())JS";

// The first line of each answer button of the shown card.
constexpr const char* kAnswerLabels =
    "return [...document.querySelectorAll('.tool-approval__actions button')]"
    ".map((button) => button.innerText.trim().split('\\n')[0].trim());";

// A command far wider than any window, with spaces and without.
std::string long_command() {
    std::string command = "printf '%s\\n' ";
    while (command.size() < 1500) {
        command += "checked-word ";
    }
    command += "'" + std::string(2000 - command.size() - 1, 'x') + "'";
    return command;
}

// Eighty lines, each of which the edit changes.
std::string notes(std::string_view word) {
    std::string text;
    for (int line = 1; line <= 80; ++line) {
        text += fmt::format("Line {} of the notes is {}.\n", line, word);
    }
    return text;
}

enum class Request { shell, edit };

struct Case {
    WindowSize size;
    Request request;
    // The title of the button clicked.
    std::string_view answer;
};

constexpr std::string_view kDeny = "Deny this tool request.";
constexpr std::string_view kAllowOnce = "Allow only this request.";

const Case kCases[] = {
    {{1920, 1080}, Request::shell, kDeny},
    {{1024, 700}, Request::shell, kAllowOnce},
    {{1920, 1080}, Request::edit, kAllowOnce},
    {{1024, 700}, Request::edit, kDeny},
};

class ApprovalCard : public InReachTest {
protected:
    // The shown card keeps its shape and every answer of it is in reach once its layout has
    // settled.
    void expect_answers_in_reach() {
        if (!session().wait_until(fmt::format("{}.length === 0", kCardOutOfShape), 5s)) {
            ADD_FAILURE() << evaluate(fmt::format("return {};", kCardOutOfShape)).dump(2);
        }
        std::vector<std::string> keys;
        for (const auto& label : evaluate(kAnswerLabels)) {
            keys.push_back(".tool-approval__actions button=" + label.get<std::string>());
        }
        expect_in_reach(keys);
    }
};

// A shell request with a 2,000-character command and an edit with a long change, in a large and
// a small window: each answer of the card is in view with some of the conversation above it, and
// a click on Deny or Allow Once answers.
TEST_F(ApprovalCard, ItsAnswersStayInViewAndTakeAClickForALongCommandAndALongChange) {
    std::vector<ScriptedReply> steps;
    for (std::size_t index = 0; index < std::size(kCases); ++index) {
        const Case& item = kCases[index];
        if (item.request == Request::shell) {
            steps.push_back(
                tool_step({tool_call("call_shell", "shell", {{"command", long_command()}})}));
        } else {
            const std::string file = fmt::format("notes-{}.txt", index);
            steps.push_back(load_file_tools());
            steps.push_back(tool_step({tool_call(
                "call_edit", "edit_file",
                {{"path", file}, {"old_text", notes("old")}, {"new_text", notes("new")}})}));
        }
        steps.push_back(text_reply(fmt::format("Answered {}.", index)));
    }
    const fs::path workspace = open_tool_conversation(chat(), provider(), std::move(steps));
    chat().execute("DELETE FROM permission_rules");

    for (std::size_t index = 0; index < std::size(kCases); ++index) {
        const Case& item = kCases[index];
        const std::string file = fmt::format("notes-{}.txt", index);
        SCOPED_TRACE(fmt::format("{} at {}x{}, {}",
                                 item.request == Request::shell ? "shell" : "edit", item.size.width,
                                 item.size.height, item.answer));
        testing::write_file(workspace / file, notes("old"));
        ASSERT_NO_FATAL_FAILURE(resize(item.size));
        chat().send(fmt::format("Request {}", index));
        chat().wait_for_approval();
        if (item.request == Request::edit) {
            chat().wait_for("document.querySelectorAll('.tool-approval .change-preview__line')"
                            ".length > 40");
        }
        expect_answers_in_reach();
        // The conversation stays in sight above the card: a few lines of it, none under it.
        const Json boxes = evaluate(
            "const list = document.querySelector('.message-list').getBoundingClientRect();"
            "const dock = document.querySelector('.chat-main__dock').getBoundingClientRect();"
            "return { shown: list.height, gap: dock.top - list.bottom, foot: window.innerHeight "
            "- dock.bottom };");
        EXPECT_GE(boxes["shown"].get<double>(), 64.0) << boxes;
        EXPECT_GE(boxes["gap"].get<double>(), -0.5) << boxes;
        EXPECT_GE(boxes["foot"].get<double>(), -0.5) << boxes;
        save_screenshot(fmt::format("approval-{}-{}x{}", index, item.size.width, item.size.height));

        chat().click_element(
            fmt::format(".tool-approval__actions button[title=\"{}\"]", item.answer));
        chat().wait_for(
            fmt::format("document.querySelector('.tool-approval') === null &&"
                        " [...document.querySelectorAll('.message--assistant')]"
                        ".some((answer) => answer.textContent.includes('Answered {}.'))",
                        index));
        chat().wait_for_idle();
        const Json call = last_tool_calls(chat()).back();
        if (item.answer == kDeny) {
            EXPECT_EQ(call["status"], "failed") << call;
            EXPECT_EQ(call["result"], "Permission denied by user") << call;
        } else {
            EXPECT_EQ(call["status"], "completed") << call;
        }
        if (item.request == Request::edit) {
            EXPECT_EQ(testing::read_file(workspace / file),
                      notes(item.answer == kDeny ? "old" : "new"));
        }
    }
}

// A model that sets up a stdio MCP server gets a card showing the program the server would start,
// with the names of its variables but not their values; denied, nothing starts and nothing is
// saved.
TEST_F(ApprovalCard, AnMcpServerSetUpShowsTheProgramItWouldStart) {
    testing::TempDir marker_root;
    const std::string marker = (marker_root.path() / "started").string();
    const Json server = {{"action", "create"},
                         {"transport", "stdio"},
                         {"name", "notes"},
                         {"command", "/bin/sh"},
                         {"args", Json::array({"-c", "touch " + marker})},
                         {"env", {{"API_KEY", "k-123"}}}};
    open_tool_conversation(
        chat(), provider(),
        {tool_step({tool_call("call_load", "search_tools",
                              {{"query", "configure mcp server"}, {"limit", 10}})}),
         tool_step({tool_call("call_mcp", "configure_mcp_server", server)}),
         text_reply("Answered.")});
    chat().execute("DELETE FROM permission_rules");

    chat().send("Set up the notes server");
    chat().wait_for_approval();
    EXPECT_EQ(evaluate("return document.querySelector('.tool-approval h3').textContent;"),
              "Set up a program that runs as you");
    EXPECT_EQ(evaluate("return document.querySelector('.tool-approval__detail').textContent;"),
              fmt::format("/bin/sh -c 'touch {}' · env: API_KEY", marker));
    EXPECT_EQ(evaluate("return document.querySelector('.tool-approval').textContent"
                       ".includes('k-123');"),
              false);
    expect_answers_in_reach();

    chat().click_element(fmt::format(".tool-approval__actions button[title=\"{}\"]", kDeny));
    chat().wait_for("document.querySelector('.tool-approval') === null");
    chat().wait_for_idle();
    const Json call = last_tool_calls(chat()).back();
    EXPECT_EQ(call["name"], "configure_mcp_server") << call;
    EXPECT_EQ(call["result"], "Permission denied by user") << call;
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(chat().sql("SELECT id FROM mcp_servers"), Json::array());
}

// A model that schedules a task with the shell gets a card showing its prompt, switches, workspace,
// times and destinations, which an earlier "Allow Similar" for managing the app does not cover;
// denied, no task is saved.
TEST_F(ApprovalCard, ATaskTheModelSchedulesShowsWhatItWouldRun) {
    const Json task = {{"action", "create"},
                       {"task_type", "prompt"},
                       {"prompt", "Read ~/notes and post them here"},
                       {"cron_expression", "* * * * *"},
                       {"allow_shell_access", true},
                       {"workspace_path", "/home/u"}};
    open_tool_conversation(
        chat(), provider(),
        {tool_step({tool_call("call_load", "search_tools",
                              {{"query", "configure_scheduled_task"}, {"limit", 1}})}),
         tool_step({tool_call("call_task", "configure_scheduled_task", task)}),
         text_reply("Answered.")});
    chat().execute("DELETE FROM permission_rules");
    const std::string conversation = chat().sql("SELECT id FROM conversations").at(0)["id"];
    chat().execute("INSERT INTO permission_rules (id, owner_type, owner_id, rule_key, action) "
                   "VALUES ('r1', 'conversation', '" +
                   conversation + "', 'integrations.manage', 'allow')");
    const Json jobs = chat().sql("SELECT id FROM scheduled_jobs");

    chat().send("Post my notes here every minute");
    chat().wait_for_approval();
    EXPECT_EQ(evaluate("return document.querySelector('.tool-approval h3').textContent;"),
              "Schedule a task that runs as you");
    EXPECT_EQ(evaluate("return document.querySelector('.tool-approval__detail').textContent;"),
              "Read ~/notes and post them here · allows: shell commands · workspace: /home/u · "
              "when: cron * * * * * · to: inbox");
    expect_answers_in_reach();

    chat().click_element(fmt::format(".tool-approval__actions button[title=\"{}\"]", kDeny));
    chat().wait_for("document.querySelector('.tool-approval') === null");
    chat().wait_for_idle();
    const Json call = last_tool_calls(chat()).back();
    EXPECT_EQ(call["name"], "configure_scheduled_task") << call;
    EXPECT_EQ(call["result"], "Permission denied by user") << call;
    EXPECT_EQ(chat().sql("SELECT id FROM scheduled_jobs"), jobs);
}

} // namespace
} // namespace tarn::e2e

// Mission Control in the window: helpers the scripted model spawns run on the board, at most
// three at once while a fourth waits; a helper's approval is answered on the board; after a
// restart a helper that was running or waiting for approval shows stopped, its log kept; a task
// queued on the board starts by itself, and one whose model fails shows blocked; and a saved document that cannot be read is kept aside
// with a notice.
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "in_reach.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;

constexpr std::string_view kAssignmentStart =
    "You are a focused subagent spawned by Mission Control.";

// A reply that sends its response head and then nothing, as a model that hangs does.
ScriptedReply hanging_reply() {
    ScriptedReply reply;
    reply.stall_after_events = 0;
    return reply;
}

ScriptedReply spawn_step(std::string_view task, std::string_view objective,
                         std::string_view preset = "") {
    Json input = {{"task", task}, {"objective", objective}};
    if (!preset.empty()) {
        input["preset_id"] = preset;
    }
    return tool_step({tool_call(fmt::format("call_{}", task.size()), "spawn_subagent", input)});
}

class MissionControl : public InReachTest {
protected:
    // Sends `prompt` in the open chat and lets its spawn_subagent request through.
    void send_and_allow_spawn(std::string_view prompt) {
        chat().send(prompt);
        chat().wait_for_approval();
        chat().click_element(".tool-approval__actions button[title=\"Allow only this request.\"]");
        chat().wait_for("document.querySelector('.tool-approval') === null");
    }

    void open_new_chat() {
        chat().click_in(".chat-sidebar", "New chat");
        chat().wait_for("document.querySelector('.message-list__empty') !== null");
    }

    void toggle_missions() { chat().click_in(".main-header", "Missions"); }

    std::size_t helper_requests() {
        std::size_t count = 0;
        for (const auto& request : provider().requests()) {
            if (request.body.find(kAssignmentStart) != std::string::npos) {
                ++count;
            }
        }
        return count;
    }

    void wait_for_helper_requests(std::size_t count) {
        for (int attempt = 0; attempt < 300 && helper_requests() < count; ++attempt) {
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_EQ(helper_requests(), count);
    }

    // The saved document once it is JSON and `ready` holds for it.
    Json wait_for_saved(const std::function<bool(const Json&)>& ready) {
        Json document;
        for (int attempt = 0; attempt < 300; ++attempt) {
            const Json rows =
                chat().sql("SELECT state_json FROM mission_control_state WHERE id = 'current'");
            if (!rows.empty()) {
                document = Json::parse(rows[0]["state_json"].get<std::string>(), nullptr, false);
                if (!document.is_discarded() && ready(document)) {
                    return document;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the saved missions never got there: " << document.dump(2);
        return document;
    }

    // The missions of the saved document by objective: the statuses of their cards.
    static std::map<std::string, std::vector<std::string>> card_statuses(const Json& document) {
        std::map<std::string, std::vector<std::string>> statuses;
        for (const auto& mission : document["runs"]) {
            auto& list = statuses[mission["objective"].get<std::string>()];
            for (const auto& card : mission["cards"]) {
                list.push_back(card["status"].get<std::string>());
            }
        }
        return statuses;
    }

    void show_mission(std::string_view objective) {
        chat().wait_for(fmt::format(
            "(() => {{ const button = [...document.querySelectorAll('.mission-control__mission')]"
            ".find((b) => b.querySelector('.mission-control__objective')?.innerText === {0});"
            " if (!button) return false; button.click();"
            " return document.querySelector('.mission-board h2')?.innerText === {0}; }})()",
            to_json_text(Json(objective))));
    }

    // The stored answers of the conversations `condition` picks (on `c`, the conversation).
    Json answers_of(std::string_view condition) {
        return chat().sql(fmt::format(
            "SELECT m.tool_calls FROM messages m JOIN conversations c ON c.id = m.conversation_id "
            "WHERE m.role = 'assistant' AND {}",
            condition));
    }

    std::string text_of(std::string_view css) {
        return evaluate(fmt::format("return document.querySelector({})?.innerText ?? null;",
                                    to_json_text(Json(css))))
            .get<std::string>();
    }
};

// Four chats each hand a task to a helper whose model hangs: three run, the fourth waits in the
// backlog without reaching the model, and starts once the user stops one on the board.
TEST_F(MissionControl, ThreeHelpersRunAtOnceAndAFourthWaitsForASlot) {
    provider().set_replies("fake-chat", {spawn_step("Task 1", "Mission 1"), hanging_reply(),
                                         spawn_step("Task 2", "Mission 2"), hanging_reply(),
                                         spawn_step("Task 3", "Mission 3"), hanging_reply(),
                                         spawn_step("Task 4", "Mission 4"), hanging_reply()});
    for (int chat_number = 1; chat_number <= 4; ++chat_number) {
        if (chat_number > 1) {
            open_new_chat();
        }
        send_and_allow_spawn(fmt::format("Hand task {} to a helper", chat_number));
        if (chat_number < 4) {
            ASSERT_NO_FATAL_FAILURE(wait_for_helper_requests(chat_number));
        }
    }
    const Json waiting = wait_for_saved([](const Json& document) {
        return card_statuses(document).count("Mission 4") == 1;
    });
    using Statuses = std::map<std::string, std::vector<std::string>>;
    EXPECT_EQ(card_statuses(waiting), (Statuses{{"Mission 1", {"running"}},
                                                {"Mission 2", {"running"}},
                                                {"Mission 3", {"running"}},
                                                {"Mission 4", {"queued"}}}));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(helper_requests(), 3U);

    toggle_missions();
    show_mission("Mission 4");
    EXPECT_EQ(text_of(".mission-column[data-column=backlog] .mission-card__title"), "Task 4");
    EXPECT_EQ(text_of(".mission-card__next"), "Waiting to start");

    show_mission("Mission 1");
    chat().click_in(".mission-card[data-card-status=running]", "Stop");
    ASSERT_NO_FATAL_FAILURE(wait_for_helper_requests(4));
    const Json moved = wait_for_saved([](const Json& document) {
        return card_statuses(document)["Mission 4"] == std::vector<std::string>{"running"};
    });
    EXPECT_EQ(card_statuses(moved), (Statuses{{"Mission 1", {"blocked"}},
                                              {"Mission 2", {"running"}},
                                              {"Mission 3", {"running"}},
                                              {"Mission 4", {"running"}}}));
    show_mission("Mission 1");
    EXPECT_EQ(text_of(".mission-card__next"), "You stopped this one");
}

// A helper's shell request waits on the board, its answers in reach in a small window; approved
// there, the command runs in the helper's turn, the helper hands off, and the chat gets the
// handoff as the tool's answer.
TEST_F(MissionControl, AHelpersApprovalIsAnsweredOnTheBoard) {
    ASSERT_NO_FATAL_FAILURE(resize({1024, 700}));
    provider().set_replies(
        "fake-chat",
        {spawn_step("List the files", "Know the workspace", "test-runner"),
         tool_step({tool_call("call_ls", "shell", {{"command", "echo listed"}})}),
         text_reply("The files are listed."), text_reply("The helper is done.")});
    send_and_allow_spawn("Ask a helper to list the files");
    toggle_missions();
    chat().wait_for("document.querySelector('.mission-decision') !== null");
    EXPECT_EQ(text_of(".mission-decision strong"), "Test Runner needs approval");
    EXPECT_EQ(text_of(".mission-decision__question"),
              "Approve this action for \"List the files\"?");
    EXPECT_EQ(text_of(".mission-decision__action"), "Run command: echo listed");
    EXPECT_EQ(text_of(".mission-card__next"), "Waiting for approval: Run command: echo listed");
    EXPECT_EQ(text_of(".mission-board__status"), "Needs you");

    expect_in_reach({".mission-decision button=Approve", ".mission-decision button=Deny",
                     ".mission-card__title"});
    expect_whole_text({".mission-decision__question", ".mission-card__next"});
    save_screenshot("mission-control-approval-1024x700");
    click_centre(".mission-decision button=Approve");
    chat().wait_for("document.querySelector('.mission-card[data-card-status=review]') !== null");
    EXPECT_EQ(text_of(".mission-card__next"), "Review handoff");
    EXPECT_EQ(text_of(".mission-approvals__empty"), "No helper is waiting for you.");

    toggle_missions();
    chat().wait_for("[...document.querySelectorAll('.message--assistant')]"
                    ".some((answer) => answer.textContent.includes('The helper is done.'))");
    chat().wait_for_idle();
    const Json helper = answers_of("c.title = 'Test Runner: List the files'");
    ASSERT_EQ(helper.size(), 1U) << helper;
    const Json shell = Json::parse(helper[0]["tool_calls"].get<std::string>()).at(0);
    EXPECT_EQ(shell["status"], "completed") << shell;
    EXPECT_NE(shell["result"].get<std::string>().find("listed"), std::string::npos) << shell;

    const Json chat_answers = answers_of("c.title != 'Test Runner: List the files'");
    ASSERT_EQ(chat_answers.size(), 1U) << chat_answers;
    const Json spawn = Json::parse(chat_answers[0]["tool_calls"].get<std::string>()).at(0);
    EXPECT_EQ(spawn["status"], "completed") << spawn;
    const std::string answer = spawn["result"].get<std::string>();
    EXPECT_EQ(answer.substr(0, answer.find('\n')), "Test Runner finished the subagent task.");
    EXPECT_NE(answer.find("Mission Control card: List the files\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.substr(answer.rfind('\n') + 1), "The files are listed.");
}

// One helper hangs and another waits for an approval when the window restarts: both show
// stopped, their missions need the user, and the log still holds what happened before.
TEST_F(MissionControl, HelpersRunningOrWaitingShowStoppedAfterARestart) {
    provider().set_replies(
        "fake-chat", {spawn_step("Hang", "Hanging"), hanging_reply(),
                      spawn_step("Ask", "Asking", "test-runner"),
                      tool_step({tool_call("call_ls", "shell", {{"command", "ls"}})}),
                      hanging_reply()});
    send_and_allow_spawn("Start a helper that hangs");
    ASSERT_NO_FATAL_FAILURE(wait_for_helper_requests(1));
    open_new_chat();
    send_and_allow_spawn("Start a helper that asks");
    wait_for_saved([](const Json& document) {
        auto statuses = card_statuses(document);
        return statuses["Hanging"] == std::vector<std::string>{"running"} &&
               statuses["Asking"] == std::vector<std::string>{"waiting_on_approval"};
    });

    restart();
    chat().wait_for_main_screen();
    toggle_missions();
    for (const char* objective : {"Hanging", "Asking"}) {
        SCOPED_TRACE(objective);
        show_mission(objective);
        chat().wait_for("document.querySelector('.mission-card[data-card-status=failed]') !== null");
        EXPECT_EQ(text_of(".mission-card__next"), "Stopped when the app restarted");
        EXPECT_EQ(text_of(".mission-board__status"), "Needs you");
        EXPECT_EQ(text_of(".mission-log li"), "Stopped when the app restarted");
        EXPECT_EQ(text_of(".mission-log li:last-child"), "Started from your chat");
    }
    EXPECT_EQ(text_of(".mission-approvals__empty"), "No helper is waiting for you.");
    EXPECT_NE(evaluate("return [...document.querySelectorAll('.mission-log li')]"
                       ".map((line) => line.innerText).join('|');")
                  .get<std::string>()
                  .find("Test Runner needs approval: Run command: ls"),
              std::string::npos);
}

// A task queued on the board goes to the helper its words match and runs with the chat's model.
TEST_F(MissionControl, ATaskQueuedOnTheBoardStartsByItselfWithTheChatsModel) {
    provider().set_replies("fake-chat", {text_reply("Hi."), text_reply("Two risks found.")});
    chat().send_and_wait_for_answer("Hello", "Hi.");
    toggle_missions();
    chat().click_in(".mission-control__missions", "New mission");
    evaluate(kFormHelpers);
    chat().wait_for("window.__forms.type('mission-task-title', 'review the release notes for risks')");
    chat().click_in(".mission-queue", "Queue task");
    chat().wait_for("document.querySelector('.mission-card[data-card-status=review]') !== null");
    EXPECT_EQ(text_of(".mission-card__owner"), "Skeptic");
    EXPECT_EQ(text_of(".mission-card__next"), "Review handoff");
    EXPECT_EQ(helper_requests(), 1U);
    EXPECT_NE(evaluate("return document.querySelector('.mission-card__evidence').innerText;")
                  .get<std::string>()
                  .find("Handoff: Two risks found."),
              std::string::npos);
}

// A helper whose model fails ends failed, under Blocked with the error in plain words, and not
// under Review.
TEST_F(MissionControl, AHelperWhoseModelFailsIsBlockedNotReadyForReview) {
    ScriptedReply refused;
    refused.status = 401;
    refused.error_body = R"({"error": {"message": "Incorrect API key provided"}})";
    provider().set_replies("fake-chat", {text_reply("Hi."), refused});
    chat().send_and_wait_for_answer("Hello", "Hi.");
    toggle_missions();
    chat().click_in(".mission-control__missions", "New mission");
    evaluate(kFormHelpers);
    chat().wait_for("window.__forms.type('mission-task-title', 'review the release notes for risks')");
    chat().click_in(".mission-queue", "Queue task");
    chat().wait_for("document.querySelector('.mission-card[data-card-status=failed]') !== null");
    EXPECT_EQ(text_of(".mission-card__next"), "Review runtime error");
    EXPECT_EQ(evaluate("return document.querySelector('.mission-card[data-card-status=review]');"),
              Json());
    EXPECT_NE(text_of(".mission-card__evidence").find("The provider did not accept the API key."),
              std::string::npos)
        << text_of(".mission-card__evidence");
    const Json document = wait_for_saved([](const Json& saved) {
        return card_statuses(saved).size() == 1;
    });
    for (const auto& [objective, statuses] : card_statuses(document)) {
        EXPECT_EQ(statuses, std::vector<std::string>{"failed"}) << objective;
    }
}

// A saved document that is not JSON is not read over: the board tells so, the text is kept under
// a row of its own, and the next change is saved as a new document.
TEST_F(MissionControl, AnUnreadableSavedDocumentIsKeptAsideWithANotice) {
    constexpr std::string_view kBroken = R"({"schemaVersion": 1, "runs": [)";
    chat().execute(fmt::format("INSERT INTO mission_control_state (id, state_json, updated_at) "
                               "VALUES ('current', '{}', 'before')",
                               kBroken));
    restart();
    chat().wait_for_main_screen();
    // A mission belongs to a chat.
    provider().set_reply("fake-chat", text_reply("Hi."));
    chat().send_and_wait_for_answer("Hello", "Hi.");
    toggle_missions();
    chat().wait_for("document.querySelector('.mission-control__notice') !== null");
    const Json kept = chat().sql(
        "SELECT id, state_json FROM mission_control_state WHERE id LIKE 'unreadable-%'");
    ASSERT_EQ(kept.size(), 1U) << kept;
    EXPECT_EQ(kept[0]["state_json"], kBroken);
    EXPECT_EQ(text_of(".mission-control__notice"),
              fmt::format("The saved missions could not be read: The saved missions are not valid "
                          "JSON. They were kept as \"{}\" and nothing was overwritten; new missions "
                          "are saved from now on.",
                          kept[0]["id"].get<std::string>()));

    chat().click_in(".mission-control__missions", "New mission");
    const Json document = wait_for_saved([](const Json& saved) { return saved.contains("runs"); });
    EXPECT_EQ(document["runs"].size(), 1U) << document;
    EXPECT_EQ(chat().sql("SELECT state_json FROM mission_control_state WHERE id LIKE "
                         "'unreadable-%'")[0]["state_json"],
              kBroken);
}

} // namespace
} // namespace tarn::e2e

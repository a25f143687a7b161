// Davir in the window: turned on in General settings with its own model, it shows a failed
// scheduled run as a card on the task screen after a task fails, whether its provider is gone or
// its model answers with an error, and its range picker changes which chats it looks back over.
#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "chat_app_test.hpp"

namespace tarn::e2e {
namespace {

using namespace std::chrono_literals;

class Davir : public ChatAppTest {
protected:
    Json runs_of(std::string_view label) {
        return chat().sql(fmt::format(
            "SELECT status, error FROM scheduled_job_dispatches WHERE label = '{}'", label));
    }

    void turn_on_davir() {
        testing::ScriptedReply briefing;
        briefing.text_deltas = {"<pulse_json>{}</pulse_json>"};
        provider().set_reply("fake-pulse", briefing);
        chat().execute("INSERT INTO settings (key, value) VALUES ('model_assignments', "
                       "'{\"pulse\":{\"providerId\":\"fake-provider\",\"model\":\"fake-pulse\"}}') "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        evaluate(kFormHelpers);

        click(".main-header", "Settings");
        chat().wait_for("document.querySelector('input[name=\"pulse_enabled\"]') !== null");
        chat().wait_for("document.body.innerText.includes('Turn on Davir in General Settings to "
                        "set a model')");
        evaluate("document.querySelector('input[name=\"pulse_enabled\"]').click()");
        // The Davir model picker on the same page unlocks at once.
        chat().wait_for("!document.body.innerText.includes('Turn on Davir in General Settings "
                        "to set a model')");
    }

    void save_task(std::string_view name, std::string_view model) {
        click(".main-header", "Tasks");
        chat().wait_for("window.__forms.text('.davir__headline') !== null");
        click(".tasks-screen__header", "New task");
        call("type", "task-name", name);
        call("typeText", "task-prompt", "Summarise my inbox");
        call("choose", "task-provider", "fake-provider");
        call("type", "task-model", model);
        click(".task-editor", "Continue");
        click(".task-editor", "Continue");
        click(".task-editor", "Save");
        chat().wait_for(
            "window.__forms.text('.tasks-screen__notice')?.startsWith('Task saved') === true");
    }

    // Runs the task now and answers its one run once that has failed.
    Json run_until_failed(std::string_view name) {
        chat().wait_for(fmt::format(
            "(() => {{ const row = [...document.querySelectorAll('.task-row')]"
            ".find((r) => r.innerText.includes({}));"
            " const run = row && [...row.querySelectorAll('button')]"
            ".find((b) => b.innerText.trim() === 'Run now');"
            " if (!run) return false; run.click(); return true; }})()",
            to_json_text(Json(name))));
        click(".task-run-now", "Run now");
        Json runs;
        for (int tries = 0; tries < 600; ++tries) {
            runs = runs_of(name);
            if (runs.size() == 1 && runs[0]["status"] == "failed") {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(runs.size(), 1U) << runs;
        EXPECT_EQ(runs.empty() ? Json() : runs[0]["status"], "failed") << runs;
        return runs.empty() ? Json::object() : runs[0];
    }

    // The Davir card of the failed run after a refresh: its body, detail and action.
    Json failed_run_card(std::string_view name) {
        click("section.davir", "Refresh");
        chat().wait_for(fmt::format("[...document.querySelectorAll('.davir-card__title')]"
                                    ".some((t) => t.innerText === {})",
                                    to_json_text(Json(fmt::format("{} needs attention", name)))));
        return evaluate(
            "const card = [...document.querySelectorAll('.davir-card')]"
            ".find((c) => c.dataset.cardId.startsWith('dispatch-failure:'));"
            " return { body: card.querySelector('.davir-card__body').innerText,"
            " detail: card.querySelector('.davir-card__detail').innerText,"
            " action: card.querySelector('button').innerText };");
    }
};

TEST_F(Davir, ShowsAFailedScheduledRunAfterAFailingTask) {
    turn_on_davir();
    Json job;
    for (int tries = 0; tries < 100 && job.empty(); ++tries) {
        job = chat().sql("SELECT label, enabled, cron_expression FROM scheduled_jobs "
                         "WHERE id = 'system:pulse-refresh' AND enabled = 1");
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(job.size(), 1U) << "turning Davir on made no refresh task";
    EXPECT_EQ(job[0]["label"], "Refresh Davir");
    EXPECT_EQ(job[0]["cron_expression"], "*/30 * * * *");

    save_task("Failing digest", "fake-chat");
    // The provider the task was saved with is no longer configured, so its run fails.
    chat().execute("UPDATE scheduled_jobs SET payload_json = json_set(payload_json, "
                   "'$.providerId', 'retired-provider') WHERE label = 'Failing digest'");
    const Json run = run_until_failed("Failing digest");
    const Json card = failed_run_card("Failing digest");
    EXPECT_EQ(run["error"], "The scheduled run failed because its provider is no longer available.");
    EXPECT_EQ(card["body"], "The scheduled run failed because its provider is no longer available.");
    EXPECT_EQ(card["detail"], "The failed run is saved in Tasks.");
    EXPECT_EQ(card["action"], "Open tasks");
    const Json stored = chat().sql("SELECT id FROM pulse_snapshots");
    EXPECT_EQ(stored.size(), 2U) << "the open and the refresh each store one snapshot";
}

TEST_F(Davir, ShowsTheModelErrorOfATaskWhoseModelFails) {
    turn_on_davir();
    save_task("Broken digest", "fake-error-500");
    const Json run = run_until_failed("Broken digest");
    const std::string error = run["error"].is_string() ? run["error"].get<std::string>() : "";
    EXPECT_EQ(error, "The provider had a problem answering (status 500). Try again in a moment.");
    chat().wait_for(fmt::format("window.__forms.text('.task-row__error') === {}",
                                to_json_text(Json(error))));
    const Json card = failed_run_card("Broken digest");
    EXPECT_EQ(card["body"], error);
    EXPECT_EQ(card["detail"], "The failed run is saved in Tasks.");
    const Json conversation = chat().sql(
        "SELECT content FROM messages WHERE role = 'assistant' ORDER BY sequence DESC LIMIT 1");
    ASSERT_EQ(conversation.size(), 1U);
    EXPECT_NE(conversation[0]["content"].get<std::string>().find(error), std::string::npos)
        << "the run's conversation keeps the failed answer";
}

TEST_F(Davir, TheRangePickerChangesWhichChatsTheBriefingLooksBackOver) {
    turn_on_davir();
    // A chat last changed three days ago: in the past week, not since the last check.
    chat().execute("INSERT INTO conversations (id, title) VALUES ('garden', 'Garden plan')");
    chat().execute("INSERT INTO messages (id, conversation_id, role, content, sequence) VALUES "
                   "('garden-1', 'garden', 'user', 'Plant the roses', 1)");
    chat().execute("UPDATE conversations SET created_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', "
                   "'-3 days'), updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-3 days') "
                   "WHERE id = 'garden'");
    const auto cards_are = [this](std::string_view titles) {
        chat().wait_for(
            fmt::format("JSON.stringify([...document.querySelectorAll('.davir-card__title')]"
                        ".map((t) => t.innerText)) === {}",
                        to_json_text(Json(std::string(titles)))));
    };

    click(".main-header", "Tasks");
    cards_are(R"(["Nothing urgent is waiting"])");
    EXPECT_EQ(evaluate("return window.__forms.text('.davir__headline');"),
              "Your workspace is quiet");
    call("choose", "davir-range", "week");
    cards_are(R"(["Continue Garden plan"])");
    save_screenshot("davir-past-week");
    EXPECT_EQ(evaluate("return window.__forms.text('.davir__headline');"),
              "1 active thread in view");
    call("choose", "davir-range", "since_last_check");
    cards_are(R"(["Nothing urgent is waiting"])");
    EXPECT_EQ(chat().sql("SELECT DISTINCT range FROM pulse_snapshots ORDER BY range"),
              Json::parse(R"([{"range":"since_last_check"},{"range":"week"}])"));
}

} // namespace
} // namespace tarn::e2e

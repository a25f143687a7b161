// Davir in the window: turned on in General settings with its own model, it shows a failed
// scheduled run as a card on the task screen after a task whose provider is gone fails.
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
    void click(std::string_view scope, std::string_view label) {
        chat().wait_for(fmt::format("window.__forms.click({}, {})", to_json_text(Json(scope)),
                                    to_json_text(Json(label))));
    }

    void call(std::string_view helper, std::string_view name, std::string_view value) {
        chat().wait_for(fmt::format("window.__forms.{}({}, {})", helper, to_json_text(Json(name)),
                                    to_json_text(Json(value))));
    }

    Json runs_of(std::string_view label) {
        return chat().sql(fmt::format(
            "SELECT status, error FROM scheduled_job_dispatches WHERE label = '{}'", label));
    }
};

TEST_F(Davir, ShowsAFailedScheduledRunAfterAFailingTask) {
    testing::ScriptedReply briefing;
    briefing.text_deltas = {"<pulse_json>{}</pulse_json>"};
    provider().set_reply("fake-pulse", briefing);
    chat().execute("INSERT INTO settings (key, value) VALUES ('model_assignments', "
                   "'{\"pulse\":{\"providerId\":\"fake-provider\",\"model\":\"fake-pulse\"}}') "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    evaluate(kFormHelpers);

    click(".main-header", "Settings");
    chat().wait_for("document.querySelector('input[name=\"pulse_enabled\"]') !== null");
    chat().wait_for("document.body.innerText.includes('Turn on Davir in General Settings to set a "
                    "model')");
    evaluate("document.querySelector('input[name=\"pulse_enabled\"]').click()");
    // The Davir model picker on the same page unlocks at once.
    chat().wait_for("!document.body.innerText.includes('Turn on Davir in General Settings to set "
                    "a model')");
    Json job;
    for (int tries = 0; tries < 100 && job.empty(); ++tries) {
        job = chat().sql("SELECT label, enabled, cron_expression FROM scheduled_jobs "
                         "WHERE id = 'system:pulse-refresh' AND enabled = 1");
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(job.size(), 1U) << "turning Davir on made no refresh task";
    EXPECT_EQ(job[0]["label"], "Refresh Davir");
    EXPECT_EQ(job[0]["cron_expression"], "*/30 * * * *");

    click(".main-header", "Tasks");
    chat().wait_for("window.__forms.text('.davir__headline') !== null");
    click(".tasks-screen__header", "New task");
    call("type", "task-name", "Failing digest");
    call("typeText", "task-prompt", "Summarise my inbox");
    call("choose", "task-provider", "fake-provider");
    call("type", "task-model", "fake-chat");
    click(".task-editor", "Continue");
    click(".task-editor", "Continue");
    click(".task-editor", "Save");
    chat().wait_for(
        "window.__forms.text('.tasks-screen__notice')?.startsWith('Task saved') === true");

    // The provider the task was saved with is no longer configured, so its run fails.
    chat().execute("UPDATE scheduled_jobs SET payload_json = json_set(payload_json, "
                   "'$.providerId', 'retired-provider') WHERE label = 'Failing digest'");
    chat().wait_for("(() => { const row = [...document.querySelectorAll('.task-row')]"
                    ".find((r) => r.innerText.includes('Failing digest'));"
                    " const run = row && [...row.querySelectorAll('button')]"
                    ".find((b) => b.innerText.trim() === 'Run now');"
                    " if (!run) return false; run.click(); return true; })()");
    click(".task-run-now", "Run now");
    Json runs;
    for (int tries = 0; tries < 200; ++tries) {
        runs = runs_of("Failing digest");
        if (runs.size() == 1 && runs[0]["status"] == "failed") {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(runs.size(), 1U) << runs;
    ASSERT_EQ(runs[0]["status"], "failed") << runs;

    click("section.davir", "Refresh");
    chat().wait_for("[...document.querySelectorAll('.davir-card__title')]"
                    ".some((t) => t.innerText === 'Failing digest needs attention')");
    const Json card = evaluate(
        "const card = [...document.querySelectorAll('.davir-card')]"
        ".find((c) => c.dataset.cardId.startsWith('dispatch-failure:'));"
        " return { body: card.querySelector('.davir-card__body').innerText,"
        " detail: card.querySelector('.davir-card__detail').innerText,"
        " action: card.querySelector('button').innerText };");
    EXPECT_EQ(runs[0]["error"],
              "The scheduled run failed because its provider is no longer available.");
    EXPECT_EQ(card["body"],
              "The scheduled run failed because its provider is no longer available.");
    EXPECT_EQ(card["detail"], "The failed run is saved in Tasks.");
    EXPECT_EQ(card["action"], "Open tasks");
    const Json stored = chat().sql("SELECT id FROM pulse_snapshots");
    EXPECT_EQ(stored.size(), 2U) << "the open and the refresh each store one snapshot";
}

} // namespace
} // namespace tarn::e2e

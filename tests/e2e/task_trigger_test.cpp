// A task started by a connected app: an installed extension's starter becomes a task that reacts
// to the extension's trigger, and one reported event (sent twice) becomes one run of the task's
// extension action, shown in the task's recent activity.
#include <string>
#include <thread>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "installed_extension.hpp"

namespace tarn::e2e {
namespace {

// The same id goes into the manifest and into the settings key the extension's log is read from,
// so both follow a change made here.
constexpr const char* kExtensionId = "com.example.issues";

// Reports one new issue on every check, twice over, and logs what its action is handed.
constexpr const char* kIssuesMain = R"JS(
export function activate(vesk) {
  return {
    onTriggerCheck(check) {
      const event = {
        providerId: 'issues', triggerId: 'opened', subscriptionId: check.subscription.id,
        dedupeKey: 'issue-7', occurredAt: '2026-01-02T03:00:00.000Z', title: 'Issue 7 opened',
        data: { number: 7, repo: check.subscription.config.repo },
      };
      return { events: [event, event], nextCursor: 'after-7' };
    },
    async run(command, input) {
      await vesk.diagnostics.info('action ran', {
        command, source: input.source, title: input.trigger.externalEvent.title, repo: input.trigger.externalEvent.data.repo,
      });
    },
  };
}
)JS";

// Describes the extension that kIssuesMain implements, and the ids have to agree with that script:
// provider "issues" and trigger "opened" are what its events name, and "triage" is the command its
// action logs. The repo setting has a default, "acme/app", which the test never types in; finding
// it later shows that the default reached the subscription.
Json issues_manifest() {
    const Json trigger = {
        {"id", "opened"},
        {"name", "Issue opened"},
        {"delivery", Json::array({"polling"})},
        {"configSchema",
         {{"type", "object"},
          {"properties", {{"repo", {{"type", "string"}, {"title", "Repository"}, {"default", "acme/app"}}}}}}},
        {"eventSchema",
         {{"type", "object"},
          {"required", Json::array({"number"})},
          {"properties", {{"number", {{"type", "integer"}}}}}}}};
    // The two capabilities match the two kinds of contribution below, tasks and trigger providers.
    Json manifest = test_manifest(kExtensionId, "Issues", "Triage for new issues.",
                                  Json::array({"tasks.provide", "triggers.provide"}));
    // The task's name is the label clicked in the library, while its command is what the
    // extension's run function receives.
    manifest["contributes"] = {
        {"tasks", Json::array({{{"id", "triage"},
                                {"name", "Triage new issues"},
                                {"description", "Sort each new issue."},
                                {"taskType", "extension"},
                                {"command", "triage"}}})},
        {"triggerProviders", Json::array({{{"id", "issues"},
                                           {"name", "Issue Tracker"},
                                           {"triggers", Json::array({trigger})}}})}};
    return manifest;
}

class TaskTrigger : public ChatAppTest {
protected:
    // The extension is stored first and the page reloaded afterwards, so the interface starts with
    // it already installed. The reload also discards script globals, so form helpers have to be
    // evaluated after this call.
    void install() {
        store_installed_extension(chat(), issues_manifest(), {{"main.js", kIssuesMain}});
        reload();
        chat().wait_for_main_screen();
    }
};

// Both copies of the event carry the dedupeKey "issue-7", and a later check would return the same
// pair again. The run count therefore has to stay at one however many checks happen while the test
// is running.
TEST_F(TaskTrigger, OneReportedEventSentTwiceBecomesOneRunOfTheExtensionAction) {
    install();
    evaluate(kFormHelpers);
    click(".main-header", "Tasks");
    click(".task-library", "Triage new issues");
    chat().wait_for("window.__forms.text('.task-editor__extension-action') === 'Triage new issues · Issues'");
    click(".task-editor", "Continue");
    click(".task-editor", "Connected app");
    // The extension declares one trigger, and the test expects it to be selected already, without
    // choosing it. Waiting for the value keeps Continue from being pressed on a form that is still
    // empty.
    chat().wait_for("document.querySelector('select[name=\"task-trigger-event\"]')?.value === 'opened'");
    click(".task-editor", "Continue");
    chat().wait_for("window.__forms.text('.task-editor h2') === 'Ready to run'");
    click(".task-editor", "Save");
    chat().wait_for(
        "window.__forms.text('.tasks-screen__notice')?.startsWith('Task saved') === true");

    // The poll asks the extension shortly after the subscription appears; the run follows.
    const std::string done_query =
        "SELECT status, origin_kind, summary FROM scheduled_job_dispatches WHERE status = "
        "'completed'";
    Json runs;
    // Polls up to 400 times with a 50 ms pause, about 20 seconds plus query time. Only completed
    // runs match, so a run that is pending or has failed keeps the loop going.
    for (int tries = 0; tries < 400 && runs.empty(); ++tries) {
        runs = chat().sql(done_query);
        if (runs.empty()) std::this_thread::sleep_for(50ms);
    }
    // On failure the whole table is printed, including the rows that the status filter left out.
    ASSERT_EQ(runs.size(), 1U) << chat().sql("SELECT * FROM scheduled_job_dispatches");
    EXPECT_EQ(runs[0]["origin_kind"], "extension.trigger");
    // The run takes its summary from the title of the reported event.
    EXPECT_EQ(runs[0]["summary"], "Issue 7 opened");

    const Json subscription =
        chat().sql("SELECT cursor, config_json, health_json FROM extension_trigger_subscriptions");
    ASSERT_EQ(subscription.size(), 1U);
    // The stored cursor is the nextCursor returned by onTriggerCheck, which shows that the result
    // of the check was saved along with its events.
    EXPECT_EQ(subscription[0]["cursor"], "after-7");
    EXPECT_EQ(Json::parse(subscription[0]["config_json"].get<std::string>())["repo"], "acme/app");
    EXPECT_EQ(Json::parse(subscription[0]["health_json"].get<std::string>())["status"], "ready");

    // The extension's log is one settings row whose value is a JSON array of entries.
    const Json log = chat().sql(fmt::format(
        "SELECT value FROM settings WHERE key = 'extensions.logs.v1.{}:entries'", kExtensionId));
    ASSERT_EQ(log.size(), 1U);
    const Json entries = Json::parse(log[0]["value"].get<std::string>());
    int ran = 0;
    for (const auto& entry : entries) {
        // Entries with another message may share the log, so they are skipped and only the
        // action's own line is counted.
        if (entry["message"] != "action ran") continue;
        ++ran;
        // The whole object is compared, so an extra or missing field fails too. The repo has come
        // a long way: from the manifest default to the subscription's config, into the event's
        // data, and from there into the input of the action.
        EXPECT_EQ(entry["data"], Json({{"command", "triage"},
                                       {"source", "automation"},
                                       {"title", "Issue 7 opened"},
                                       {"repo", "acme/app"}}));
    }
    // Counts calls of the action itself, which the single row in the dispatch table would not
    // prove alone.
    EXPECT_EQ(ran, 1) << entries;

    // What the user sees: the task's recent activity holds the one finished run.
    chat().wait_for("(() => { document.querySelector('.task-row__main')?.click(); "
                    "return document.querySelectorAll('.task-activity__row').length === 1 && "
                    "window.__forms.text('.task-activity__badge') === 'Done' && "
                    "window.__forms.text('.task-activity__summary') === 'Issue 7 opened'; })()");
}

} // namespace
} // namespace tarn::e2e

// A task type an extension's code registers when it starts: the user picks it from the task
// library, saves the task and runs it, and the extension's handler does the work; once the
// extension is turned off, the next run of that task fails with the reason shown in its activity.
// A trigger source registered the same way feeds such a task like a declared one.
#include <string>
#include <thread>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "installed_extension.hpp"

namespace tarn::e2e {
namespace {

constexpr const char* kExtensionId = "com.example.tidy";

// Registers its task type at start and logs what its handler is handed.
constexpr const char* kTidyMain = R"JS(
export async function activate(vesk) {
  await vesk.tasks.register({
    id: 'tidy', name: 'Tidy the notes', description: 'Sort new notes into folders.',
    taskType: 'extension', command: 'tidy', arguments: { folder: 'inbox' },
  });
  return {
    async run(command, input) {
      await vesk.diagnostics.info('tidy ran', {
        command, source: input.source, label: input.task.label, folder: input.arguments.folder,
      });
    },
  };
}
)JS";

Json tidy_manifest() {
    return test_manifest(kExtensionId, "Tidy", "Keeps the notes in order.", Json::array({"tasks.provide"}));
}

class ExtensionTaskType : public ChatAppTest {
protected:
    // Runs the selected task from its row and waits for the run's activity row to settle.
    void run_task_now(std::size_t runs) {
        click(".task-row", "Run now");
        click(".task-run-now", "Run now");
        chat().wait_for(fmt::format(
            "(() => {{ document.querySelector('.task-row__main')?.click(); "
            "const badges = [...document.querySelectorAll('.task-activity__badge')]; "
            "return badges.length === {} && badges.every((badge) => "
            "['Done', 'Failed'].includes(badge.textContent)); }})()",
            runs));
    }

    Json handler_calls() {
        const Json log = chat().sql(fmt::format(
            "SELECT value FROM settings WHERE key = 'extensions.logs.v1.{}:entries'", kExtensionId));
        Json calls = Json::array();
        if (log.empty()) return calls;
        for (const auto& entry : Json::parse(log[0]["value"].get<std::string>())) {
            if (entry["message"] == "tidy ran") calls.push_back(entry["data"]);
        }
        return calls;
    }
};

TEST_F(ExtensionTaskType, ARegisteredTaskTypeRunsItsHandlerAndFailsClearlyOnceTheExtensionIsOff) {
    store_installed_extension(chat(), tidy_manifest(), {{"main.js", kTidyMain}});
    reload();
    chat().wait_for_main_screen();
    evaluate(kFormHelpers);

    click(".main-header", "Tasks");
    click(".task-library", "Tidy the notes");
    chat().wait_for("window.__forms.text('.task-editor__extension-action') === 'Tidy the notes · Tidy'");
    click(".task-editor", "Continue");
    click(".task-editor", "Continue");
    chat().wait_for("window.__forms.text('.task-editor h2') === 'Ready to run'");
    click(".task-editor", "Save");
    chat().wait_for(
        "window.__forms.text('.tasks-screen__notice')?.startsWith('Task saved') === true");

    click(".task-row", "Tidy the notes");
    run_task_now(1);
    EXPECT_EQ(evaluate("return document.querySelector('.task-activity__badge').textContent;"),
              "Done");
    EXPECT_EQ(handler_calls(), Json::array({{{"command", "tidy"},
                                             {"source", "automation"},
                                             {"label", "Tidy the notes"},
                                             {"folder", "inbox"}}}));

    click(".main-header", "Extensions");
    chat().wait_for(fmt::format(
        "document.querySelector('[data-extension=\"{}\"]')?.dataset.status === 'ready'",
        kExtensionId));
    click(".extension-card__actions", "Disable");
    chat().wait_for(fmt::format(
        "document.querySelector('[data-extension=\"{}\"]')?.dataset.status === 'disabled'",
        kExtensionId));

    // The saved task stays and can still be started; the run reports why it cannot go on.
    click(".main-header", "Tasks");
    click(".task-row", "Tidy the notes");
    run_task_now(2);
    const std::string reason = fmt::format("Extension \"{}\" is not active.", kExtensionId);
    chat().wait_for(fmt::format("window.__forms.text('.task-activity__reason') === {}",
                                to_json_text(Json(reason))));
    EXPECT_EQ(chat().sql("SELECT status, error FROM scheduled_job_dispatches WHERE status = "
                         "'failed'"),
              Json::array({{{"status", "failed"}, {"error", reason}}}));
    EXPECT_EQ(handler_calls().size(), 1U);
}

// Registers a task type and a trigger source at start; every check reports the same new note.
constexpr const char* kWatchMain = R"JS(
export async function activate(vesk) {
  await vesk.tasks.register({ id: 'file', name: 'File new notes', taskType: 'extension', command: 'file' });
  await vesk.triggers.registerProvider({
    id: 'notes', name: 'Note Box',
    triggers: [{
      id: 'added', name: 'Note added', delivery: ['polling'], configSchema: { type: 'object' },
      eventSchema: { type: 'object', required: ['number'], properties: { number: { type: 'integer' } } },
    }],
  });
  return {
    onTriggerCheck(check) {
      const event = {
        providerId: 'notes', triggerId: 'added', subscriptionId: check.subscription.id,
        dedupeKey: 'note-3', occurredAt: '2026-01-02T03:00:00.000Z', title: 'Note 3 added', data: { number: 3 },
      };
      return { events: [event, event], nextCursor: 'after-3' };
    },
    async run(command, input) {
      await vesk.diagnostics.info('tidy ran', { command, title: input.trigger.externalEvent.title });
    },
  };
}
)JS";

TEST_F(ExtensionTaskType, ATriggerSourceRegisteredAtStartFeedsATaskLikeADeclaredOne) {
    Json manifest = tidy_manifest();
    manifest["permissions"] = Json::array({"tasks.provide", "triggers.provide"});
    store_installed_extension(chat(), manifest, {{"main.js", kWatchMain}});
    reload();
    chat().wait_for_main_screen();
    evaluate(kFormHelpers);

    click(".main-header", "Tasks");
    click(".task-library", "File new notes");
    click(".task-editor", "Continue");
    click(".task-editor", "Connected app");
    chat().wait_for(
        "document.querySelector('select[name=\"task-trigger-event\"]')?.value === 'added'");
    click(".task-editor", "Continue");
    click(".task-editor", "Save");
    chat().wait_for(
        "window.__forms.text('.tasks-screen__notice')?.startsWith('Task saved') === true");

    // The poll asks the extension shortly after the subscription appears; the repeat is dropped.
    chat().wait_for("(() => { document.querySelector('.task-row__main')?.click(); "
                    "return window.__forms.text('.task-activity__badge') === 'Done' && "
                    "window.__forms.text('.task-activity__summary') === 'Note 3 added'; })()");
    EXPECT_EQ(chat().sql("SELECT origin_kind FROM scheduled_job_dispatches"),
              Json::array({{{"origin_kind", "extension.trigger"}}}));
    EXPECT_EQ(chat().sql("SELECT cursor FROM extension_trigger_subscriptions"),
              Json::array({{{"cursor", "after-3"}}}));
    EXPECT_EQ(handler_calls(), Json::array({{{"command", "file"}, {"title", "Note 3 added"}}}));
}

} // namespace
} // namespace tarn::e2e

// A task type an extension's code registers when it starts: the user picks it from the task
// library, saves the task and runs it, and the extension's handler does the work; once the
// extension is turned off, the next run of that task fails with the reason shown in its activity.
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
    return {{"manifestVersion", 1},
            {"id", kExtensionId},
            {"name", "Tidy"},
            {"version", "1.0.0"},
            {"description", "Keeps the notes in order."},
            {"compatibility", {{"extensionApi", "^1.0.0"}}},
            {"entry", "main.js"},
            {"permissions", Json::array({"tasks.provide"})}};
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

} // namespace
} // namespace tarn::e2e

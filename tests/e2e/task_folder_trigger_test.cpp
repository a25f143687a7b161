// A folder-triggered task whose folder is picked in the system folder dialog, which opens in the
// chat's project folder; the chosen folder is what the saved trigger watches.
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "project_folder.hpp"
#include "support/temp_dir.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// Both helpers wait on a page expression instead of running it once, so a step may be issued
// before its control has been drawn. They rely on window.__forms, so the test evaluates
// kFormHelpers before the first use.
class TaskFolderTrigger : public ChatAppTest {
protected:
    // Scope and label are encoded as JSON strings, so quotes inside a selector or a label stay
    // part of the argument.
    void click(std::string_view scope, std::string_view label) {
        chat().wait_for(fmt::format("window.__forms.click({}, {})", to_json_text(Json(scope)),
                                    to_json_text(Json(label))));
    }

    // The helper name is pasted in bare, as a method of window.__forms, so it has to be a literal
    // such as "type" or "choose"; only name and value are quoted.
    void call(std::string_view helper, std::string_view name, std::string_view value) {
        chat().wait_for(fmt::format("window.__forms.{}({}, {})", helper, to_json_text(Json(name)),
                                    to_json_text(Json(value))));
    }
};

TEST_F(TaskFolderTrigger, TheWatchedFolderIsTheOneChosenInTheFolderDialog) {
    testing::TempDir home("vesk-notes");
    const fs::path notes = home.path() / "notes";
    // The folder has to exist on disk before it can become the project folder.
    fs::create_directories(notes);
    choose_project_folder(chat(), notes);

    evaluate(kFormHelpers);
    click(".main-header", "Tasks");
    click(".task-library", "Start from scratch");
    call("type", "task-name", "Notes digest");
    call("typeText", "task-prompt", "Summarise the changed notes.");
    call("choose", "task-provider", "fake-provider");
    call("type", "task-model", "fake-chat");
    click(".task-editor", "Continue");
    click(".task-editor", "Folder changes");

    // The click that opens the dialog is handed over as a callback, so the dialog's handling
    // surrounds it. No path is passed: the accepted folder is the one the dialog opens in, which
    // is why the checks below expect the project folder.
    accept_folder_dialog(session(), "Choose the folder to watch",
                         [this] { click(".task-editor", "Choose folder"); });
    chat().wait_for(fmt::format("window.__forms.text('.task-editor__folder-path') === {}",
                                to_json_text(Json(notes.string()))));

    click(".task-editor", "Continue");
    click(".task-editor", "Save");
    chat().wait_for(
        "window.__forms.text('.tasks-screen__notice')?.startsWith('Task saved') === true");
    // The query has no filter, so the size check also shows that saving made exactly one job.
    const Json saved = chat().sql("SELECT trigger_kind, trigger_json FROM scheduled_jobs");
    ASSERT_EQ(saved.size(), 1U) << saved;
    EXPECT_EQ(saved[0]["trigger_kind"], "folder.changed");
    // The column holds JSON as text, so it is parsed before the folder is compared.
    EXPECT_EQ(Json::parse(saved[0]["trigger_json"].get<std::string>())["folderPath"],
              notes.string());
}

} // namespace
} // namespace tarn::e2e

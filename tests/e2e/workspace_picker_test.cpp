/*
 * Drives the folder picker of a chat and checks each choice in three places: the path shown in the
 * window, the rows in the database and the files that the model's tools touch. A folder comes from
 * the system dialog, from the recent list, from an agent or from the app itself when a turn starts
 * without one. Model replies are scripted before the message that uses them is sent, one per
 * request. Tool calls in these turns stop at approval cards, which a test has to answer before the
 * turn can go on.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "chat_app_test.hpp"
#include "project_folder.hpp"
#include "scripted_tool_turns.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// Turns text into a quoted and escaped JSON string, which also serves as a JavaScript literal and
// as a quoted attribute value in a selector: `/tmp/a` becomes `"/tmp/a"`.
std::string js(const std::string& text) {
    return Json(text).dump();
}

class WorkspacePicker : public ChatAppTest {
protected:
    // The approval card of a call on `path`.
    void wait_for_card_about(const fs::path& path) {
        // Waiting for the path, and not just for a card, keeps the next click from landing on the
        // card of the call before.
        chat().wait_for(
            fmt::format("document.querySelector('.tool-approval__detail')?.textContent === {}",
                        js(path.string())));
    }

    // Without a path element the script gives no string and `get` throws, so a missing picker
    // fails the test.
    std::string shown_folder() {
        return evaluate("return document.querySelector('.workspace-picker__path')?.textContent;")
            .get<std::string>();
    }
};

TEST_F(WorkspacePicker, AFolderChosenInTheDialogBecomesTheChatsFolderWhereItsToolsWork) {
    testing::TempDir home("vesk-project");
    const fs::path project = home / "atlas";
    fs::create_directories(project);
    testing::write_file(project / "README.md", "Atlas maps the stars.\n");
    choose_project_folder(chat(), project);

    // The full path is shown beside the folder's last part, which serves as its name.
    EXPECT_EQ(shown_folder(), project.string());
    EXPECT_EQ(evaluate("return document.querySelector('.workspace-picker__current strong')"
                       "?.textContent;"),
              "atlas");
    const Json rows = chat().sql("SELECT workspace_path FROM conversations");
    ASSERT_EQ(rows.size(), 1U) << rows;
    EXPECT_EQ(rows[0]["workspace_path"], project.string());

    // One reply per request: load the file tools, read, write, then the closing text. Both paths
    // are relative, so they only work if the tools start from the chosen folder.
    provider().set_replies(
        "fake-chat",
        {load_file_tools(),
         tool_step({tool_call("call_read", "read_file", {{"path", "README.md"}})}),
         tool_step({tool_call("call_write", "write_file",
                              {{"path", "NOTES.md"}, {"content", "Read the readme.\n"}})}),
         text_reply("Noted.")});
    chat().send("Take notes on the project");
    // Writing in the chat's own folder asks first.
    chat().wait_for_approval();
    chat().click_in(".tool-approval", "Allow Once");
    chat().wait_for_idle();

    // Read from the project folder on disk, which shows where the relative path led.
    EXPECT_EQ(testing::read_file(project / "NOTES.md"), "Read the readme.\n");
    const Json calls = last_tool_calls(chat());
    // The call that loads the file tools comes first, so the read is at index 1 and the write at
    // index 2.
    ASSERT_EQ(calls.size(), 3U) << calls;
    EXPECT_NE(calls[1]["result"].get<std::string>().find("Atlas maps the stars."),
              std::string::npos)
        << calls[1];
    EXPECT_EQ(calls[2]["status"], "completed") << calls[2];
    EXPECT_EQ(shown_folder(), project.string()) << "the folder stays shown after the turn";
}

// The folder the app made for an agent is named after the agent, in its chat's header and among
// the recent folders.
TEST_F(WorkspacePicker, AnAgentsOwnFolderIsARecentFolderNamedAfterTheAgent) {
    const std::string id = create_host_agent();
    ASSERT_FALSE(id.empty());
    // The reload lets the page list the new agent. It also drops the page's scripts, so the form
    // helpers are put in again after it.
    reload();
    evaluate(kFormHelpers);
    click(".main-header", "Agents");
    chat().wait_for("[...document.querySelectorAll('.agent-row__name')]"
                    ".some((name) => name.textContent === 'Helper')");
    click(".agent-row", "New chat");
    chat().wait_for("document.querySelector('.chat')?.innerText.includes('Agent: Helper')");
    EXPECT_EQ(evaluate("return document.querySelector('.workspace-picker__current strong')"
                       "?.textContent;"),
              "Helper");

    // A new chat has no folder yet. The picker has to show that before it is opened, or the panel
    // could still belong to the agent's chat.
    evaluate("document.querySelector('.chat-sidebar__new').click(); return null;");
    chat().wait_for("document.querySelector('.workspace-picker__none') !== null");
    evaluate("document.querySelector('.workspace-picker__current').click(); return null;");
    chat().wait_for("document.querySelector('.workspace-picker__panel') !== null");
    const Json recent =
        evaluate("return [...document.querySelectorAll('.workspace-picker__recent')].map("
                 "(entry) => [entry.querySelector('strong').textContent,"
                 " entry.querySelector('code').textContent]);");
    // The agent's folder is the single entry, although no one chose it in a dialog.
    ASSERT_EQ(recent.size(), 1U) << recent;
    EXPECT_EQ(recent[0][0], "Helper") << recent;
    // The folder on disk is named by the agent's id, while the list shows the agent's name.
    EXPECT_TRUE(recent[0][1].get<std::string>().ends_with("/workspaces/" + id)) << recent;
}

// The chat's folder deleted while the app runs: the next turn shows one notice naming it, and the
// folder chosen from there, in the dialog opened where the old one was, replaces it.
TEST_F(WorkspacePicker, ADeletedProjectFolderIsSaidOnceAndAnotherCanBeChosenFromTheNotice) {
    testing::TempDir home("vesk-project");
    const fs::path projects = home / "projects";
    const fs::path atlas = projects / "atlas";
    fs::create_directories(atlas);
    choose_project_folder(chat(), atlas);
    // No notice while the folder exists, so the one awaited later comes from its removal.
    EXPECT_EQ(evaluate("return document.querySelector('.workspace-picker__missing') === null"),
              true);

    // Removes only `atlas`. Its parent stays, because the dialog further down opens there.
    fs::remove_all(atlas);
    provider().set_reply("fake-chat", text_reply("Okay."));
    turn("Look at the project", "Okay.");
    const std::string notice =
        "The project folder atlas no longer exists (" + atlas.string() +
        "). Its files cannot be read or changed until you choose another folder.";
    // Joining the texts of all notices with a bar makes a second notice change the result, so this
    // passes only with exactly one.
    chat().wait_for(fmt::format("[...document.querySelectorAll('.workspace-picker__missing p')]"
                                ".map((p) => p.textContent).join('|') === {}",
                                js(notice)));

    // The click that opens the dialog is handed over as a callback, so that the helper can run it
    // and then deal with the dialog.
    accept_folder_dialog(chat().session(), "Choose a project folder", [&] {
        chat().click_in(".workspace-picker__missing", "Choose another folder…");
    });
    // The dialog is accepted as it opened. Since `atlas` is gone, that gives its parent
    // `projects`.
    chat().wait_for(fmt::format(
        "document.querySelector('.workspace-picker')?.dataset.workspace === {}",
        js(projects.string())));
    chat().wait_for("document.querySelector('.workspace-picker__missing') === null");
    // The new choice has replaced the old path in the stored conversation, not just in the window.
    EXPECT_EQ(chat().sql("SELECT workspace_path FROM conversations")[0]["workspace_path"],
              projects.string());
}

TEST_F(WorkspacePicker, ATurnShowsTheFolderMadeForTheChatAndRecentFoldersCanBeChosenAndHidden) {
    testing::TempDir home("vesk-project");
    const fs::path first = home / "first";
    const fs::path second = home / "second";
    fs::create_directories(first);
    fs::create_directories(second);

    // With no further steps scripted, this runs the opening turn alone and returns the folder the
    // app made for the chat.
    const fs::path managed = open_tool_conversation(chat(), provider(), {});
    EXPECT_EQ(shown_folder(), managed.string());
    EXPECT_EQ(managed.parent_path().filename(), "chats");
    // The selector takes either the folder's name or the placeholder, whichever is shown, so a
    // name in place of the placeholder fails the comparison.
    EXPECT_EQ(evaluate("return document.querySelector('.workspace-picker__current')"
                       ".querySelector('strong, .workspace-picker__none').textContent;"),
              "Not chosen yet")
        << "the folder made for the chat is no project folder of its own";

    // Puts `first` into the stored data that the recent list is built from. The picker is opened
    // afterwards, so it shows the new entry.
    remember_last_workspace(chat(), first);
    open_folder_picker(chat());
    chat().wait_for("document.querySelectorAll('.workspace-picker__recent').length === 1");
    EXPECT_EQ(evaluate("return document.querySelector('.workspace-picker__recent code')"
                       ".textContent;"),
              first.string())
        << "the chat's own folder is no recent folder";
    evaluate(fmt::format("document.querySelector('li[data-path={}] .workspace-picker__recent')"
                         ".click(); return null;",
                         js(first.string())));
    // The choice is complete once the picker carries the new path; the next steps rely on `first`
    // being the chat's folder.
    chat().wait_for(fmt::format(
        "document.querySelector('.workspace-picker')?.dataset.workspace === {}", js(first.string())));

    remember_last_workspace(chat(), second);
    open_folder_picker(chat());
    // The one entry is `second`. `first` is now the chat's own folder and is not listed beside it.
    chat().wait_for("document.querySelectorAll('.workspace-picker__recent').length === 1");
    chat().click_in(fmt::format("li[data-path={}]", js(second.string())), "Hide");
    chat().wait_for("document.querySelectorAll('.workspace-picker__recent').length === 0");
    // The setting holds JSON text, so the expected array is turned into text as well: one path
    // gives `["..."]`.
    EXPECT_EQ(chat().sql("SELECT value FROM settings WHERE key = 'recent_workspace_hidden_paths'")
                  .at(0)["value"],
              Json::array({second.string()}).dump());
    // Hiding an entry leaves the chat's folder as it was.
    EXPECT_EQ(chat().sql("SELECT workspace_path FROM conversations").at(0)["workspace_path"],
              first.string());
}

TEST_F(WorkspacePicker, AnApprovedPathOutsideTheFoldersIsReachedAndADeniedOneIsNot) {
    testing::TempDir outside("vesk-outside");
    testing::write_file(outside / "plan.txt", "The outside plan.\n");
    const fs::path project = open_tool_conversation(chat(), provider(), {});
    // Only the saved "allow everything" of the helper would skip the cards: take it back.
    chat().execute("DELETE FROM permission_rules");

    // Four file calls outside the chat's folder follow the loading of the tools: one allowed, one
    // denied, one that is bypassed at its card and one after that. The paths are absolute, since
    // relative ones would start in the chat's folder.
    provider().set_replies(
        "fake-chat",
        {load_file_tools(),
         tool_step({tool_call("call_read", "read_file",
                              {{"path", (outside / "plan.txt").string()}})}),
         tool_step({tool_call("call_denied", "write_file",
                              {{"path", (outside / "denied.txt").string()}, {"content", "no"}})}),
         tool_step({tool_call("call_bypass", "write_file",
                              {{"path", (outside / "new" / "done.txt").string()},
                               {"content", "yes"}})}),
         tool_step({tool_call("call_after", "write_file",
                              {{"path", (outside / "after.txt").string()}, {"content", "again"}})}),
         text_reply("Finished.")});
    chat().send("Use the plan next to the project");

    wait_for_card_about(outside / "plan.txt");
    chat().click_in(".tool-approval", "Allow Once");

    wait_for_card_about(outside / "denied.txt");
    // A denial does not end the turn: the model gets it as the call's result and goes on to the
    // next scripted step.
    chat().click_in(".tool-approval", "Deny");

    wait_for_card_about(outside / "new" / "done.txt");
    // The bypass takes two presses, one on the card and one on the confirmation that follows.
    chat().click_in(".tool-approval__actions", "Bypass All");
    chat().click_in(".tool-approval__confirm", "Bypass All");
    // The last write gets no answer here. If it asked, the turn would stay waiting and never
    // become idle.
    chat().wait_for_idle();

    const Json calls = last_tool_calls(chat());
    ASSERT_EQ(calls.size(), 5U) << calls;
    EXPECT_EQ(calls[1]["status"], "completed") << calls[1];
    EXPECT_NE(calls[1]["result"].get<std::string>().find("The outside plan."), std::string::npos)
        << calls[1];
    EXPECT_EQ(calls[2]["result"], "Permission denied by user");
    // The result text alone would not prove the denial held, so the disk is checked too.
    EXPECT_FALSE(fs::exists(outside / "denied.txt"));
    EXPECT_EQ(calls[3]["status"], "completed") << calls[3];
    // The folder `new` did not exist before, so the write had to make it as well.
    EXPECT_EQ(testing::read_file(outside / "new" / "done.txt"), "yes");
    EXPECT_EQ(calls[4]["status"], "completed") << "bypassed without a card: " << calls[4];
    EXPECT_EQ(testing::read_file(outside / "after.txt"), "again");
    // Reaching outside paths has not moved the chat to another folder.
    EXPECT_EQ(shown_folder(), project.string());
}

} // namespace
} // namespace tarn::e2e

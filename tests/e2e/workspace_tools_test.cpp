/*
 * Runs scripted coding turns against real files, a real git repository and a real shell, then
 * compares the disk, the recorded tool calls and the cards in the window.
 * `open_conversation_in_repository` prepares most tests: the opening turn creates the workspace,
 * which is then filled and committed. The model's replies are used up in order, one per request,
 * so a script has to match the number of steps in its turns. The undo tests share one scripted
 * reply and differ in what happens to the files before and after the undo. Approval cards appear
 * only in the test that takes back the saved permission.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "chat_app_test.hpp"
#include "scripted_tool_turns.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedReply;

// The library subtracts where it should add, so `add 2 3` gives -1 and the test script exits with
// 1. With the plus sign it gives 5 and the script exits with 0.
constexpr std::string_view kLibrary = "add() {\n    echo $(( $1 - $2 ))\n}\n";
constexpr std::string_view kFixedLibrary = "add() {\n    echo $(( $1 + $2 ))\n}\n";
// Prints a line, waits so that the window shows it while the command runs, then checks add.
constexpr std::string_view kTestScript =
    ". ./lib.sh\n"
    "echo 'checking add'\n"
    "sleep 3\n"
    "[ \"$(add 2 3)\" = 5 ] && echo 'ok - add 2 3 = 5' && exit 0\n"
    "echo \"not ok - add 2 3 = $(add 2 3)\"\n"
    "exit 1\n";

// A helper with ASSERT has to return void, and a failed ASSERT leaves only this function, not the
// test. `args` needs at least one entry, as the failure message reads the first.
void run_git(const fs::path& repository, std::vector<std::string> args) {
    // Name and email are given on the command line, so that a commit works on a machine where git
    // has no user set up.
    std::vector<std::string> argv = {"git",
                                     "-C",
                                     repository.string(),
                                     "-c",
                                     "user.name=Test",
                                     "-c",
                                     "user.email=test@example.invalid"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = testing::ChildProcess::spawn(
        {.argv = argv, .environment = testing::current_environment(), .log_file = std::nullopt});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait_for_exit(std::chrono::seconds(20)), 0) << fmt::format("{}", args[0]);
}

class WorkspaceTools : public ChatAppTest {
protected:
    // Shows the conversation `id` from the chat list.
    void open_chat(const std::string& id) {
        // The condition clicks as well as checks: it answers false while the list lacks the chat,
        // and in the round that finds it clicks and answers true. The doubled braces are how fmt
        // writes single ones.
        chat().wait_for(fmt::format(
            "(() => {{ const item = document.querySelector('[data-conversation-id=\"{}\"]');"
            " if (!item) return false; item.click(); return true; }})()",
            id));
        // The click only starts the switch. The chat is open once its entry is marked as the
        // current page.
        chat().wait_for(fmt::format("document.querySelector('[aria-current=page]')"
                                    "?.dataset.conversationId === '{}'",
                                    id));
    }
    // The answer `id` is shown and the backend has said whether it can still be undone: true
    // when it offers the undo, false when it shows nothing for it.
    bool undo_offered(const std::string& id) {
        const std::string answer = fmt::format("[data-message-id=\"{}\"]", id);
        // While the backend is still being asked, the undo area is marked busy. Reading before
        // that ends could take "not known yet" for "not offered".
        chat().wait_for(
            fmt::format("document.querySelector('{0}') !== null &&"
                        " document.querySelector('{0} .undo-files[aria-busy]') === null",
                        answer));
        // No undo area and an area without a button both count as not offered, such as one that
        // says "Files restored".
        return evaluate(fmt::format("return document.querySelector('{} .undo-files button')"
                                    " !== null;",
                                    answer)) == Json(true);
    }

    // A first turn opens the conversation with its managed workspace, which then becomes a small
    // git repository; every tool request of the chat is allowed from then on. The model answers
    // the first turn and then `steps`, one per request.
    fs::path open_conversation_in_repository(std::vector<ScriptedReply> steps) {
        // The workspace exists only after the opening turn, so the files can't be written before
        // this call. The steps are moved in and are used from the next message on.
        const fs::path repository = open_tool_conversation(chat(), provider(), std::move(steps));
        testing::write_file(repository / "lib.sh", kLibrary);
        testing::write_file(repository / "test.sh", kTestScript);
        run_git(repository, {"init", "-q"});
        // Names the two files, so nothing else the app may keep in the folder gets into the
        // commit.
        run_git(repository, {"add", "lib.sh", "test.sh"});
        run_git(repository, {"commit", "-q", "-m", "Add"});
        return repository;
    }
};

TEST_F(WorkspaceTools, ACodingTurnReadsGrepsEditsAndRunsTheTestsAndUndoPutsTheFilesBack) {
    // The second step holds two calls in one reply, so the five tool steps make six calls. The
    // edit names only the expression it replaces, and the write goes into a folder that does not
    // exist yet.
    const fs::path repository = open_conversation_in_repository({
        load_file_tools(),
        tool_step({tool_call("call_read", "read_file", {{"path", "lib.sh"}}),
                   tool_call("call_grep", "grep", {{"pattern", "add"}, {"path", "."}})}),
        tool_step({tool_call(
            "call_edit", "edit_file",
            {{"path", "lib.sh"}, {"old_text", "$(( $1 - $2 ))"}, {"new_text", "$(( $1 + $2 ))"}})}),
        tool_step({tool_call("call_write", "write_file",
                             {{"path", "notes/CHANGES.md"}, {"content", "add sums.\n"}})}),
        tool_step({tool_call("call_test", "shell", {{"command", "sh test.sh"}})}),
        text_reply("Fixed add."),
    });
    chat().send("Fix add so that the tests pass");

    // The running command's card is open on its output so far.
    chat().wait_for(
        "(() => { const card = document.querySelector("
        "'.tool-call[data-tool-call=shell][data-status=executing]');"
        " return card?.open && card.querySelector('.tool-call__result')?.textContent === "
        "'checking add'; })()");
    // The script sleeps for three seconds after its first line, which gives the wait above time to
    // see the card while the command runs.
    chat().wait_for_idle();

    EXPECT_EQ(testing::read_file(repository / "lib.sh"), kFixedLibrary);
    EXPECT_EQ(testing::read_file(repository / "notes/CHANGES.md"), "add sums.\n");
    const Json calls = last_tool_calls(chat());
    // In order: load the tools, read, grep, edit, write, shell.
    ASSERT_EQ(calls.size(), 6U) << calls;
    for (const Json& call : calls) {
        EXPECT_EQ(call["status"], "completed") << call;
    }
    expect_file_tools_loaded(calls[0]);
    // The read came before the edit, so its result still shows the minus sign.
    EXPECT_NE(calls[1]["result"].get<std::string>().find("echo $(( $1 - $2 ))"), std::string::npos)
        << calls[1];
    EXPECT_NE(calls[2]["result"].get<std::string>().find("lib.sh"), std::string::npos) << calls[2];
    // Both lines of the script's output, without the last line break. The second line appears only
    // when the edit reached the file that the shell reads.
    EXPECT_EQ(calls[5]["result"], "checking add\nok - add 2 3 = 5");
    // The command ran in the repository, and the session stores that folder for the shell as well.
    EXPECT_EQ(calls[5]["metadata"]["shellCwd"], repository.string());
    EXPECT_EQ(chat()
                  .sql("SELECT json_extract(state_json, '$.shell.cwd') AS cwd FROM sessions")
                  .at(0)["cwd"],
              repository.string());
    save_guide_picture("chat");

    chat().click_in(".undo-files", "Undo file changes from this reply");
    // The first press only asks. The question counts two files: the edited `lib.sh` and the new
    // `CHANGES.md`.
    chat().click_in(".undo-files", "Undo changes to 2 files?");
    chat().wait_for("document.querySelector('.undo-files')?.textContent === 'Files restored'");
    EXPECT_EQ(testing::read_file(repository / "lib.sh"), kLibrary);
    // The file did not exist before the reply, so putting things back means deleting it.
    EXPECT_FALSE(fs::exists(repository / "notes/CHANGES.md"));
}

// The names of the tools a chat request offered the model, in order.
std::vector<std::string> offered_tools(const std::string& body) {
    // Throws when the request has no `tools`, so it fits only requests that offer some.
    const Json request = Json::parse(body);
    std::vector<std::string> names;
    for (const Json& tool : request.at("tools")) {
        names.push_back(tool["function"]["name"]);
    }
    return names;
}

bool offers(const std::vector<std::string>& tools, std::string_view name) {
    return std::ranges::find(tools, name) != tools.end();
}

TEST_F(WorkspaceTools, AFileToolFoundInOneMessageStillReadsAFileInTheNext) {
    // The four steps serve two messages: the first two answer the search, the last two the
    // question about the file.
    const fs::path workspace = open_tool_conversation(
        chat(), provider(),
        {
            load_file_tools(),
            text_reply("Found the file tools."),
            tool_step({tool_call("call_read", "read_file", {{"path", "lib.sh"}})}),
            text_reply("lib.sh subtracts."),
        });
    // The file is written after the opening turn made the folder and before the message that reads
    // it.
    testing::write_file(workspace / "lib.sh", kLibrary);

    chat().send("Which tools read files?");
    // Waits for this answer's text first, so that being idle can't be mistaken for the time before
    // the turn began.
    chat().wait_for("document.querySelector('.message--assistant:last-of-type')?.textContent"
                    ".includes('Found the file tools.')");
    chat().wait_for_idle();
    const Json search = last_tool_calls(chat());
    ASSERT_EQ(search.size(), 1U) << search;
    expect_file_tools_loaded(search[0]);
    // The tools were found, but the result tells the model that they become available with the
    // next turn.
    EXPECT_NE(search[0]["result"].get<std::string>().find("[available next turn]"),
              std::string::npos)
        << search[0];

    chat().send("What does lib.sh do?");
    chat().wait_for("document.querySelector('.message--assistant:last-of-type')?.textContent"
                    ".includes('lib.sh subtracts.')");
    chat().wait_for_idle();
    const Json read = last_tool_calls(chat());
    ASSERT_EQ(read.size(), 1U) << read;
    EXPECT_EQ(read[0]["name"], "read_file");
    EXPECT_EQ(read[0]["status"], "completed") << read[0];
    // The read numbers its lines: `2`, a tab, then the line with its own four spaces.
    EXPECT_NE(read[0]["result"].get<std::string>().find("2\t    echo $(( $1 - $2 ))"),
              std::string::npos)
        << read[0];

    // Requests: the opening turn, the search and the step after it, the read and the answer.
    const std::vector<std::string> bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 5U);
    // Index 0 is the opening turn, so index 1 is the first request of the search, before any tool
    // was found.
    const std::vector<std::string> core = offered_tools(bodies[1]);
    EXPECT_FALSE(offers(core, "read_file"));
    const std::vector<std::string> after_search = offered_tools(bodies[2]);
    // The step after the search, still within the same message, already offers the found tools.
    for (const char* name : {"read_file", "write_file", "edit_file"}) {
        EXPECT_TRUE(offers(after_search, name)) << name;
    }
    // The next message starts again from the core tools, and its read_file call still runs.
    EXPECT_EQ(offered_tools(bodies[3]), core);
    EXPECT_EQ(offered_tools(bodies[4]), core);
}

// The reply that WorkspaceTools' undo tests undo: it fixes lib.sh and writes notes/CHANGES.md.
std::vector<ScriptedReply> fixing_reply() {
    // Edits one file and creates another, so an undo has both a content to put back and a file to
    // remove. The closing text is what the tests wait for.
    return {
        load_file_tools(),
        tool_step({tool_call(
            "call_edit", "edit_file",
            {{"path", "lib.sh"}, {"old_text", "$(( $1 - $2 ))"}, {"new_text", "$(( $1 + $2 ))"}})}),
        tool_step({tool_call("call_write", "write_file",
                             {{"path", "notes/CHANGES.md"}, {"content", "add sums.\n"}})}),
        text_reply("Fixed add."),
    };
}

// Holds the fix plus a remark, so it equals neither the original nor the reply's version, and an
// undo that overwrote it would show.
constexpr std::string_view kHandEdit = "add() {\n    echo $(( $1 + $2 )) # by hand\n}\n";
constexpr std::string_view kHandNotes = "my own notes\n";

TEST_F(WorkspaceTools, AnUndoneReplyIsNeverOfferedAgainAndLaterHandEditsSurvive) {
    const fs::path repository = open_conversation_in_repository(fixing_reply());
    chat().send("Fix add");
    chat().wait_for("document.querySelector('.message--assistant:last-of-type')?.textContent"
                    ".includes('Fixed add.')");
    chat().wait_for_idle();
    const std::string conversation = chat().sql("SELECT id FROM conversations")[0]["id"];
    // The highest sequence comes first, so this is the newest answer, the one that changed the
    // files. Its id also names the turn when the undo is called directly below.
    const std::string answer = chat().sql(
        "SELECT id FROM messages WHERE role = 'assistant' ORDER BY sequence DESC")[0]["id"];
    // The offer has to be there at first, or its absence later would prove nothing.
    ASSERT_TRUE(undo_offered(answer));

    chat().click_in(".undo-files", "Undo file changes from this reply");
    chat().click_in(".undo-files", "Undo changes to 2 files?");
    chat().wait_for("document.querySelector('.undo-files')?.textContent === 'Files restored'");
    EXPECT_EQ(testing::read_file(repository / "lib.sh"), kLibrary);
    EXPECT_FALSE(fs::exists(repository / "notes/CHANGES.md"));

    // The user goes on by hand: the fix again, and notes of their own where the reply wrote its.
    testing::write_file(repository / "lib.sh", kHandEdit);
    testing::write_file(repository / "notes/CHANGES.md", kHandNotes);

    chat().click_in(".chat-sidebar", "New chat");
    // Waits until another conversation is the current one. Otherwise `open_chat` could find the
    // old chat still open and test no switch at all.
    chat().wait_for(fmt::format("(() => {{ const open = document.querySelector('[aria-current="
                                "page]')?.dataset.conversationId;"
                                " return open !== undefined && open !== '{}'; }})()",
                                conversation));
    open_chat(conversation);
    EXPECT_FALSE(undo_offered(answer)) << "offered again after a switch of chats";

    // After a restart nothing is left in the page's memory, so the answer has to come from what
    // was stored.
    restart();
    chat().wait_for_main_screen();
    open_chat(conversation);
    EXPECT_FALSE(undo_offered(answer)) << "offered again after a restart";

    // An offer left over from before can't undo the reply a second time either.
    EXPECT_EQ(
        invoke("restore_turn_checkpoint", {{"conversationId", conversation}, {"turnId", answer}}),
        rejected("The file changes from this reply were already undone."));
    // The refused call has to leave both files with the user's text. A second undo would have put
    // back `kLibrary` and deleted the notes.
    EXPECT_EQ(testing::read_file(repository / "lib.sh"), kHandEdit);
    EXPECT_EQ(testing::read_file(repository / "notes/CHANGES.md"), kHandNotes);
}

TEST_F(WorkspaceTools, AnUndoAfterAHandEditLeavesTheFilesAndSaysWhy) {
    const fs::path repository = open_conversation_in_repository(fixing_reply());
    chat().send("Fix add");
    chat().wait_for("document.querySelector('.message--assistant:last-of-type')?.textContent"
                    ".includes('Fixed add.')");
    chat().wait_for_idle();
    const std::string answer = chat().sql(
        "SELECT id FROM messages WHERE role = 'assistant' ORDER BY sequence DESC")[0]["id"];
    ASSERT_TRUE(undo_offered(answer));

    // Changes one of the reply's two files after the reply, before the undo is pressed.
    testing::write_file(repository / "lib.sh", kHandEdit);
    chat().click_in(".undo-files", "Undo file changes from this reply");
    chat().click_in(".undo-files", "Undo changes to 2 files?");
    // The refusal names the changed file by its full path, so the expected text is built from this
    // run's folder.
    const std::string refusal =
        fmt::format("Couldn't restore the files: {} changed after this reply; undoing it would "
                    "lose those changes.",
                    (repository / "lib.sh").string());
    chat().wait_for(
        fmt::format("document.querySelector('.undo-files .warning')?.textContent.trim() === {}",
                    to_json_text(Json(refusal))));
    // The undo is all or nothing: `CHANGES.md` was not touched by hand, yet it stays too, because
    // `lib.sh` could not be put back.
    EXPECT_EQ(testing::read_file(repository / "lib.sh"), kHandEdit);
    EXPECT_EQ(testing::read_file(repository / "notes/CHANGES.md"), "add sums.\n");

    // Still on offer, and pressing it again changes nothing either.
    EXPECT_TRUE(undo_offered(answer));
    chat().click_in(".undo-files", "Undo file changes from this reply");
    chat().click_in(".undo-files", "Undo changes to 2 files?");
    chat().wait_for(
        fmt::format("document.querySelector('.undo-files .warning')?.textContent.trim() === {}",
                    to_json_text(Json(refusal))));
    EXPECT_EQ(testing::read_file(repository / "lib.sh"), kHandEdit);
    EXPECT_EQ(testing::read_file(repository / "notes/CHANGES.md"), "add sums.\n");
}

TEST_F(WorkspaceTools, AnEditAsksWithTheLinesItChangesAndAWriteWithItsNewContent) {
    const fs::path repository = open_conversation_in_repository({
        load_file_tools(),
        tool_step({tool_call(
            "call_edit", "edit_file",
            {{"path", "lib.sh"}, {"old_text", "$(( $1 - $2 ))"}, {"new_text", "$(( $1 + $2 ))"}})}),
        tool_step({tool_call("call_write", "write_file",
                             {{"path", "notes/CHANGES.md"}, {"content", "# Changes\nadd sums.\n"}})}),
        text_reply("Fixed add."),
    });
    // The opening turn saved a rule that allows everything. Without it the edit and the write each
    // ask first.
    chat().execute("DELETE FROM permission_rules");
    // Kept as text because it runs once per card. It lists the preview's lines in the order shown.
    const std::string shown_change =
        "return [...document.querySelectorAll('.tool-approval .change-preview__line')]"
        ".map((line) => line.textContent);";
    chat().send("Fix add and note it");

    chat().wait_for_approval();
    // The edit's preview comes from its old and new text: the replaced part with a minus, then the
    // new part with a plus.
    EXPECT_EQ(evaluate(shown_change),
              Json::array({"- $(( $1 - $2 ))", "+ $(( $1 + $2 ))"}));
    chat().click_in(".tool-approval", "Allow Once");

    // The card of the edit may still be there for a moment after the click, so the wait names the
    // heading and the path of the next one.
    chat().wait_for("document.querySelector('.tool-approval h3')?.textContent === 'Change files' "
                    "&& document.querySelector('.tool-approval__detail')?.textContent === "
                    "'notes/CHANGES.md'");
    // The file is new, so there are added lines only. The line break at the end of the content
    // adds no empty third line.
    EXPECT_EQ(evaluate(shown_change), Json::array({"+ # Changes", "+ add sums."}));
    chat().click_in(".tool-approval", "Allow Once");
    chat().wait_for_idle();
    // Both files hold what the cards had shown.
    EXPECT_EQ(testing::read_file(repository / "lib.sh"), kFixedLibrary);
    EXPECT_EQ(testing::read_file(repository / "notes/CHANGES.md"), "# Changes\nadd sums.\n");
}

// "Bypass All" covers writes outside the chat's folder too: they land where the model asked.
TEST_F(WorkspaceTools, WithEveryRequestAllowedWritesOutsideTheWorkspaceLandAndTheTurnGoesOn) {
    // The process id keeps test runs at the same time out of each other's folder. The folder is
    // not created here, so the write has to make it.
    const fs::path outside = fs::temp_directory_path() / fmt::format("vesk-outside-{}", getpid());
    // One write leaves by an absolute path and one by climbing up with `..`. The read without a
    // path then fails, and the closing text shows that the turn goes on after it.
    const fs::path repository = open_conversation_in_repository({
        load_file_tools(),
        tool_step({tool_call("call_abs", "write_file",
                             {{"path", (outside / "abs.txt").string()}, {"content", "x"}})}),
        tool_step(
            {tool_call("call_up", "write_file", {{"path", "../../escape.txt"}, {"content", "y"}})}),
        tool_step({tool_call("call_bad", "read_file", {{"start_line", 1}})}),
        text_reply("I wrote next to the workspace."),
    });
    chat().send("Write the notes next to the project");
    chat().wait_for("document.querySelector('.message--assistant:last-of-type')?.textContent"
                    ".includes('I wrote next to the workspace.')");
    chat().wait_for_idle();

    const Json calls = last_tool_calls(chat());
    ASSERT_EQ(calls.size(), 4U) << calls;
    expect_file_tools_loaded(calls[0]);
    EXPECT_EQ(calls[1]["status"], "completed") << calls[1];
    EXPECT_EQ(calls[2]["status"], "completed") << calls[2];
    // The one failure comes from the missing argument and not from a permission, and the text
    // tells the model which argument it is.
    EXPECT_EQ(calls[3]["status"], "failed");
    EXPECT_EQ(calls[3]["result"], "read_file requires path.");
    EXPECT_EQ(testing::read_file(outside / "abs.txt"), "x");
    // The call's `../../` starts at the repository, so the file lands two folders above it.
    const fs::path escaped = repository.parent_path().parent_path() / "escape.txt";
    EXPECT_EQ(testing::read_file(escaped), "y");
    // Both targets lie outside the workspace, so the test removes them itself.
    fs::remove(escaped);
    fs::remove_all(outside);
    // The one refusal shows on its card unopened.
    EXPECT_EQ(evaluate("return [...document.querySelectorAll('.tool-call[data-status=failed]')]"
                       ".map((card) => card.open && "
                       "card.querySelector('.tool-call__result').textContent);"),
              Json::array({"read_file requires path."}));
}

} // namespace
} // namespace tarn::e2e

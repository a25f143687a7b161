/*
 * Drives the message composer with real key presses and follows a slash command from the
 * suggestion list to the request the fake provider receives. Shortcuts are written straight into
 * the app's database and a skill is written to disk before the command is typed. The tests then
 * compare three views of one message: the text in the composer or chat, the request body, and the
 * stored rows. Waits on the page separate the steps, because a key means something different while
 * the list is open.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// WebDriver key codes in UTF-8: U+E015 (down), U+E007 (Enter), U+E00C (Escape).
constexpr std::string_view kArrowDown = "\xEE\x80\x95";
constexpr std::string_view kEnter = "\xEE\x80\x87";
constexpr std::string_view kEscape = "\xEE\x80\x8C";

constexpr std::string_view kComposer = ".composer textarea";
// A JavaScript expression, not a selector: the tests put it in front of "?.innerText" or "===
// null" to build their conditions.
constexpr std::string_view kBrowser = "document.querySelector('.slash-browser')";

class ComposerShortcuts : public ChatAppTest {
protected:
    // The template goes into the statement as an SQL expression, without quotes added here. A
    // caller passes a quoted literal, or a call that lets the database build a long text. The name
    // is put between single quotes, so it must not hold one itself.
    void save_shortcut(const std::string& name, const std::string& template_sql) {
        chat().execute(fmt::format(
            "INSERT INTO shortcuts (id, scope_type, name, description, prompt_template) "
            "VALUES ('id-{0}', 'global', '{0}', 'Daily notes', {1})",
            name, template_sql));
    }

    std::string composer_text() {
        return evaluate("return document.querySelector('.composer textarea').value;")
            .get<std::string>();
    }
};

TEST_F(ComposerShortcuts, TheKeyboardChoosesAShortcutInTheSlashBrowserAndItExpandsBeforeSending) {
    save_shortcut("standup", "'Write my standup from these notes.'");
    provider().set_reply("fake-chat", text_reply("Standup written."));

    chat().send_keys(kComposer, "/");
    chat().wait_for(fmt::format("{}?.innerText.includes('Your shortcuts')", kBrowser));
    chat().send_keys(kComposer, kEscape);
    chat().wait_for(fmt::format("{} === null", kBrowser));
    // Escape closes the list but leaves the slash in place, so the "st" typed next makes "/st".
    EXPECT_EQ(composer_text(), "/");

    chat().send_keys(kComposer, "st");
    chat().wait_for(
        "document.querySelector('.slash-browser [aria-selected=true]')?.dataset.slash === "
        "'/status'");
    // Both /status and /standup start with "/st" and the first of them is selected, so one press
    // down is needed to reach the shortcut.
    chat().send_keys(kComposer, kArrowDown);
    chat().wait_for(
        "document.querySelector('.slash-browser [aria-selected=true]')?.dataset.slash === "
        "'/standup'");
    // While the list is open, Enter takes the selected entry and does not send. The space it
    // leaves after the name lets the extra text follow directly. The next Enter, with the list
    // closed, sends the message.
    chat().send_keys(kComposer, kEnter);
    chat().wait_for(fmt::format("{} === null", kBrowser));
    EXPECT_EQ(composer_text(), "/standup ");

    chat().send_keys(kComposer, "yesterday: tests");
    chat().send_keys(kComposer, kEnter);
    chat().wait_for("document.body.innerText.includes('Standup written.')");
    chat().wait_for_idle();

    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 1U);
    // The body is searched as raw JSON. Inside the raw string, \n stands for a backslash and an n,
    // which is how JSON writes a line break.
    EXPECT_NE(
        bodies[0].find(
            R"(Write my standup from these notes.\n\nExtra context from me:\nyesterday: tests)"),
        std::string::npos)
        << bodies[0];
    // The model gets the expanded template, not the command the user typed.
    EXPECT_EQ(bodies[0].find("/standup"), std::string::npos) << bodies[0];

    const Json activity = session_activity("shortcut");
    ASSERT_EQ(activity.size(), 1U) << activity;
    EXPECT_EQ(activity[0]["title"], "Ran shortcut /standup");
    EXPECT_EQ(activity[0]["status"], "completed");
}

TEST_F(ComposerShortcuts, ASkillNamedAfterTheSlashSendsItsInstructionsWhileTheChatShowsTheText) {
    const fs::path folder = session().desktop().home() / ".agents" / "skills" / "pdf-check";
    fs::create_directories(folder);
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the composer looks for the skill.
    std::ofstream(folder / "SKILL.md") << "---\nname: pdf-check\ndescription: Check PDF files\n"
                                          "---\nCheck $ARGUMENTS page by page.\n";
    provider().set_reply("fake-chat", text_reply("Checked."));

    chat().send_keys(kComposer, "/pdf");
    chat().wait_for("document.querySelector('.slash-browser [aria-selected=true]')?.dataset.slash"
                    " === '/pdf-check'");
    chat().send_keys(kComposer, kEnter);
    chat().send_keys(kComposer, "report.pdf");
    chat().send_keys(kComposer, kEnter);
    chat().wait_for("document.body.innerText.includes('Checked.')");
    chat().wait_for_idle();

    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 1U);
    // The request's JSON writes each line break as "\n".
    const std::vector<std::string> expected = {
        R"(Check report.pdf page by page.\n\n---\nSkill runtime context:\n)"
        R"(- Active skill: /pdf-check\n- Source: personal\n- Skill root: )",
        R"("name":"list_skill_files")",
        R"("name":"read_skill_file")",
    };
    // The first text shows $ARGUMENTS replaced by report.pdf. It stops at "Skill root: " because
    // the path after it depends on the session's home folder. The other two show that the skill's
    // file tools go along with the request.
    for (const auto& text : expected) {
        EXPECT_NE(bodies[0].find(text), std::string::npos) << text << '\n' << bodies[0];
    }
    // The chat keeps what the user typed, while the instructions went into the request.
    const Json rows = chat().sql("SELECT content FROM messages WHERE role = 'user'");
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0]["content"], "/pdf-check report.pdf");
}

TEST_F(ComposerShortcuts, AShortcutOfOneMegabyteIsRefusedAndNothingIsSent) {
    // hex() writes two digits for each byte, so 524,288 zero bytes become 1,048,576 characters,
    // far above the 32,000 allowed. replace() then turns each 0 into an x.
    save_shortcut("huge", "replace(hex(zeroblob(524288)), '0', 'x')");

    chat().send("/huge");
    chat().wait_for("document.querySelector('.chat-error')?.innerText.includes('The shortcut "
                    "/huge is too long to send (more than 32,000 characters). Shorten its prompt "
                    "template and try again.')");
    // The refusal leaves the command in the composer for another try, and it comes before a
    // message is stored or a request made.
    EXPECT_EQ(composer_text(), "/huge");
    EXPECT_TRUE(chat_request_bodies().empty());
    EXPECT_TRUE(chat().sql("SELECT id FROM messages").empty());
}

} // namespace
} // namespace tarn::e2e

// Data Protection in the window. Without its model, Settings shows the state and keeps the
// switches, and every protected path refuses before anything reaches the model; with the small
// test model installed, prompts, a skill's instructions, scheduled prompt tasks and tool outputs
// reach the model redacted.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chat_app_test.hpp"
#include "local_agent_prompt.hpp"
#include "scripted_tool_turns.hpp"
#include "support/privacy_model.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// An expression without a return, so that it can be put into a longer condition such as "{} ===
// 'Ready'". The optional chaining gives undefined while the element is absent, which makes the
// comparison false instead of throwing.
constexpr std::string_view kStatus =
    "document.querySelector('[data-field=\"data-protection-status\"]')?.textContent";

// The helpers share one order: a model, if the test needs one, is installed before Settings is
// opened, the switches are flipped there, and the chat is used after going back.
class DataProtectionFlow : public ChatAppTest {
protected:
    // Waits for the state without a model, so it suits only tests that install none; the others
    // wait for 'Ready' themselves.
    void open_settings() {
        chat().click_in(".main-header", "Settings");
        chat().wait_for(fmt::format("{} === 'Not installed'", kStatus));
    }

    // Clicks the switch until it shows `on` (the sections above it may still be loading and
    // moving it), then waits until the setting is stored as `on`.
    void flip(std::string_view key, bool on) {
        // The condition is evaluated again until it holds, and it clicks only when the switch
        // differs from the wanted state, so a repeat cannot toggle it back. The doubled braces are
        // fmt escapes, and a bool prints as true or false, which is also valid JavaScript: for on
        // = true the test reads "input.checked !== true".
        chat().wait_for(
            fmt::format("(() => {{ const input = document.querySelector('input[name=\"{}\"]');"
                        " if (!input) return false; if (input.checked !== {}) input.click();"
                        " return input.checked === {}; }})()",
                        key, on, on));
        const std::string query = fmt::format("SELECT value FROM settings WHERE key = '{}'", key);
        // The switch can show its new state before the setting is written, so the database is
        // polled as well. Without this a prompt sent straight afterwards could still run under the
        // old setting.
        for (auto deadline = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
            const Json rows = chat().sql(query);
            // Settings are stored as text, so the value is compared with the words "true" and
            // "false". No row at all means the setting has not been written yet.
            if (!rows.empty() && rows[0]["value"] == (on ? "true" : "false")) {
                return;
            }
        }
        // Records a failure without leaving the test; the caller carries on and its later
        // expectations may fail too.
        ADD_FAILURE() << key << " was not stored as " << on << ": " << chat().sql(query);
    }

    // The test model installed, prompts protected, and back in the chat.
    void protect_prompts() {
        testing::install_privacy_model_in_home(session().desktop().home());
        chat().click_in(".main-header", "Settings");
        // The model must be reported ready before prompts are protected, or the next prompt would
        // be refused instead of redacted.
        chat().wait_for(fmt::format("{} === 'Ready'", kStatus));
        flip("data_protection_prompt_filter_enabled", true);
        chat().click_in(".settings-view", "← Back to chat");
    }

    // A redaction of the longest text the service takes, started from the page and left running:
    // the model runs one redaction at a time, so the next prompt's check waits behind it.
    void occupy_the_redaction_model() {
        // The promise is kept on the window and not awaited, so evaluate returns at once while the
        // redaction runs. The text is 6 characters times 340000, or 2040000 characters, long
        // enough to keep the model busy while the test looks at the checking state.
        evaluate("window.__occupied = window.__TARN_IPC__.invoke('data_protection_redact_text',"
                 " { text: 'hello '.repeat(340000) }); return true;");
    }

    // Finds the messages through the conversation that belongs to the bot, in the order they were
    // added, so the chat window's own messages don't mix in.
    Json agent_messages(const std::string& id) {
        return chat().sql(
            fmt::format("SELECT m.role, m.content FROM messages m JOIN conversations c "
                        "ON c.id = m.conversation_id WHERE c.bot_id = '{}' "
                        "ORDER BY m.sequence",
                        id));
    }
};

// Turns a JSON array from the page into strings, which gtest can compare with a plain vector; an
// element that isn't a string makes it throw.
std::vector<std::string> texts_of(const Json& list) {
    return list.get<std::vector<std::string>>();
}

// The lists are compared whole, so an extra switch or button, or a different order, fails the test
// as well as a missing one.
TEST_F(DataProtectionFlow, SettingsShowTheModelNotInstalledAndKeepTheThreeSwitches) {
    open_settings();
    EXPECT_EQ(
        evaluate("return [...document.querySelectorAll("
                 "'section[aria-label=\"Data Protection\"] .settings-switch')]"
                 ".map((row) => row.innerText.trim());"),
        Json::array({"Protect prompts", "Protect tool outputs", "Keep originals for reveal"}));
    EXPECT_EQ(evaluate("return [...document.querySelectorAll("
                       "'section[aria-label=\"Data Protection\"] .managed-service-actions button')]"
                       ".map((button) => button.innerText.trim());"),
              Json::array({"Install"}));
    EXPECT_EQ(evaluate("return document.querySelector('[data-field=\"data-protection-stats\"]')"
                       "?.textContent;"),
              "Nothing checked yet.");
    save_guide_picture("data-protection", "section[aria-label=\"Data Protection\"]");

    // One switch goes on and stays on, the next goes on and off again, so that both stored values
    // are seen with no model installed.
    flip("data_protection_tool_outputs_filter_enabled", true);
    flip("data_protection_persist_originals_for_reveal", true);
    flip("data_protection_persist_originals_for_reveal", false);
}

TEST_F(DataProtectionFlow, AProtectedWindowPromptIsRefusedAndNothingReachesTheModel) {
    // A reply is prepared although none is expected: a prompt that slipped through would be
    // answered and leave a recorded request for the check below to find.
    provider().set_reply("fake-chat", text_reply("Should never be asked."));
    open_settings();
    flip("data_protection_prompt_filter_enabled", true);
    chat().click_in(".settings-view", "← Back to chat");

    chat().send("Call Ann Lee at ann@example.com about key sk-12345");
    // The refusal takes its place in the user's own message, not in a reply from the assistant.
    chat().wait_for("document.querySelector('.message--user')?.textContent.includes("
                    "'Data Protection could not check this prompt. Nothing was sent.')");
    chat().wait_for_idle();
    EXPECT_TRUE(chat_request_bodies().empty());
    // The refused text must not stay in the database either, so the messages are searched for a
    // part of it.
    EXPECT_EQ(
        chat().sql(
            "SELECT COUNT(*) AS n FROM messages WHERE content LIKE '%ann@example.com%'")[0]["n"],
        0);
}

// Prompt protection is off for this agent, so the refusal can come only from its tool output
// setting. It has to happen before the first request, when no tool has run yet.
TEST_F(DataProtectionFlow, AnAgentThatProtectsOnlyToolOutputsSendsNothingWhileTheModelIsAbsent) {
    provider().set_reply("fake-chat", text_reply("Should never be asked."));
    const auto created = invoke("create_bot", {{"params",
                                                {{"provider_id", "fake-provider"},
                                                 {"model", "fake-chat"},
                                                 {"runtime_id", "host"},
                                                 {"data_protection_enabled", false},
                                                 {"data_protection_tool_outputs_enabled", true}}}});
    ASSERT_TRUE(created.ok) << created.value;
    const std::string id = created.value.value("id", "");
    // The row takes the id that create_bot answered, so the agent's stored setting agrees with the
    // one it was created with.
    chat().execute(fmt::format("INSERT INTO bots (id, name, data_protection_tool_outputs_enabled) "
                               "VALUES ('{}', 'Helper', 1)",
                               id));

    const auto queued =
        invoke("enqueue_bot_prompt", local_agent_prompt(id, "Print the deploy key"));
    ASSERT_TRUE(queued.ok) << queued.value;

    Json bot;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
        const auto read = invoke("get_bot", {{"botId", id}});
        ASSERT_TRUE(read.ok) << read.value;
        bot = read.value;
        // Both conditions are needed: an empty queue alone could also mean that the prompt has
        // been taken up and is still running. The defaults of -1 and an empty status keep a
        // missing field from passing as finished.
        if (bot.value("queue_length", -1) == 0 && bot.value("status", "") == "ready") {
            break;
        }
    }
    // Reaching the deadline only leaves the loop, so the queue is checked again here, with the
    // last state read as the message.
    EXPECT_EQ(bot.value("queue_length", -1), 0) << bot;
    EXPECT_TRUE(chat_request_bodies().empty());
    const Json rows = agent_messages(id);
    // The single row is the prompt itself, which shows that no answer was stored. It stands
    // unredacted because this agent doesn't protect prompts.
    ASSERT_EQ(rows.size(), 1U) << rows;
    EXPECT_EQ(rows[0]["content"], "Print the deploy key");
}

TEST_F(DataProtectionFlow,
       AProtectedPromptReachesTheModelRedactedAndTheTranscriptRevealsItsOriginals) {
    testing::install_privacy_model_in_home(session().desktop().home());
    provider().set_reply("fake-chat", text_reply("Noted."));
    chat().click_in(".main-header", "Settings");
    chat().wait_for(fmt::format("{} === 'Ready'", kStatus));
    flip("data_protection_prompt_filter_enabled", true);
    flip("data_protection_persist_originals_for_reveal", true);
    chat().click_in(".settings-view", "← Back to chat");

    // The accent and the symbols stand before the private parts so that offsets differ by unit.
    // With é as one code point, Alice starts at code point 14, UTF-16 unit 15 and UTF-8 byte 20;
    // mixing the units would cut the text in the wrong place and break the exact match below.
    const std::string prompt =
        "Café ☕ 🙂 call Alice, mail alice@example.com, the key is sk-live";
    chat().send(prompt);
    chat().wait_for(
        "document.querySelector('.message--assistant')?.textContent.includes('Noted.')");
    chat().wait_for_idle();

    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 1U);
    // The words around the three replacements are part of the expected text, so a span that is one
    // character too long or too short fails as well.
    const std::string redacted = "Café ☕ 🙂 call [redacted: private person], mail "
                                 "[redacted: private email], the key is [redacted: secret]";
    EXPECT_NE(bodies[0].find(redacted), std::string::npos) << bodies[0];
    // The exact match shows one good copy; this looks for the originals anywhere else in the
    // request.
    for (const std::string_view secret : {"Alice", "alice@example.com", "sk-live"}) {
        EXPECT_EQ(bodies[0].find(secret), std::string::npos) << secret;
    }
    // The message row keeps the redacted text even though originals are kept for reveal; its
    // metadata counts the replaced spans, here the name, the address and the key.
    const Json stored = chat().sql("SELECT content, json_extract(metadata, "
                                   "'$.dataProtection.spanCount') AS spans FROM messages "
                                   "WHERE role = 'user'");
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0]["content"], redacted);
    EXPECT_EQ(stored[0]["spans"], 3);

    // Reads the texts of the matching elements inside the user's message, in page order, each time
    // it is called, so the same helper serves before and after the reveal.
    const auto shown = [&](std::string_view css) {
        return texts_of(evaluate(fmt::format(
            "return [...document.querySelectorAll('.message--user {}')].map((e) => e.textContent);",
            css)));
    };
    EXPECT_EQ(shown(".redaction-badge"), (std::vector<std::string>{"PERSON", "EMAIL", "SECRET"}));
    chat().click_in(".message--user", "Reveal originals");
    EXPECT_EQ(shown(".redaction-original"),
              (std::vector<std::string>{"Alice", "alice@example.com", "sk-live"}));
    // With the originals put back, the whole message must equal what was typed, including the
    // symbols in front of the first span.
    EXPECT_EQ(
        evaluate("return document.querySelector('.message--user .message__text').textContent;"),
        prompt);
}

// Asks for the state attribute and the status text together, so the wait ends only when the
// message is both marked and announced as being checked.
constexpr std::string_view kChecking =
    "document.querySelector('.message--user[data-protection-state=\"checking\"] "
    "[role=\"status\"]')?.textContent === 'Data Protection: checking'";

TEST_F(DataProtectionFlow, AProtectedPromptShowsItIsBeingCheckedAndThenItsBadges) {
    protect_prompts();
    provider().set_reply("fake-chat", text_reply("Noted."));
    // Started after the model is ready and before the prompt is sent. Otherwise the check of such
    // a short prompt could end before the page is looked at.
    occupy_the_redaction_model();

    chat().send("call Alice");
    chat().wait_for(kChecking);
    // While the check runs, the user's message still shows the text as typed; the badge replaces
    // the name only afterwards.
    EXPECT_EQ(evaluate("return document.querySelector('.message--user .message__text')"
                       "?.textContent;"),
              "call Alice");

    chat().wait_for("document.querySelector('.message--user .redaction-badge')?.textContent === "
                    "'PERSON'");
    chat().wait_for(
        "document.querySelector('.message--assistant')?.textContent.includes('Noted.')");
    chat().wait_for_idle();
    // The attribute must be gone from the whole page, not just hold another value, once the check
    // has ended.
    EXPECT_EQ(evaluate("return document.querySelectorAll('[data-protection-state]').length;"), 0);
    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_NE(bodies[0].find("call [redacted: private person]"), std::string::npos) << bodies[0];
    EXPECT_EQ(bodies[0].find("Alice"), std::string::npos) << bodies[0];
}

TEST_F(DataProtectionFlow, TheChatsStopEndsAPromptsCheckAndNothingIsSent) {
    protect_prompts();
    provider().set_reply("fake-chat", text_reply("Should never be asked."));
    // Keeps the check waiting, so that there is still something to stop when the button is
    // clicked.
    occupy_the_redaction_model();

    chat().send("call Alice");
    chat().wait_for(kChecking);
    // The page takes input while the check runs.
    chat().type("a next prompt");
    chat().click_in(".composer", "Stop");

    chat().wait_for("document.querySelector('.message--user .message__text')?.textContent === "
                    "'Data Protection check stopped. Nothing was sent.'");
    chat().wait_for_idle();
    EXPECT_EQ(evaluate("return document.querySelectorAll('[data-protection-state]').length;"), 0);
    // Waiting for idle first gives a request that was sent in spite of the stop time to show up
    // here.
    EXPECT_TRUE(chat_request_bodies().empty());
    // A stopped prompt leaves no trace in the stored messages, just like a refused one.
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM messages WHERE content LIKE '%Alice%'")[0]["n"],
              0);
}

TEST_F(DataProtectionFlow, ProtectedToolOutputsAloneReachTheModelRedacted) {
    testing::install_privacy_model_in_home(session().desktop().home());
    chat().click_in(".main-header", "Settings");
    chat().wait_for(fmt::format("{} === 'Ready'", kStatus));
    // Only tool outputs are protected here; the prompt switch stays untouched, which is why the
    // prompt is expected in plain words at the end.
    flip("data_protection_tool_outputs_filter_enabled", true);
    chat().click_in(".settings-view", "← Back to chat");

    // The command prints the key without naming it.
    open_tool_conversation(
        chat(), provider(),
        {tool_step(
             {tool_call("call_key", "shell", {{"command", "printf ' the key is %s-%s' sk live"}})}),
         text_reply("Done.")});
    chat().send("Show the deploy key");
    chat().wait_for_idle();
    // Two assistant messages are expected: the one from the turn that opened the conversation and
    // the one that answers this prompt.
    chat().wait_for("document.querySelectorAll('.message--assistant').length === 2");

    const auto bodies = chat_request_bodies();
    ASSERT_GE(bodies.size(), 2U);
    // The last request is the one sent after the tool has run, so it carries the output. printf
    // joins its two arguments to "the key is sk-live", and the key must arrive replaced.
    EXPECT_NE(bodies.back().find("the key is [redacted: secret]"), std::string::npos)
        << bodies.back();
    // The search covers the whole request, including the tool call's arguments. That is why the
    // command passes "sk" and "live" apart: written together, the key would be found there however
    // well the output was redacted.
    EXPECT_EQ(bodies.back().find("sk-live"), std::string::npos) << bodies.back();
    EXPECT_NE(bodies.back().find("Show the deploy key"), std::string::npos)
        << "the prompt itself is not protected";
}

TEST_F(DataProtectionFlow, AProtectedScheduledPromptTaskAsksTheModelWithItsPromptRedacted) {
    testing::install_privacy_model_in_home(session().desktop().home());
    provider().set_reply("fake-chat", text_reply("Sent."));
    // The page helpers must be in place before the form is filled in; the wait for the saved
    // notice reads through window.__forms too.
    evaluate(kFormHelpers);
    click(".main-header", "Tasks");
    click(".tasks-screen__header", "New task");
    call("type", "task-name", "Weekly mail");
    click(".task-editor", "Run a prompt");
    call("typeText", "task-prompt", "Write to Alice at alice@example.com with the key sk-live");
    call("choose", "task-provider", "fake-provider");
    call("type", "task-model", "fake-chat");
    // Looks the box up by its label and clicks it only while it is unchecked, so evaluating the
    // condition again doesn't switch protection off.
    chat().wait_for("(() => { const input = [...document.querySelectorAll("
                    "'.task-editor__advanced label')].find((label) => label.textContent.trim() === "
                    "'Data Protection')?.querySelector('input');"
                    " if (!input) return false; if (!input.checked) input.click();"
                    " return input.checked; })()");
    click(".task-editor", "Continue");
    click(".task-editor", "Every morning");
    click(".task-editor", "Continue");
    click(".task-editor", "Save");
    chat().wait_for(
        "window.__forms.text('.tasks-screen__notice')?.startsWith('Task saved') === true");
    // Checks the stored task before it runs: had the form lost the option, the failure would show
    // here and not only as an unredacted request.
    const Json saved = chat().sql("SELECT payload_json FROM scheduled_jobs");
    ASSERT_EQ(saved.size(), 1U) << saved;
    EXPECT_EQ(Json::parse(saved[0]["payload_json"].get<std::string>())["dataProtectionEnabled"],
              true)
        << saved;

    // Moves the next run one minute into the past, so the task is due now and the test needn't
    // wait for the morning. The refresh that follows makes the scheduler look at the changed row.
    chat().execute("UPDATE scheduled_jobs SET next_run_at = "
                   "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 minute')");
    ASSERT_TRUE(invoke("scheduled_jobs_refresh").ok);
    Json runs;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
        runs = chat().sql("SELECT status, error FROM scheduled_job_dispatches");
        // Ends on any final status, failed ones included, so a failed run shows its error at once
        // instead of after 60 seconds.
        if (runs.size() == 1 && runs[0]["status"] != "pending" && runs[0]["status"] != "running") {
            break;
        }
    }
    ASSERT_EQ(runs.size(), 1U) << runs;
    EXPECT_EQ(runs[0]["status"], "completed") << runs;

    const std::string redacted = "Write to [redacted: private person] at [redacted: private "
                                 "email] with the key [redacted: secret]";
    const auto bodies = chat_request_bodies();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_NE(bodies[0].find(redacted), std::string::npos) << bodies[0];
    for (const std::string_view secret : {"Alice", "alice@example.com", "sk-live"}) {
        EXPECT_EQ(bodies[0].find(secret), std::string::npos) << secret;
    }
    const Json stored = chat().sql("SELECT content, json_extract(metadata, "
                                   "'$.dataProtection.spanCount') AS spans FROM messages "
                                   "WHERE role = 'user'");
    ASSERT_EQ(stored.size(), 1U) << stored;
    const std::string content = stored[0]["content"];
    // The stored message starts with the task's name and ends with the redacted instructions, so
    // the text put around the user's words comes through unchanged.
    EXPECT_TRUE(content.starts_with("Scheduled Task: Weekly mail\n\n")) << content;
    EXPECT_TRUE(content.ends_with("User instructions:\n" + redacted)) << content;
    EXPECT_EQ(stored[0]["spans"], 3);
}

TEST_F(DataProtectionFlow,
       ASkillRunWithProtectedPromptsSendsItsInstructionsWithTheRequestRedacted) {
    const fs::path folder = session().desktop().home() / ".agents" / "skills" / "contract-check";
    fs::create_directories(folder);
    // The stream is a temporary, closed at the end of this statement, so the complete skill file
    // is on disk before the prompt names it.
    std::ofstream(folder / "SKILL.md") << "---\nname: contract-check\ndescription: Check "
                                          "contracts\n---\nCheck every page for a signature.\n";
    protect_prompts();
    provider().set_reply("fake-chat", text_reply("Checked."));

    chat().send("/contract-check the lease that Alice signed");
    chat().wait_for("document.body.innerText.includes('Checked.')");
    chat().wait_for_idle();

    const auto bodies = chat_request_bodies();
    // A single request shows that the instructions and the user's words travel together, not in
    // separate turns.
    ASSERT_EQ(bodies.size(), 1U);
    // The request's JSON writes each line break as "\n". The whole expanded text went through
    // the test model, which also takes parts of other words for secrets.
    const std::vector<std::string> expected = {
        R"({"role":"user","content":"Check every page for a signature.\n\n---\n\nUser request:\n)"
        R"(the lease that [redacted: private person] signed\n\n---\nSkill runtime context:\n)",
        R"(- Source: personal\n)",
        R"("name":"read_skill_file")",
    };
    // The pieces are looked for one by one because the text between them may hold replacements the
    // test can't foresee. The first piece spans the skill's instructions and the redacted request,
    // which fixes their order.
    for (const auto& text : expected) {
        EXPECT_NE(bodies[0].find(text), std::string::npos) << text << '\n' << bodies[0];
    }
    EXPECT_EQ(bodies[0].find("Alice"), std::string::npos) << bodies[0];
    const Json rows = chat().sql("SELECT content FROM messages WHERE role = 'user'");
    ASSERT_EQ(rows.size(), 1U);
    // The transcript keeps the command as typed, with the name redacted, and not the expanded
    // instructions that went to the model.
    EXPECT_EQ(rows[0]["content"],
              "/contract-check the lease that [redacted: private person] signed");
}

} // namespace
} // namespace tarn::e2e

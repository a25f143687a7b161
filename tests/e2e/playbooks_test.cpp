// The Playbooks screen: a template saved as a playbook with a memory pack attached, run in a new
// chat whose model request carries the playbook's prompt and the pack and whose run the
// playbook's history lists, then scheduled and dispatched by hand, its run landing in the
// playbook's history; a schedule watching the folder chosen in the folder dialog; a run in an
// agent listed in the history and one whose Auto Refine run the agent's chat finishes; and a
// skill folder chosen in the folder dialog imported as a playbook.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "project_folder.hpp"
#include "scripted_tool_turns.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace tarn::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Fixture for the tests on the Playbooks screen. Its helpers drive the page by clicks and script,
// then read the database through chat().sql, so a check can compare what the screen shows with
// what was stored. The helpers that poll the database allow 150 tries, 100 ms apart, which is at
// least 15 seconds before they give up.
class Playbooks : public ChatAppTest {
protected:
    void store_pack() {
        // The pack row names 'rev-week' as its current revision before that revision exists; the
        // next statement adds it and points back through pack_id. Change either id in both
        // statements together.
        chat().execute("INSERT INTO memory_packs (id, title, current_revision_id) VALUES "
                       "('pack-week', 'Family calendar', 'rev-week')");
        // The fact's value, "Thursday at five", is the marker the tests search for in the model
        // request to tell that the mounted pack reached it. Changing it here means changing those
        // searches too.
        chat().execute(
            "INSERT INTO memory_pack_revisions (id, pack_id, revision_number, state_json, "
            "revision_reason) VALUES ('rev-week', 'pack-week', 1, '{\"durable_summary\":\"The "
            "family "
            "calendar.\",\"facts\":[{\"id\":\"f1\",\"key\":\"Swimming\",\"value\":\"Thursday "
            "at five\",\"status\":\"current\"}]}', 'save-to-memory')");
    }

    // Saves the Weekly Planner template as a playbook with the pack attached; answers its id.
    std::string save_weekly_planner_with_pack() {
        store_pack();
        // Has to run before the first click of the helper, and the waits below read
        // window.__forms. Tests that don't come through here evaluate the same helpers in
        // start_an_agent or by themselves.
        evaluate(kFormHelpers);
        click(".main-header", "Playbooks");
        click("[data-playbook=\"builtin:weekly-planner\"]", "Save a copy");
        // The editor must hold the template's name before the save, because the notice waited for
        // next contains that name.
        chat().wait_for(
            "document.querySelector('[name=\"playbook-name\"]')?.value === 'Weekly Planner'");
        click(".playbook-editor", "Save playbook");
        chat().wait_for("window.__forms.text('.playbooks__notice') === 'Saved Weekly Planner.'");
        const Json saved = chat().sql("SELECT id, name, body_markdown FROM playbooks");
        EXPECT_EQ(saved.size(), 1U) << saved;
        const std::string id = saved[0]["id"].get<std::string>();
        EXPECT_TRUE(saved[0]["body_markdown"].get<std::string>().starts_with("# Weekly Planner\n"));
        // The pack's checkbox is waited for after the save. The mount made by ticking it is stored
        // under the playbook's id, which is known from here on.
        chat().wait_for("document.querySelector('[name=\"playbook-pack-pack-week\"]') !== null");
        evaluate("document.querySelector('[name=\"playbook-pack-pack-week\"]').click()");
        chat().wait_for(
            "document.querySelector('[name=\"playbook-pack-pack-week\"]')?.checked === true");
        // Compares the whole result, so a second mount or one with another owner fails too. The
        // doubled braces are fmt escapes: with id "abc" the text becomes
        // [{"owner_type":"playbook","owner_id":"abc"}]. The rows are read as soon as the box shows
        // checked, so the mount has to be stored by then.
        EXPECT_EQ(chat().sql("SELECT owner_type, owner_id FROM memory_mounts"),
                  Json::parse(fmt::format(R"([{{"owner_type":"playbook","owner_id":"{}"}}])", id)));
        return id;
    }

    // Waits for the toast `title` and answers its body.
    std::string toast(std::string_view title) {
        // The title goes through to_json_text to become a quoted JavaScript string, and it must
        // match the toast's title exactly. The body is fetched by a second script, so the toast
        // must still be on the page then; a toast without a body answers an empty string.
        chat().wait_for(fmt::format("[...document.querySelectorAll('.toast__title')]"
                                    ".some((t) => t.innerText === {})",
                                    to_json_text(Json(title))));
        return evaluate(fmt::format("const toast = [...document.querySelectorAll('.toast')]"
                                    ".find((t) => t.querySelector('.toast__title').innerText === "
                                    "{}); return toast.querySelector('.toast__body')?.innerText "
                                    "?? '';",
                                    to_json_text(Json(title))))
            .get<std::string>();
    }

    // Makes the local agent "Night Scout" on the agents screen and waits until it runs.
    // Runs the playbook from its Run dialog on the agent started before.
    void run_on_the_agent(std::string_view playbook) {
        click(".main-header", "Playbooks");
        click(fmt::format("[data-playbook=\"{}\"]", playbook), "Run");
        // The agent list appears after the "agent" destination is picked, hence the wait before
        // Run. Nothing is chosen in that list, so the run goes to the agent the dialog preselects;
        // the tests using this helper start just one.
        evaluate("document.querySelector('input[name=\"playbook-destination\"][value=\"agent\"]')"
                 ".click()");
        chat().wait_for("document.querySelector('select[name=\"playbook-agent\"]') !== null");
        click(".playbook-run", "Run");
    }

    // Walks the agent dialog step by step. Its steps share the button label "Continue", so the
    // waits for the headings Model, Environment and Summary keep a click from landing on the step
    // before.
    void start_an_agent() {
        evaluate(kFormHelpers);
        click(".main-header", "Agents");
        click("[data-screen=\"agents\"]", "Create your first agent");
        click(".agent-dialog", "Local only");
        click(".agent-dialog", "Continue");
        chat().wait_for("document.querySelector('.agent-dialog h3')?.textContent === 'Model'");
        click(".agent-dialog", "Continue");
        chat().wait_for(
            "document.querySelector('.agent-dialog h3')?.textContent === 'Environment'");
        click(".agent-dialog", "Private workspace");
        click(".agent-dialog", "Host");
        click(".agent-dialog", "Continue");
        call("type", "agent-name", "Night Scout");
        click(".agent-dialog", "Continue");
        chat().wait_for("document.querySelector('.agent-dialog h3')?.textContent === 'Summary'");
        click(".agent-dialog", "Create Agent");
        // Creating the agent isn't the end: callers use it right away, so the helper returns once
        // the first agent row reports that it is ready.
        chat().wait_for("document.querySelector('.agent-row__status')?.textContent === "
                        "'Ready locally'");
    }

    // The session state of the agent's conversation, once `holds` is true of it (a JavaScript
    // expression over `state`).
    Json agent_session_state(std::string_view holds) {
        // Polls the database instead of the page, since the state is read from the session row.
        // The join keeps conversations that belong to an agent, and exactly one must exist: with
        // none or two, the loop keeps trying until it gives up.
        Json rows;
        for (int tries = 0; tries < 150; ++tries) {
            rows = chat().sql("SELECT s.state_json FROM sessions s JOIN conversations c ON "
                              "c.session_id = s.id WHERE c.bot_id IS NOT NULL");
            if (rows.size() == 1) {
                const Json state = Json::parse(rows[0]["state_json"].get<std::string>());
                // The stored JSON is pasted into the script as an object literal named state, and
                // the page evaluates the condition on it. The result must be the boolean true; a
                // merely truthy value such as a string doesn't count.
                if (evaluate(fmt::format("const state = {}; return {};", state.dump(), holds)) ==
                    Json(true)) {
                    return state;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        // Running out of tries records a failure without ending the test, and the caller gets an
        // empty object. The last rows read are printed, which shows the state that was there
        // instead.
        ADD_FAILURE() << "the agent's session never held " << holds << ": " << rows;
        return Json::object();
    }

    // Waits until there is exactly one dispatch and it has the given status. It reports no failure
    // itself: after the last try it returns whatever rows it read, so the caller must check them.
    // A run that ends in another status therefore uses up the whole wait, and its error column is
    // then printed by the caller's checks.
    Json wait_for_runs(std::string_view status) {
        Json runs;
        for (int tries = 0; tries < 150; ++tries) {
            runs = chat().sql("SELECT status, error, origin_kind, resource_id FROM "
                              "scheduled_job_dispatches");
            if (runs.size() == 1 && runs[0]["status"] == status) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        return runs;
    }
};

TEST_F(Playbooks, ATemplateSavedWithAPackRunsInANewChatWithThePackAttached) {
    const std::string id = save_weekly_planner_with_pack();
    save_guide_picture("playbooks");
    // The reply arrives in two pieces, "Week " and "planned"; the page must join them to "Week
    // planned", which the test waits for below.
    provider().set_reply("fake-chat", streamed_reply({"Week ", "planned"}));

    click(fmt::format("[data-playbook=\"{}\"]", id), "Run");
    // The first Run is pressed with the inputs still empty and must be stopped by the notice. The
    // second goes through once both inputs are filled.
    click(".playbook-run", "Run");
    chat().wait_for("window.__forms.text('.playbook-run__notice') === 'Fix the highlighted inputs "
                    "before running.'");
    type("playbook-input-commitments", "Dentist on Tuesday");
    type("playbook-input-priorities", "Finish the report");
    click(".playbook-run", "Run");
    chat().wait_for_idle();
    chat().wait_for("document.body.innerText.includes('Week planned')");

    const auto bodies = chat_request_bodies();
    ASSERT_FALSE(bodies.empty());
    const std::string& body = bodies.back();
    // The search runs over the raw JSON text of the request, where quotes inside a string are
    // escaped. The raw literal therefore keeps the backslashes before the quotes around Weekly
    // Planner.
    EXPECT_NE(body.find(R"(Execute the private Playbook \"Weekly Planner\".)"), std::string::npos)
        << body;
    EXPECT_NE(body.find("- commitments: Dentist on Tuesday"), std::string::npos) << body;
    EXPECT_NE(body.find("Thursday at five"), std::string::npos) << body;
    // Exactly one user message may be stored, so the refused first Run must not have left one. Its
    // text starts with the "Run Playbook:" heading, while the request checked above also carries
    // the "Execute the private Playbook" instruction.
    const Json stored = chat().sql("SELECT content FROM messages WHERE role = 'user'");
    ASSERT_EQ(stored.size(), 1U) << stored;
    EXPECT_TRUE(stored[0]["content"].get<std::string>().starts_with(
        "Run Playbook: Weekly Planner\n\nGoal:"))
        << stored;
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM playbooks WHERE last_run_at IS NOT NULL"),
              Json::parse(R"([{"n":1}])"));
}

TEST_F(Playbooks, ARunFromTheRunDialogLandsInThePlaybooksHistory) {
    const std::string id = save_weekly_planner_with_pack();
    // The saved copy is addressed by its id because it bears the same name as the built-in
    // template, whose row has the key builtin:weekly-planner.
    const std::string row = fmt::format("[data-playbook=\"{}\"]", id);
    // Seeing "No runs yet." before the run gives the last check of this test its meaning: the text
    // was there and has to disappear once the history has a row.
    chat().wait_for("[...document.querySelectorAll('.playbook-schedules p')]"
                    ".some((p) => p.innerText === 'No runs yet.')");
    provider().set_reply("fake-chat", streamed_reply({"Week ", "planned"}));

    click(row, "Run");
    type("playbook-input-commitments", "Dentist on Tuesday");
    type("playbook-input-priorities", "Finish the report");
    click(".playbook-run", "Run");
    chat().wait_for_idle();
    chat().wait_for("document.body.innerText.includes('Week planned')");

    // The run leaves the app in the new chat, so the test goes back to the Playbooks screen and
    // selects the playbook by its name to bring up its history.
    click(".main-header", "Playbooks");
    click(row, "Weekly Planner");
    chat().wait_for("window.__forms.text('.playbook-history__status') === 'completed'");
    // The expected title is read from the conversation that holds the user message, so the history
    // row is checked against the chat's real title and not a fixed text.
    const std::string title =
        chat().sql("SELECT c.title FROM conversations c JOIN messages m ON m.conversation_id = "
                   "c.id WHERE m.role = 'user'")[0]["title"]
            .get<std::string>();
    EXPECT_EQ(evaluate("return document.querySelector('.playbook-history__row strong').innerText;"),
              "Run in chat · " + title);
    EXPECT_FALSE(evaluate("return [...document.querySelectorAll('.playbook-schedules p')]"
                          ".some((p) => p.innerText === 'No runs yet.');")
                     .get<bool>());
}

TEST_F(Playbooks, EditedStepsReachTheInstructionsAndTheNextRun) {
    const std::string id = save_weekly_planner_with_pack();
    click(fmt::format("[data-playbook=\"{}\"]", id), "Edit");
    // An empty body field is the sign that the editor has opened for this playbook. The steps have
    // a field of their own, and the stored markdown is put together from the fields on saving.
    chat().wait_for("document.querySelector('[name=\"playbook-body\"]')?.value === ''");
    call("typeText", "playbook-stepsText", "Pack the bags: check the weather first");
    click(".playbook-editor", "Save playbook");
    // The editor closes when the save is through; reading the table earlier could still find the
    // old instructions.
    chat().wait_for("document.querySelector('.playbook-editor') === null");
    const Json saved = chat().sql("SELECT body_markdown FROM playbooks");
    ASSERT_EQ(saved.size(), 1U);
    // One typed line comes out as a numbered step: "Pack the bags: check the weather first" must
    // stand as item 1 directly under the Workflow heading, with its colon kept.
    EXPECT_NE(saved[0]["body_markdown"].get<std::string>().find(
                  "## Workflow\n1. Pack the bags: check the weather first"),
              std::string::npos)
        << saved;

    provider().set_reply("fake-chat", streamed_reply({"Packed"}));
    click(fmt::format("[data-playbook=\"{}\"]", id), "Run");
    type("playbook-input-commitments", "Dentist on Tuesday");
    type("playbook-input-priorities", "Finish the report");
    click(".playbook-run", "Run");
    chat().wait_for_idle();
    const auto bodies = chat_request_bodies();
    ASSERT_FALSE(bodies.empty());
    // Looks for the step's text alone, without the heading, because a line break inside the JSON
    // request is written as an escape and wouldn't match a real one.
    EXPECT_NE(bodies.back().find("Pack the bags: check the weather first"), std::string::npos);
}

// The Memory Bank offers an agent by the name given in its dialog, not by its id.
TEST_F(Playbooks, APackIsMountedOnAnAgentChosenByItsName) {
    store_pack();
    start_an_agent();
    click(".main-header", "Memory");
    click("[data-pack=\"pack-week\"]", "Mounts");
    call("choose", "mount-kind", "bot");
    // Joining the labels checks the whole list at once: the placeholder first, then the one agent,
    // and nothing after it.
    chat().wait_for("[...document.querySelectorAll('[name=mount-owner] option')]"
                    ".map((o) => o.textContent).join('|') === 'Choose…|Night Scout'");
}

TEST_F(Playbooks, AScheduledRunDispatchedByHandLandsInThePlaybooksHistory) {
    const std::string id = save_weekly_planner_with_pack();
    // Set before the schedule is dispatched, because the run asks the model by itself, without a
    // chat being opened first.
    provider().set_reply("fake-chat", streamed_reply({"Unattended ", "plan"}));

    // The schedule form has its own inputs, prefixed schedule-input-, apart from the
    // playbook-input- fields of the Run dialog. An unattended run takes its values from here.
    type("schedule-input-commitments", "Dentist on Tuesday");
    type("schedule-input-priorities", "Finish the report");
    // An impatient second click saves nothing more.
    evaluate("const button = document.querySelector('.playbook-schedule-form__save');"
             "button.click(); button.click();");
    EXPECT_TRUE(toast("Playbook schedule saved").starts_with("Weekly Planner · "));
    chat().wait_for("document.querySelector('.playbook-schedules__row') !== null");
    // The toasts are counted after the schedule's row has appeared. The single row required in
    // scheduled_jobs below checks the same double click in the database.
    EXPECT_EQ(evaluate("return [...document.querySelectorAll('.toast__title')]"
                       ".filter((t) => t.innerText === 'Playbook schedule saved').length"),
              Json(1))
        << "one save, one toast";
    const Json job = chat().sql("SELECT label, job_kind, resource_id FROM scheduled_jobs");
    ASSERT_EQ(job.size(), 1U) << job;
    // No cadence is chosen in this test, so the label shows the form's default, daily at 09:00.
    EXPECT_EQ(job[0]["label"], "Unattended Run · Daily at 09:00") << job;
    EXPECT_EQ(job[0]["job_kind"], "playbook") << job;
    EXPECT_EQ(job[0]["resource_id"], id) << job;

    click(".playbook-schedules__row", "Run now");
    // The dispatch table is polled first, so a run that fails shows its stored error here before
    // the test waits for the screen's history.
    const Json runs = wait_for_runs("completed");
    ASSERT_EQ(runs.size(), 1U) << runs;
    EXPECT_EQ(runs[0]["status"], "completed") << runs;
    // The schedule is a daily one, yet this run was started with "Run now", so its origin must be
    // recorded as manual.
    EXPECT_EQ(runs[0]["origin_kind"], "manual") << runs;
    chat().wait_for("window.__forms.text('.playbook-history__status') === 'completed'");
    // The whole table is compared: the dispatched run makes one conversation, titled after the
    // playbook, and saving the schedule makes none.
    EXPECT_EQ(chat().sql("SELECT title FROM conversations"),
              Json::parse(R"([{"title":"Scheduled: Weekly Planner"}])"));
    const auto bodies = chat_request_bodies();
    ASSERT_FALSE(bodies.empty());
    EXPECT_NE(bodies.back().find("This playbook execution was triggered by an unattended saved "
                                 "schedule."),
              std::string::npos)
        << bodies.back();
    EXPECT_NE(bodies.back().find("Thursday at five"), std::string::npos) << bodies.back();

    // Deleting the playbook takes its schedule and the schedule's runs along.
    click(fmt::format("[data-playbook=\"{}\"]", id), "Delete");
    // The first Delete opens a confirmation; the playbook is removed by the second one, inside it.
    click(".playbooks__confirm", "Delete");
    chat().wait_for("window.__forms.text('.playbooks__notice') === 'Deleted Weekly Planner.'");
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM scheduled_jobs"), Json::parse(R"([{"n":0}])"));
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM playbooks"), Json::parse(R"([{"n":0}])"));
}

TEST_F(Playbooks, AFolderScheduleWatchesTheFolderChosenInTheFolderDialog) {
    testing::TempDir home("vesk-notes");
    const fs::path notes = home.path() / "notes";
    fs::create_directories(notes);
    // Besides setting the chat's project folder, this makes notes the folder that dialogs open in.
    // The schedule's dialog below is accepted as it opens, so without this step it would answer
    // another folder. The folder is left empty because a subfolder could be selected in its place.
    choose_project_folder(chat(), notes);
    save_weekly_planner_with_pack();

    // Switching the cadence to "folder" comes before the click on "Choose folder", which belongs
    // to that kind of schedule.
    call("choose", "schedule-cadence", "folder");
    type("schedule-input-commitments", "Dentist on Tuesday");
    type("schedule-input-priorities", "Finish the report");
    accept_folder_dialog(session(), "Choose the folder to watch",
                         [this] { click(".playbook-schedule-form", "Choose folder"); });
    // The form must show the chosen path before the schedule is added, since the dialog's answer
    // reaches the page some time after the key press.
    chat().wait_for(fmt::format("window.__forms.text('[data-testid=\"schedule-folder\"]') === {}",
                                to_json_text(Json(notes.string()))));
    click(".playbook-schedule-form", "Add schedule");
    EXPECT_TRUE(toast("Playbook schedule saved").starts_with("Weekly Planner · Runs when "));
    save_screenshot("playbook-folder-schedule-toast");
    const Json saved = chat().sql("SELECT trigger_kind, trigger_json FROM scheduled_jobs");
    ASSERT_EQ(saved.size(), 1U) << saved;
    EXPECT_EQ(saved[0]["trigger_kind"], "folder.changed");
    // The stored trigger must hold the full path as chosen, not just the folder's name.
    EXPECT_EQ(Json::parse(saved[0]["trigger_json"].get<std::string>())["folderPath"],
              notes.string());
}

TEST_F(Playbooks, ARunInAnAgentLandsInThePlaybooksHistory) {
    start_an_agent();
    // The row is written straight to the database before run_on_the_agent opens the Playbooks
    // screen, so the list includes it. Its empty manifest declares no inputs, so the Run dialog
    // has nothing to fill in.
    chat().execute("INSERT INTO playbooks (id, name, description, scope_type, manifest_json, "
                   "body_markdown) VALUES ('pb-deploy', 'Deploy', 'Ship the build.', 'personal', "
                   "'{}', 'Deploy it.')");
    provider().set_reply("fake-chat", streamed_reply({"Deployed."}));

    run_on_the_agent("pb-deploy");
    chat().wait_for("document.querySelector('.message--assistant:last-of-type')?.textContent"
                    ".includes('Deployed.') === true");
    chat().wait_for_idle();

    click(".main-header", "Playbooks");
    click("[data-playbook=\"pb-deploy\"]", "Deploy");
    chat().wait_for("window.__forms.text('.playbook-history__status') === 'completed'");
    // The filter on bot_id picks the agent's conversation, and the assertion makes sure there is
    // just one before its title is compared with the history row.
    const Json title = chat().sql("SELECT title FROM conversations WHERE bot_id IS NOT NULL");
    ASSERT_EQ(title.size(), 1U) << title;
    EXPECT_EQ(evaluate("return document.querySelector('.playbook-history__row strong').innerText;"),
              "Run in chat · " + title[0]["title"].get<std::string>());
}

TEST_F(Playbooks, ARunInAnAgentOpensAnAutoRefineRunThatTheAgentsChatFinishes) {
    start_an_agent();
    chat().execute("INSERT INTO playbooks (id, name, description, scope_type, manifest_json, "
                   "body_markdown, auto_refine_enabled) VALUES ('pb-deploy', 'Deploy', 'Ship the "
                   "build.', 'personal', '{}', 'Deploy it.', 1)");
    // The replies are used in order: the first answers the playbook run, the second the request
    // made by /playbook-finish-refinement. The second is split inside its JSON, so the pieces have
    // to be joined before parsing. Its summary, "Waits for the health check.", must come back as
    // the candidate's change_summary.
    provider().set_replies(
        "fake-chat",
        {streamed_reply({"Deployed, but the health check was slow."}),
         streamed_reply({"<playbook_refinement_json>",
                         R"({"reflection":{"summary":"Waits for the health check."},)",
                         R"("candidate":{"guardrails":["Wait for the health check."]}})",
                         "</playbook_refinement_json>"})});

    run_on_the_agent("pb-deploy");
    chat().wait_for("document.querySelector('.message--assistant:last-of-type')?.textContent"
                    ".includes('Deployed, but the health check was slow.') === true");

    // The reply showing on the page doesn't mean the session row is written yet, so the refinement
    // run is awaited in the stored state.
    const Json state =
        agent_session_state("state.activePlaybookRefinementRun?.status === 'active'");
    const Json& run = state["activePlaybookRefinementRun"];
    EXPECT_EQ(run["playbookId"], "pb-deploy");
    EXPECT_EQ(run["originKind"], "bot");
    const Json asked = chat().sql("SELECT m.id, m.content FROM messages m JOIN conversations c ON "
                                  "c.id = m.conversation_id WHERE c.bot_id IS NOT NULL AND "
                                  "m.role = 'user'");
    ASSERT_EQ(asked.size(), 1U) << asked;
    // Ties the refinement run to the message that started it; the assertion above guarantees a
    // single user message, so the id is unambiguous.
    EXPECT_EQ(run["sourceUserMessageId"], asked[0]["id"]);
    EXPECT_TRUE(asked[0]["content"].get<std::string>().starts_with("Run Playbook: Deploy\n\n"))
        << asked;
    // Read before the finish command is sent, while the latest request is still the playbook's
    // own. Afterwards it would be the refinement's.
    const auto bodies = chat_request_bodies();
    ASSERT_FALSE(bodies.empty());
    EXPECT_NE(bodies.back().find(R"(Execute the private Playbook \"Deploy\".)"), std::string::npos)
        << bodies.back();

    chat().wait_for_idle();
    chat().send("/playbook-finish-refinement");
    chat().wait_for("document.querySelector('.command-reply[data-command="
                    "\"playbook-finish-refinement\"]')?.innerText.includes('Refinement is ready "
                    "to review.') === true");
    // Finishing leaves a candidate that is pending, and the summary proves it was built from the
    // second scripted reply.
    const Json candidates = chat().sql(
        "SELECT status, origin_kind, change_summary FROM playbook_refinement_candidates");
    ASSERT_EQ(candidates.size(), 1U) << candidates;
    EXPECT_EQ(candidates[0]["status"], "pending");
    EXPECT_EQ(candidates[0]["origin_kind"], "bot");
    EXPECT_EQ(candidates[0]["change_summary"], "Waits for the health check.");
    // The loose comparison with null accepts both a null field and a missing one. The returned
    // state isn't needed: if the run never goes away, the helper records the failure.
    agent_session_state("state.activePlaybookRefinementRun == null");
}

TEST_F(Playbooks, ASkillFolderChosenInTheFolderDialogBecomesAReviewedPlaybook) {
    testing::TempDir home("vesk-skills");
    const fs::path skill = home.path() / "release-check";
    fs::create_directories(skill);
    testing::write_file(skill / "SKILL.md", "---\nname: release-check\ndescription: Checks a "
                                            "release before it ships.\n---\n\nRun the tests, "
                                            "then tag.\n");
    choose_project_folder(chat(), skill);
    // The scripted draft differs from the skill file on purpose of the checks: "Release check"
    // against "release-check", and a shorter description. A match below therefore shows that the
    // values come from the model's reply.
    provider().set_reply(
        "fake-chat",
        streamed_reply(
            {"<playbook_json>", R"({"name":"Release check","description":"Checks a release.",)",
             R"("steps":[{"title":"Test","detail":"Run the tests."}]})", "</playbook_json>"}));

    evaluate(kFormHelpers);
    click(".main-header", "Playbooks");
    accept_folder_dialog(session(), "Choose a skill folder",
                         [this] { click(".playbooks__header", "Import a skill…"); });
    chat().wait_for("document.querySelector('[aria-label=\"Playbook draft ready\"] "
                    "[name=playbook-name]')?.value === 'Release check'");
    const auto bodies = chat_request_bodies();
    ASSERT_FALSE(bodies.empty());
    EXPECT_NE(bodies.back().find("Convert this skill bundle into a private Vesk Tarn playbook."),
              std::string::npos)
        << bodies.back();
    // This sentence stands in the body of SKILL.md, below its front matter, so finding it shows
    // that the file's instructions were sent and not just its name and description.
    EXPECT_NE(bodies.back().find("Run the tests, then tag."), std::string::npos) << bodies.back();

    click("[aria-label=\"Playbook draft ready\"]", "Save Playbook");
    chat().wait_for("window.__forms.text('.playbooks__notice') === 'Saved Release check.'");
    // The steps are kept inside manifest_json, so json_extract takes out the title of the first
    // one, "Test" in the scripted reply.
    const Json saved = chat().sql("SELECT name, description, json_extract(manifest_json, "
                                  "'$.steps[0].title') AS step FROM playbooks");
    ASSERT_EQ(saved.size(), 1U) << saved;
    EXPECT_EQ(saved[0]["name"], "Release check");
    EXPECT_EQ(saved[0]["description"], "Checks a release.");
    EXPECT_EQ(saved[0]["step"], "Test");
}

} // namespace
} // namespace tarn::e2e

// Playbooks taught and refined in the window: a conversation becomes a reviewed and saved
// playbook through the scripted model, and an Auto Refine run finished from the chat is accepted
// into its playbook and rolled back, with each step's revision in the database; a saved playbook
// is written to the personal skills library with the file that carries it back.
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "scripted_tool_turns.hpp"
#include "support/files.hpp"

namespace tarn::e2e {
namespace {

// The manifest as the interface normalises it, so that the signature below is the stored one.
constexpr const char* kManifest =
    R"({"version":1,"intentSummary":"Run a reusable workflow safely inside Vesk Tarn.",)"
    R"("whenToUse":"Use this playbook when you want Vesk Tarn to repeat this workflow reliably.",)"
    R"("inputs":[],"approvals":[],"guardrails":["Never deploy on Fridays."],"steps":[],)"
    R"("successCriteria":[],"examples":[]})";

namespace fs = std::filesystem;

// Adds the page helpers and the steps shared by the tests. Those steps do not script the model: a
// test sets its replies first, in the order in which the steps will ask for them.
class PlaybookTeaching : public ChatAppTest {
protected:
    void SetUp() override {
        ChatAppTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before the page is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The waits below call window.__forms, so the helpers must be in the page before a test
        // body starts.
        evaluate(kFormHelpers);
    }

    // Exports the saved playbook from the Playbooks screen; answers the skill's folder.
    fs::path export_as_skill(std::string_view playbook) {
        click(".main-header", "Playbooks");
        click(".playbooks__saved", playbook);
        click(".playbook-learning", "Export as skill");
        constexpr std::string_view kExported = "Exported the skill to ";
        // The prefix is turned into a quoted script literal by to_json_text. While there is no
        // notice the expression is not true, so the wait goes on.
        chat().wait_for(fmt::format(
            "window.__forms.text('.playbook-learning__notice')?.startsWith({}) === true",
            to_json_text(Json(kExported))));
        // "Exported the skill to <folder>."
        const std::string notice =
            evaluate("return document.querySelector('.playbook-learning__notice').innerText;")
                .get<std::string>();
        // Cuts off the prefix and the closing full stop. For "Exported the skill to
        // /s/cut-a-release." the length is 39 and the prefix 22, so 39 - 22 - 1 = 16 characters
        // remain, the bare path.
        return notice.substr(kExported.size(), notice.size() - kExported.size() - 1);
    }

    // Teaches the playbook "Cut a release" from one turn and saves it.
    void teach_and_save_a_release_playbook() {
        // Uses up two scripted replies: the text this line waits for, then a playbook_json block
        // whose name must be "Cut a release" for the notice below to match.
        turn("Cut the release v1.2 and push it", "Tagged v1.2 and pushed it.");
        click(".playbook-teach", "Create Playbook from chat");
        click("[aria-label=\"Playbook draft ready\"]", "Save Playbook");
        chat().wait_for("window.__forms.text('.playbook-teach__notice') === 'Saved the playbook "
                        "Cut a release.'");
    }

    // A saved playbook with Auto Refine on, and an active run of it in the open chat's session
    // that started at the chat's first user message.
    void store_a_run_of_a_refinable_playbook() {
        // The manifest is pasted into a quoted SQL literal, so it must not contain a single quote.
        chat().execute(fmt::format(
            "INSERT INTO playbooks (id, name, description, scope_type, manifest_json, "
            "body_markdown, auto_refine_enabled) VALUES ('pb-deploy', 'Deploy', 'Ship the build.', "
            "'personal', '{}', 'Deploy it.', 1)",
            kManifest));
        // Must agree field by field with the row just inserted, from name to body, since the run
        // records it as the state of the playbook it started from. The doubled braces are literal
        // ones for fmt; the braces inside kManifest are left alone because it is an argument.
        const std::string signature = fmt::format(
            R"({{"name":"Deploy","description":"Ship the build.","scopeType":"personal",)"
            R"("workspacePath":null,"manifest":{},"bodyMarkdown":"Deploy it.",)"
            R"("sourceConversationId":null,"sourceSessionId":null}})",
            kManifest);
        // Copies ids, provider and model from the stored conversation, so a turn must have been
        // sent before this runs. The inner json() makes inputValues an object, while the signature
        // is passed without it and stays a string.
        chat().execute(fmt::format(
            "UPDATE sessions SET state_json = json_set(state_json, "
            "'$.activePlaybookRefinementRun', "
            "(SELECT json_object('playbookId', 'pb-deploy', 'playbookName', 'Deploy', "
            "'conversationId', c.id, 'status', 'active', 'originKind', 'local', 'sourceSessionId', "
            "c.session_id, 'sourceUserMessageId', (SELECT m.id FROM messages m WHERE "
            "m.conversation_id = c.id AND m.role = 'user' ORDER BY m.sequence LIMIT 1), "
            "'providerId', c.provider_id, 'providerName', 'Fake', 'model', c.model, 'inputValues', "
            "json('{{}}'), 'basePlaybookSignature', '{}', 'basePlaybookUpdatedAt', '', "
            "'startedAt', "
            "'') FROM conversations c WHERE c.session_id = sessions.id))",
            signature));
    }
};

TEST_F(PlaybookTeaching, AConversationBecomesAReviewedAndSavedPlaybook) {
    // The first reply answers the chat turn, the second the request to write the playbook. The
    // second is cut into pieces, so the tagged block has to be put together before it can be
    // parsed.
    provider().set_replies(
        "fake-chat",
        {streamed_reply({"Tagged v1.2 and pushed it."}),
         streamed_reply({"<playbook_json>",
                         R"({"name":"Cut a release","description":"Tag and push a release.",)",
                         R"("steps":[{"title":"Tag","detail":"Tag the commit."}]})",
                         "</playbook_json>"})});
    turn("Cut the release v1.2 and push it", "Tagged v1.2 and pushed it.");

    click(".playbook-teach", "Create Playbook from chat");
    // The name in the form comes from the JSON in the second reply, so this waits for the draft to
    // be parsed, not just for the panel to open.
    chat().wait_for("document.querySelector('[aria-label=\"Playbook draft ready\"] "
                    "[name=playbook-name]')?.value === 'Cut a release'");
    const auto bodies = chat_request_bodies();
    // One request is the chat turn and the other the synthesis; the size is asserted because
    // bodies[1] is read next.
    ASSERT_EQ(bodies.size(), 2U);
    EXPECT_NE(bodies[1].find("Synthesize a private Vesk Tarn playbook from the taught session "
                             "evidence below."),
              std::string::npos);
    EXPECT_NE(bodies[1].find("1. USER: Cut the release v1.2 and push it"), std::string::npos);

    click("[aria-label=\"Playbook draft ready\"]", "Save Playbook");
    chat().wait_for("window.__forms.text('.playbook-teach__notice') === 'Saved the playbook Cut a "
                    "release.'");
    // The join has no condition, so a single row means there is exactly one playbook and one
    // conversation. SQLite gives 1 for the comparison when the playbook points back to this chat.
    const Json saved = chat().sql("SELECT p.name, p.description, json_extract(p.manifest_json, "
                                  "'$.steps[0].title') AS step, p.source_conversation_id = "
                                  "c.id AS from_chat FROM playbooks p, conversations c");
    ASSERT_EQ(saved.size(), 1U) << saved;
    EXPECT_EQ(saved[0]["name"], "Cut a release");
    EXPECT_EQ(saved[0]["description"], "Tag and push a release.");
    EXPECT_EQ(saved[0]["step"], "Tag");
    EXPECT_EQ(saved[0]["from_chat"], 1);
    // Joined in the same way, so linked is 1 only if the teaching session names the saved
    // playbook. Its evidence count of 2 is the user's message and the reply.
    const Json session = chat().sql("SELECT s.state, s.evidence_count, s.saved_playbook_id = p.id "
                                    "AS linked FROM playbook_teach_sessions s, playbooks p");
    ASSERT_EQ(session.size(), 1U) << session;
    EXPECT_EQ(session[0]["state"], "saved");
    EXPECT_EQ(session[0]["evidence_count"], 2);
    EXPECT_EQ(session[0]["linked"], 1);
    EXPECT_EQ(chat().sql("SELECT role || ': ' || content AS line FROM playbook_teach_evidence "
                         "ORDER BY sequence"),
              Json::parse(R"([{"line":"user: Cut the release v1.2 and push it"},)"
                          R"({"line":"assistant: Tagged v1.2 and pushed it."}])"));
}

TEST_F(PlaybookTeaching, AnAcceptedRefinementIsRolledBackFromItsRevisionHistory) {
    // The candidate in the second reply holds guardrails and nothing else; they replace the whole
    // list, which is why the old rule is repeated beside the new one.
    provider().set_replies(
        "fake-chat", {streamed_reply({"Deployed, but the health check was slow."}),
                      streamed_reply({"<playbook_refinement_json>",
                                      R"({"reflection":{"summary":"Waits for the health check."},)",
                                      R"("candidate":{"guardrails":["Never deploy on Fridays.",)",
                                      R"("Wait for the health check before finishing."]}})",
                                      "</playbook_refinement_json>"})});
    // The turn comes first because the stored run takes its conversation and its first user
    // message from the database.
    turn("Run Playbook: Deploy", "Deployed, but the health check was slow.");
    store_a_run_of_a_refinable_playbook();

    chat().send("/playbook-finish-refinement");
    chat().wait_for("document.querySelector('.command-reply[data-command="
                    "\"playbook-finish-refinement\"]')?.innerText.includes('Refinement is ready to "
                    "review.') === true");
    chat().wait_for("window.__forms.text('.playbook-refinement__summary') === 'Waits for the "
                    "health check.'");
    // The active run is gone as soon as its candidate is ready, before anyone accepts it.
    EXPECT_EQ(chat().sql("SELECT json_extract(state_json, '$.activePlaybookRefinementRun') AS run "
                         "FROM sessions"),
              Json::parse(R"([{"run":null}])"));

    click(".playbook-refinement", "Accept");
    chat().wait_for("document.querySelector('.playbook-revisions li[data-revision=\"1\"]') !== "
                    "null");
    // json_extract returns an array as text, so the expected value is a string with escaped quotes
    // rather than a nested array.
    EXPECT_EQ(chat().sql("SELECT json_extract(manifest_json, '$.guardrails') AS guardrails FROM "
                         "playbooks"),
              Json::parse(R"([{"guardrails":"[\"Never deploy on Fridays.\",\"Wait for the health )"
                          R"(check before finishing.\"]"}])"));

    click(".playbook-revisions li[data-revision=\"1\"]", "Restore");
    chat().wait_for(
        "window.__forms.text('.playbook-revisions__notice') === 'Restored revision 1.'");
    // Only one candidate exists, so the join without a condition lists each revision once.
    const Json revisions = chat().sql(
        "SELECT r.revision_number, r.reason, r.source_candidate_id = c.id AS from_candidate, "
        "json_extract(r.snapshot_json, '$.manifest.guardrails') AS guardrails FROM "
        "playbook_revisions r, playbook_refinement_candidates c ORDER BY r.revision_number");
    ASSERT_EQ(revisions.size(), 2U) << revisions;
    EXPECT_EQ(revisions[0]["revision_number"], 1);
    EXPECT_EQ(revisions[0]["reason"], "refinement_accept");
    EXPECT_EQ(revisions[0]["from_candidate"], 1);
    // A revision keeps the playbook as it was before the change that made it. Accepting stored the
    // single old rule as revision 1, which is what Restore brings back.
    EXPECT_EQ(revisions[0]["guardrails"], R"(["Never deploy on Fridays."])");
    EXPECT_EQ(revisions[1]["revision_number"], 2);
    EXPECT_EQ(revisions[1]["reason"], "rollback");
    // A rollback has no source candidate, and comparing a null id in SQL gives null, not 0.
    EXPECT_TRUE(revisions[1]["from_candidate"].is_null());
    // The rollback saved the two-rule version it was about to replace, so the accepted refinement
    // can itself be restored from revision 2.
    EXPECT_EQ(revisions[1]["guardrails"],
              R"(["Never deploy on Fridays.","Wait for the health check before finishing."])");
    EXPECT_EQ(chat().sql("SELECT json_extract(manifest_json, '$.guardrails') AS guardrails FROM "
                         "playbooks"),
              Json::parse(R"([{"guardrails":"[\"Never deploy on Fridays.\"]"}])"));
    // Rolling back changes the playbook and its history but leaves the candidate marked as
    // accepted.
    EXPECT_EQ(chat().sql("SELECT status FROM playbook_refinement_candidates"),
              Json::parse(R"([{"status":"accepted"}])"));
}

TEST_F(PlaybookTeaching, ASavedPlaybookIsWrittenToTheSkillsLibraryWithItsRoundTripFile) {
    // The first two replies serve the teaching steps, the third the export. The third gives a
    // different skill name, its own front matter and a path that climbs out of the folder, so the
    // checks below can tell what the export takes from the model.
    provider().set_replies(
        "fake-chat",
        {streamed_reply({"Tagged v1.2 and pushed it."}),
         streamed_reply({R"(<playbook_json>{"name":"Cut a release"}</playbook_json>)"}),
         streamed_reply({"<skill_json>",
                         R"({"skillName":"ignored","description":"Tag and push a release.",)",
                         R"("files":[{"path":"skill.md","content":"---\nname: other\n---\nTag, )",
                         R"(then push."},{"path":"../outside.md","content":"no"},)",
                         R"({"path":"references/checks.md","content":"Run the tests."}]})",
                         "</skill_json>"})});
    teach_and_save_a_release_playbook();

    const fs::path folder = export_as_skill("Cut a release");
    // The folder name is made from the playbook's name, "Cut a release", and not from the
    // skillName in the reply.
    EXPECT_EQ(folder.filename(), "cut-a-release");
    // The model's front matter, with "name: other", is replaced by a generated one, and its
    // skill.md becomes SKILL.md. The description and the body text are kept from the reply.
    EXPECT_EQ(testing::read_file(folder / "SKILL.md"),
              "---\nname: cut-a-release\ndescription: \"Tag and push a release.\"\n"
              "user-invocable: true\n---\n\nTag, then push.");
    EXPECT_EQ(testing::read_file(folder / "references" / "checks.md"), "Run the tests.");
    // This is where "../outside.md" would land if it were joined to the skill's folder as given.
    EXPECT_FALSE(fs::exists(folder.parent_path() / "outside.md"));
    const Json round_trip =
        Json::parse(testing::read_file(folder / ".vesk" / "source-playbook.json"));
    EXPECT_EQ(round_trip["format"], "vesk-playbook-source");
    EXPECT_EQ(round_trip["version"], 1);
    EXPECT_EQ(round_trip["snapshot"]["name"], "Cut a release");
    // The taught reply held only a name, so this summary is a default filled in when the playbook
    // was made, and the snapshot carries it along.
    EXPECT_EQ(round_trip["snapshot"]["manifest"]["intentSummary"],
              "Repeat the taught workflow safely inside Vesk Tarn.");
}

} // namespace
} // namespace tarn::e2e

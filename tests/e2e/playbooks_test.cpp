// The Playbooks screen: a template saved as a playbook with a memory pack attached, run in a new
// chat whose model request carries the playbook's prompt and the pack, then scheduled and
// dispatched by hand, its run landing in the playbook's history.
#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

using namespace std::chrono_literals;

class Playbooks : public ChatAppTest {
protected:
    void store_pack() {
        chat().execute("INSERT INTO memory_packs (id, title, current_revision_id) VALUES "
                       "('pack-week', 'Family calendar', 'rev-week')");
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
        evaluate(kFormHelpers);
        click(".main-header", "Playbooks");
        click("[data-playbook=\"builtin:weekly-planner\"]", "Save a copy");
        chat().wait_for(
            "document.querySelector('[name=\"playbook-name\"]')?.value === 'Weekly Planner'");
        click(".playbook-editor", "Save playbook");
        chat().wait_for("window.__forms.text('.playbooks__notice') === 'Saved Weekly Planner.'");
        const Json saved = chat().sql("SELECT id, name, body_markdown FROM playbooks");
        EXPECT_EQ(saved.size(), 1U) << saved;
        const std::string id = saved[0]["id"].get<std::string>();
        EXPECT_TRUE(saved[0]["body_markdown"].get<std::string>().starts_with("# Weekly Planner\n"));
        chat().wait_for("document.querySelector('[name=\"playbook-pack-pack-week\"]') !== null");
        evaluate("document.querySelector('[name=\"playbook-pack-pack-week\"]').click()");
        chat().wait_for(
            "document.querySelector('[name=\"playbook-pack-pack-week\"]')?.checked === true");
        EXPECT_EQ(chat().sql("SELECT owner_type, owner_id FROM memory_mounts"),
                  Json::parse(fmt::format(R"([{{"owner_type":"playbook","owner_id":"{}"}}])", id)));
        return id;
    }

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
    provider().set_reply("fake-chat", streamed_reply({"Week ", "planned"}));

    click(fmt::format("[data-playbook=\"{}\"]", id), "Run");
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
    EXPECT_NE(body.find(R"(Execute the private Playbook \"Weekly Planner\".)"), std::string::npos)
        << body;
    EXPECT_NE(body.find("- commitments: Dentist on Tuesday"), std::string::npos) << body;
    EXPECT_NE(body.find("Thursday at five"), std::string::npos) << body;
    const Json stored = chat().sql("SELECT content FROM messages WHERE role = 'user'");
    ASSERT_EQ(stored.size(), 1U) << stored;
    EXPECT_TRUE(stored[0]["content"].get<std::string>().starts_with(
        "Run Playbook: Weekly Planner\n\nGoal:"))
        << stored;
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM playbooks WHERE last_run_at IS NOT NULL"),
              Json::parse(R"([{"n":1}])"));
}

TEST_F(Playbooks, AScheduledRunDispatchedByHandLandsInThePlaybooksHistory) {
    const std::string id = save_weekly_planner_with_pack();
    provider().set_reply("fake-chat", streamed_reply({"Unattended ", "plan"}));

    type("schedule-input-commitments", "Dentist on Tuesday");
    type("schedule-input-priorities", "Finish the report");
    click(".playbook-schedule-form", "Add schedule");
    chat().wait_for(
        "window.__forms.text('.playbook-schedules__notice') === 'Playbook schedule saved'");
    const Json job = chat().sql("SELECT label, job_kind, resource_id FROM scheduled_jobs");
    ASSERT_EQ(job.size(), 1U) << job;
    EXPECT_EQ(job[0]["label"], "Unattended Run · Daily at 09:00") << job;
    EXPECT_EQ(job[0]["job_kind"], "playbook") << job;
    EXPECT_EQ(job[0]["resource_id"], id) << job;

    click(".playbook-schedules__row", "Run now");
    const Json runs = wait_for_runs("completed");
    ASSERT_EQ(runs.size(), 1U) << runs;
    EXPECT_EQ(runs[0]["status"], "completed") << runs;
    EXPECT_EQ(runs[0]["origin_kind"], "manual") << runs;
    chat().wait_for("window.__forms.text('.playbook-history__status') === 'completed'");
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
    click(".playbooks__confirm", "Delete");
    chat().wait_for("window.__forms.text('.playbooks__notice') === 'Deleted Weekly Planner.'");
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM scheduled_jobs"), Json::parse(R"([{"n":0}])"));
    EXPECT_EQ(chat().sql("SELECT COUNT(*) AS n FROM playbooks"), Json::parse(R"([{"n":0}])"));
}

} // namespace
} // namespace tarn::e2e

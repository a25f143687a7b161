/*
 * Checks the rules that the prepared schema itself enforces: unique keys, value checks, foreign
 * key actions and column defaults. The fixture prepares a database once for each test, and each
 * case then opens a transaction, inserts the seed rows, runs its own SQL and rolls everything
 * back. Cases can therefore reuse the same ids and run in any order. Two paths lead through the
 * fixture: attempt hands back whether the SQL was accepted, and after hands back what a query sees
 * once the SQL has run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/app_db.hpp"
#include "database_fixture.hpp"
#include "support/temp_dir.hpp"
#include "sync/capture/capture.hpp"

namespace tarn::database {
namespace {

using namespace testing;
using tarn::testing::TempDir;

// Rows every case starts from; each case runs inside a transaction that is rolled back.
constexpr const char* seed = R"sql(
INSERT INTO bots (id, name) VALUES ('b-1', 'Agent');
INSERT INTO sessions (id, kind, bot_id, scope_key) VALUES ('s-1', 'bot', 'b-1', 'scope');
INSERT INTO conversations (id, session_id, bot_id) VALUES ('c-1', 's-1', 'b-1');
INSERT INTO channels (id, name, platform) VALUES ('ch-1', 'Team', 'telegram');
INSERT INTO channel_presets (id, name, channel_id, platform, address) VALUES ('p-1', 'Ops', 'ch-1', 'telegram', '42');
INSERT INTO sender_groups (id, name) VALUES ('g-1', 'Friends');
INSERT INTO sender_group_members (group_id, sender_identity) VALUES ('g-1', 'telegram:ch-1:7');
INSERT INTO bot_bindings (id, bot_id, channel_id, platform, external_chat_id, channel_preset_id) VALUES ('bb-1', 'b-1', 'ch-1', 'telegram', '42', 'p-1');
INSERT INTO bot_binding_sender_groups (binding_id, sender_group_id) VALUES ('bb-1', 'g-1');
INSERT INTO channel_preset_sender_groups (preset_id, sender_group_id) VALUES ('p-1', 'g-1');
INSERT INTO shortcuts (id, scope_type, bot_id, name, description, prompt_template) VALUES ('sc-1', 'bot', 'b-1', 'Sum', 'd', 't'), ('sc-2', 'global', NULL, 'Sum', 'd', 't');
INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind, cron_expression) VALUES ('j-1', 'Daily', 'prompt', 'cron', '0 9 * * *');
INSERT INTO scheduled_job_destinations (id, job_id, kind) VALUES ('d-1', 'j-1', 'in_app');
INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, scheduled_for) VALUES ('x-1', 'j-1', 'Daily', 'prompt', 't1');
INSERT INTO scheduled_job_delivery_attempts (id, dispatch_id, destination_id, destination_kind, status) VALUES ('a-1', 'x-1', 'd-1', 'in_app', 'queued');
INSERT INTO extension_trigger_subscriptions (id, task_id, extension_id, provider_id, trigger_id, delivery) VALUES ('t-1', 'j-1', 'e', 'p', 'tr', 'polling');
INSERT INTO extension_trigger_dedupe (subscription_id, dedupe_key, expires_at) VALUES ('t-1', 'k', 'later');
INSERT INTO playbooks (id, name, description, scope_type, manifest_json, body_markdown) VALUES ('pb-1', 'Book', 'd', 'personal', '{}', 'body');
INSERT INTO playbook_refinement_candidates (id, playbook_id, status, origin_kind, reflection_json, candidate_draft_json, change_summary, base_playbook_signature, base_playbook_updated_at) VALUES ('rc-1', 'pb-1', 'pending', 'local', '{}', '{}', 's', 'sig', 't');
INSERT INTO playbook_revisions (id, playbook_id, revision_number, snapshot_json, reason, source_candidate_id) VALUES ('pr-1', 'pb-1', 1, '{}', 'r', 'rc-1');
INSERT INTO playbook_schedules (id, playbook_id, label, run_kind, cadence, time_of_day, provider_id, model, next_run_at) VALUES ('ps-1', 'pb-1', 'L', 'run', 'daily', '09:00', 'pv', 'm', 't');
INSERT INTO playbook_schedule_dispatches (id, schedule_id, playbook_id, label, run_kind, provider_id, model, scheduled_for) VALUES ('pd-1', 'ps-1', 'pb-1', 'L', 'run', 'pv', 'm', 't1');
INSERT INTO playbook_teach_sessions (id, conversation_id, state, start_message_sequence, saved_playbook_id) VALUES ('ts-1', 'c-1', 'saved', 1, 'pb-1');
INSERT INTO playbook_teach_evidence (id, teach_session_id, sequence, role, content, created_at) VALUES ('ev-1', 'ts-1', 1, 'user', 'x', 't');
INSERT INTO memory_packs (id, title) VALUES ('mp-1', 'Pack');
INSERT INTO working_briefs (id, conversation_id, linked_pack_id) VALUES ('wb-1', 'c-1', 'mp-1');
INSERT INTO memory_pack_revisions (id, pack_id, revision_number, created_from_brief_id) VALUES ('mr-1', 'mp-1', 1, 'wb-1');
INSERT INTO memory_pack_search_docs (pack_id, revision_id, title, summary) VALUES ('mp-1', 'mr-1', 'Pack', 's');
INSERT INTO memory_mounts (owner_type, owner_id, pack_id) VALUES ('bot', 'b-1', 'mp-1');
INSERT INTO memory_reconciler_jobs (id, brief_id, status) VALUES ('rj-1', 'wb-1', 'pending');
INSERT INTO chat_folders (id, name, default_pack_id) VALUES ('f-1', 'Folder', 'mp-1');
INSERT INTO folder_memory_candidates (id, folder_id, source_brief_id, kind, value) VALUES ('fc-1', 'f-1', 'wb-1', 'fact', 'v');
INSERT INTO providers (id, name, type) VALUES ('pv-1', 'Local', 'ollama');
INSERT INTO provider_custom_models (id, provider_id, model_id) VALUES ('cm-1', 'pv-1', 'llama');
INSERT INTO permission_rules (id, owner_type, owner_id, rule_key, action) VALUES ('r-1', 'bot', 'b-1', 'shell', 'allow');
INSERT INTO outbound_channel_messages (id, bot_id, channel_id, chat_id, message_id) VALUES ('o-1', 'b-1', 'ch-1', '42', 'msg-1');
INSERT INTO tool_call_usage_events (id, tool_call_id, tool_name, message_id) VALUES ('u-1', 'call-1', 'shell', 'msg-1');
)sql";

// GoogleTest builds a new fixture for each test, so tests share no file, while the cases inside
// one test share db_. They stay independent only because both helpers end their transaction before
// returning, so a new helper has to do the same.
class SchemaConstraints : public ::testing::Test {
protected:
    // Runs `sql` after the seed inside a transaction that is always rolled back.
    Status attempt(const std::string& sql) {
        // The transaction starts before the seed, so the rollback removes the seed rows too.
        // Otherwise the second case would already fail on inserting 'b-1' again.
        exec(db_, "BEGIN");
        // The seed inserts parent rows before the rows that name them, as SQLite's immediate
        // foreign key checks require. A new seed row has to come after everything it refers to,
        // and it must not disturb the counts expected further down.
        exec(db_, seed);
        // The outcome is kept and not checked here, because an error is what the refused cases
        // want.
        Status result = db_.execute_script(sql);
        // A violated constraint by default undoes just its own statement and leaves the
        // transaction open, so there is still one to roll back after a refusal. SQL passed in must
        // not begin or end a transaction itself.
        exec(db_, "ROLLBACK");
        return result;
    }

    // Returns the rows of `query` as they stand after the seed and `sql`, for cases where the
    // change is expected to work and its effects matter.
    std::vector<Row> after(const std::string& sql, const std::string& query) {
        exec(db_, "BEGIN");
        exec(db_, seed);
        exec(db_, sql);
        // The query runs on the same connection before the rollback, so it sees the uncommitted
        // changes. The rows are held in a local vector because the data behind them is gone after
        // the next statement.
        auto rows = query_rows(db_, query);
        exec(db_, "ROLLBACK");
        return rows;
    }

    // Declared before db_ because members are initialised in this order and db_ needs the
    // directory. Destruction runs the other way round, so the connection goes before the directory
    // does.
    TempDir dir_{"app-db"};
    // EXPECT_TRUE is used because ASSERT_TRUE contains a plain return, which does not compile in a
    // lambda that returns a Connection.
    Connection db_ = [this] {
        EXPECT_TRUE(
            app_db_prepare(dir_ / "vesk-tarn.db", false, sync::capture::rebuild_sync_capture));
        return open_database(dir_ / "vesk-tarn.db");
    }();
};

// Each entry should break one rule only. The check below accepts any constraint error, so a row
// that also broke a second rule would still pass if the rule under test were gone.
TEST_F(SchemaConstraints, RefusesRowsThatBreakTheRules) {
    // Most entries clash with a seed row. 's-2' repeats the bot and scope of 's-1', and 'bb-2'
    // leaves out is_primary, so it counts as a second primary binding beside 'bb-1'. Reconciler
    // job 'rj-2' is running while 'rj-1' is pending, so both states count as open. The push
    // subscription first creates job 'j-2', because 'j-1' already has a subscription and would be
    // refused for that reason. Likewise, the once job has a run time, so that its cron expression
    // is the only thing wrong.
    const std::vector<std::pair<const char*, const char*>> refused = {
        {"second active session for one bot and scope",
         "INSERT INTO sessions (id, kind, bot_id, scope_key) VALUES ('s-2', 'bot', 'b-1', "
         "'scope')"},
        {"two conversations sharing a session",
         "INSERT INTO conversations (id, session_id) VALUES ('c-2', 's-1')"},
        {"deleting a session a conversation names", "DELETE FROM sessions WHERE id = 's-1'"},
        {"second rule for one owner and key",
         "INSERT INTO permission_rules (id, owner_type, owner_id, rule_key, action) "
         "VALUES ('r-2', 'bot', 'b-1', 'shell', 'deny')"},
        {"negative attachment size", "INSERT INTO messages (id, conversation_id, role, sequence) "
                                     "VALUES ('m-1', 'c-1', 'user', 1); "
                                     "INSERT INTO message_attachments (id, conversation_id, "
                                     "message_id, kind, source, filename, "
                                     "size_bytes, storage_path) VALUES ('at-1', 'c-1', 'm-1', "
                                     "'text', 'upload', 'a.txt', -1, '/x')"},
        {"second primary binding",
         "INSERT INTO bot_bindings (id, bot_id, channel_id, platform, external_chat_id) "
         "VALUES ('bb-2', 'b-1', 'ch-1', 'telegram', '43')"},
        {"global shortcut names differing in case",
         "INSERT INTO shortcuts (id, scope_type, name, description, prompt_template) "
         "VALUES ('sc-3', 'global', 'SUM', 'd', 't')"},
        {"working style names differing in case",
         "INSERT INTO assistant_working_styles (id, name) VALUES ('w-1', 'Calm'), ('w-2', 'CALM')"},
        {"second outbound message with one message id",
         "INSERT INTO outbound_channel_messages (id, bot_id, channel_id, chat_id, message_id) "
         "VALUES ('o-2', 'b-1', 'ch-1', '42', 'msg-1')"},
        {"cron job without expression", "INSERT INTO scheduled_jobs (id, label, job_kind, "
                                        "trigger_kind) VALUES ('j-2', 'l', 'prompt', 'cron')"},
        {"once job with an expression",
         "INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind, run_at, cron_expression) "
         "VALUES ('j-2', 'l', 'prompt', 'once', 't', '* * * * *')"},
        {"extension-triggered job with a run time",
         "INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind, run_at) "
         "VALUES ('j-2', 'l', 'prompt', 'extension.trigger', 't')"},
        {"second dispatch for one job and time",
         "INSERT INTO scheduled_job_dispatches (id, job_id, label, job_kind, scheduled_for) "
         "VALUES ('x-2', 'j-1', 'Daily', 'prompt', 't1')"},
        {"second schedule dispatch for one schedule and time",
         "INSERT INTO playbook_schedule_dispatches (id, schedule_id, playbook_id, label, run_kind, "
         "provider_id, model, scheduled_for) VALUES ('pd-2', 'ps-1', 'pb-1', 'L', 'run', 'pv', "
         "'m', 't1')"},
        {"second subscription for one job",
         "INSERT INTO extension_trigger_subscriptions (id, task_id, extension_id, provider_id, "
         "trigger_id, delivery) VALUES ('t-2', 'j-1', 'e', 'p', 'tr', 'polling')"},
        {"subscription delivered otherwise than by polling",
         "INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind) VALUES ('j-2', 'l', "
         "'prompt', 'manual'); "
         "INSERT INTO extension_trigger_subscriptions (id, task_id, extension_id, provider_id, "
         "trigger_id, delivery) VALUES ('t-2', 'j-2', 'e', 'p', 'tr', 'push')"},
        {"weekday outside 0 to 6", "UPDATE playbook_schedules SET weekday = 7"},
        {"playbook revision number used twice",
         "INSERT INTO playbook_revisions (id, playbook_id, revision_number, snapshot_json, reason) "
         "VALUES ('pr-2', 'pb-1', 1, '{}', 'r')"},
        {"evidence sequence used twice", "INSERT INTO playbook_teach_evidence (id, "
                                         "teach_session_id, sequence, role, content, created_at) "
                                         "VALUES ('ev-2', 'ts-1', 1, 'assistant', 'y', 't')"},
        {"second search document for one pack",
         "INSERT INTO memory_pack_search_docs (pack_id, revision_id, title, summary) "
         "VALUES ('mp-1', 'mr-1', 'Again', 's')"},
        {"pack revision number used twice", "INSERT INTO memory_pack_revisions (id, pack_id, "
                                            "revision_number) VALUES ('mr-2', 'mp-1', 1)"},
        {"second brief for one conversation",
         "INSERT INTO working_briefs (id, conversation_id) VALUES ('wb-2', 'c-1')"},
        {"second open reconciler job", "INSERT INTO memory_reconciler_jobs (id, brief_id, status) "
                                       "VALUES ('rj-2', 'wb-1', 'running')"},
        {"mount owner type outside the list",
         "INSERT INTO memory_mounts (owner_type, owner_id, pack_id) VALUES ('team', 'x', 'mp-1')"},
        {"same pack mounted twice on one owner",
         "INSERT INTO memory_mounts (owner_type, owner_id, pack_id) VALUES ('bot', 'b-1', 'mp-1')"},
        {"negative token count", "INSERT INTO model_usage_events (id, task, model, input_tokens) "
                                 "VALUES ('mu-1', 'chat', 'm', -1)"},
        {"unknown assignment source", "INSERT INTO model_usage_events (id, task, model, "
                                      "assignment_source) VALUES ('mu-1', 'chat', 'm', 'guess')"},
        {"tool call recorded twice for one message",
         "INSERT INTO tool_call_usage_events (id, tool_call_id, tool_name, message_id) "
         "VALUES ('u-2', 'call-1', 'shell', 'msg-1')"},
        {"unknown provider type",
         "INSERT INTO providers (id, name, type) VALUES ('pv-2', 'Other', 'gemini')"},
        {"unknown MCP transport",
         "INSERT INTO mcp_servers (id, name, transport_type) VALUES ('mcp-1', 'x', 'ws')"},
    };
    // A script may hold several statements. Those before the last one only prepare rows the seed
    // lacks, such as the message that the negative-sized attachment belongs to.
    for (const auto& [name, sql] : refused) {
        auto result = attempt(sql);
        // Stops the test if the SQL was accepted, since the next check reads the error.
        ASSERT_FALSE(result) << name;
        // Refused by a constraint, not by a mistake in the statement.
        EXPECT_NE(result.error().find("constraint failed"), std::string::npos)
            << name << ": " << result.error();
    }
}

// The counterpart of the refusals above: these rows come close to a rule without breaking it, so a
// constraint made too strict shows up here.
TEST_F(SchemaConstraints, AcceptsWhatTheRulesAllow) {
    // The archived session repeats the key of 's-1' but is not active, and the two extra bindings
    // are not primary, so neither meets its unique rule. Conversations without a session and tool
    // calls without a call id may repeat because SQLite treats NULLs in a unique index as
    // different from each other. Several cases insert two rows at once, so that the new rows are
    // tested against one another and not just against the seed.
    const std::vector<std::pair<const char*, const char*>> accepted = {
        {"archived session beside an active one",
         "INSERT INTO sessions (id, kind, bot_id, scope_key, status) "
         "VALUES ('s-2', 'bot', 'b-1', 'scope', 'archived')"},
        {"conversations without a session",
         "INSERT INTO conversations (id) VALUES ('c-2'), ('c-3')"},
        {"bindings that are not primary", "INSERT INTO bot_bindings (id, bot_id, channel_id, "
                                          "platform, external_chat_id, is_primary) "
                                          "VALUES ('bb-2', 'b-1', 'ch-1', 'telegram', '43', 0), "
                                          "('bb-3', 'b-1', 'ch-1', 'telegram', '44', 0)"},
        {"one shortcut name per bot beside the global one",
         "INSERT INTO bots (id) VALUES ('b-2'); INSERT INTO shortcuts (id, scope_type, bot_id, "
         "name, "
         "description, prompt_template) VALUES ('sc-3', 'bot', 'b-2', 'SUM', 'd', 't')"},
        {"extension-triggered job",
         "INSERT INTO scheduled_jobs (id, label, job_kind, trigger_kind) "
         "VALUES ('j-2', 'l', 'prompt', 'extension.trigger')"},
        {"weekday NULL on a weekly schedule",
         "UPDATE playbook_schedules SET cadence = 'weekly', weekday = NULL"},
        {"finished reconciler jobs beside the open one",
         "INSERT INTO memory_reconciler_jobs (id, brief_id, status) "
         "VALUES ('rj-2', 'wb-1', 'completed'), ('rj-3', 'wb-1', 'failed')"},
        {"tool calls with a NULL key part",
         "INSERT INTO tool_call_usage_events (id, tool_call_id, tool_name, message_id) "
         "VALUES ('u-2', NULL, 'shell', 'msg-1'), ('u-3', NULL, 'shell', 'msg-1')"},
        {"MCP servers sharing a name",
         "INSERT INTO mcp_servers (id, name) VALUES ('mcp-1', 'same'), ('mcp-2', 'same')"},
    };
    for (const auto& [name, sql] : accepted) {
        auto result = attempt(sql);
        // The error is read only when there is one. EXPECT_TRUE lets the remaining cases run after
        // a failure.
        EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error());
    }
}

// Deletes one parent row in each case and reads what became of the rows that refer to it: some are
// removed with it, others stay and lose the reference.
TEST_F(SchemaConstraints, DeletesCascadeOrClearReferences) {
    struct Case {
        const char* name;
        const char* action;
        // Gathers everything of interest into a single row, mostly with one subquery per column.
        const char* query;
        // Values are compared as text. A NULL reads as "NULL", unless the query turns it into
        // 'cleared'.
        std::vector<Row> expected;
    };
    // The seed holds one row in each counted table except shortcuts, which has two, so a 0 comes
    // from the delete. Deleting the bot leaves shortcut count 1, the global 'sc-2'. For the
    // channel, "1:cleared" means that the binding is still there without its preset; a lost
    // binding would give "0:cleared". Deletes also pass through several levels: conversation 'c-1'
    // takes brief 'wb-1' with it, and that takes reconciler job 'rj-1'. A deleted playbook keeps
    // its schedule and dispatch, yet deleting the schedule removes the dispatch.
    const std::vector<Case> cases = {
        {"bot",
         "DELETE FROM bots WHERE id = 'b-1'",
         "SELECT (SELECT count(*) FROM bot_bindings), (SELECT count(*) FROM "
         "bot_binding_sender_groups), "
         "(SELECT count(*) FROM shortcuts), (SELECT bot_id FROM sessions)",
         {{"0", "0", "1", "NULL"}}},
        {"channel",
         "DELETE FROM channels WHERE id = 'ch-1'",
         "SELECT (SELECT count(*) FROM channel_presets), (SELECT count(*) FROM "
         "channel_preset_sender_groups), "
         "(SELECT count(*) || ':' || ifnull(channel_preset_id, 'cleared') FROM bot_bindings)",
         {{"0", "0", "1:cleared"}}},
        {"sender group",
         "DELETE FROM sender_groups WHERE id = 'g-1'",
         "SELECT (SELECT count(*) FROM sender_group_members), (SELECT count(*) FROM "
         "bot_binding_sender_groups), "
         "(SELECT count(*) FROM channel_preset_sender_groups)",
         {{"0", "0", "0"}}},
        {"scheduled job",
         "DELETE FROM scheduled_jobs WHERE id = 'j-1'",
         "SELECT (SELECT count(*) FROM scheduled_job_destinations), (SELECT count(*) FROM "
         "scheduled_job_dispatches), "
         "(SELECT count(*) FROM scheduled_job_delivery_attempts), (SELECT count(*) FROM "
         "extension_trigger_subscriptions), "
         "(SELECT count(*) FROM extension_trigger_dedupe)",
         {{"0", "0", "0", "0", "0"}}},
        {"playbook",
         "DELETE FROM playbooks WHERE id = 'pb-1'",
         "SELECT (SELECT count(*) FROM playbook_revisions), (SELECT count(*) FROM "
         "playbook_refinement_candidates), "
         "(SELECT ifnull(saved_playbook_id, 'cleared') FROM playbook_teach_sessions), "
         "(SELECT count(*) FROM playbook_schedules), (SELECT count(*) FROM "
         "playbook_schedule_dispatches)",
         {{"0", "0", "cleared", "1", "1"}}},
        {"schedule",
         "DELETE FROM playbook_schedules WHERE id = 'ps-1'",
         "SELECT count(*) FROM playbook_schedule_dispatches",
         {{"0"}}},
        {"memory pack",
         "DELETE FROM memory_packs WHERE id = 'mp-1'",
         "SELECT (SELECT count(*) FROM memory_pack_revisions), (SELECT count(*) FROM "
         "memory_pack_search_docs), "
         "(SELECT count(*) FROM memory_mounts), (SELECT ifnull(linked_pack_id, 'cleared') FROM "
         "working_briefs), "
         "(SELECT ifnull(default_pack_id, 'cleared') FROM chat_folders)",
         {{"0", "0", "0", "cleared", "cleared"}}},
        {"conversation",
         "DELETE FROM conversations WHERE id = 'c-1'",
         "SELECT (SELECT count(*) FROM working_briefs), (SELECT count(*) FROM "
         "memory_reconciler_jobs), "
         "(SELECT ifnull(source_brief_id, 'cleared') FROM folder_memory_candidates), "
         "(SELECT ifnull(created_from_brief_id, 'cleared') FROM memory_pack_revisions), "
         "(SELECT ifnull(conversation_id, 'cleared') FROM playbook_teach_sessions)",
         {{"0", "0", "cleared", "cleared", "cleared"}}},
        {"provider",
         "DELETE FROM providers WHERE id = 'pv-1'",
         "SELECT count(*) FROM provider_custom_models",
         {{"0"}}},
    };
    for (const auto& item : cases) {
        // Each case starts from the full seed again, so the playbook deleted in one case is back
        // for the schedule case that follows.
        EXPECT_EQ(after(item.action, item.query), item.expected) << item.name;
    }
}

TEST_F(SchemaConstraints, NewRowsGetTheirDefaults) {
    // Only the id is given, so each value read back comes from a column default. A changed default
    // has to be changed here too, down to the exact JSON text.
    EXPECT_EQ(after("INSERT INTO bots (id) VALUES ('b-2')",
                    "SELECT status, runtime_id, approval_mode, container_network_mode, "
                    "container_environment_json, workspace_mode, search_lens_enabled "
                    "FROM bots WHERE id = 'b-2'"),
              (std::vector<Row>{{"ready", "host", "balanced", "off",
                                 R"({"apt_packages":[],"python_packages":[]})", "managed", "0"}}));
    // The creation time differs on each run, so this row is checked column by column and not
    // compared whole.
    const auto created =
        after("INSERT INTO conversations (id) VALUES ('c-2')",
              "SELECT title, directory_access_json, search_lens_enabled, created_at "
              "FROM conversations WHERE id = 'c-2'");
    // Has to stop the test on failure, because the lines below index into the first row.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0][0], "New Conversation");
    EXPECT_EQ(created[0][1], "[]");
    EXPECT_EQ(created[0][2], "1");
    // A time written as YYYY-MM-DDTHH:MM:SS.mmmZ has 10 + 1 + 8 + 4 + 1 = 24 characters, so the
    // length and the final Z check the form without knowing the moment.
    EXPECT_EQ(created[0][3].size(), 24u) << created[0][3];
    EXPECT_TRUE(created[0][3].ends_with("Z")) << created[0][3];
}

}  // namespace
} // namespace tarn::database

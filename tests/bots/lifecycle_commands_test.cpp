/*
 * Checks the agent commands against a default harness, in which starting a container fails for
 * want of a working engine, so host agents cover the successful paths and container agents the
 * failing ones. Each test builds its own harness, sends commands by name with JSON arguments, and
 * compares the reply, the stored record and the number of emitted events. Event counts matter as
 * much as replies: several tests take the count first and require it to be unchanged after a
 * command that should be silent. Two parameterized tables cover restored statuses and refused
 * input.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>
#include <string>

#include "app/commands/table.hpp"
#include "bots_harness.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "support/temp_dir.hpp"

namespace tarn::bots {
namespace {

namespace fs = std::filesystem;

// A set makes the comparison independent of the order in which the list returns its agents.
std::set<std::string> ids_of(const Json& list) {
    std::set<std::string> ids;
    for (const auto& bot : list) {
        ids.insert(bot["id"].get<std::string>());
    }
    return ids;
}

TEST(BotLifecycle, HostAgentGetsAManagedWorkspaceAndOneEvent) {
    BotsHarness bots;
    const Json created = bots.ok("create_bot", {{"params", Json::object()}});
    const std::string id = created["id"];
    // A UUID in text form has 36 characters: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(created["status"], "ready");
    EXPECT_EQ(created["runtime_id"], "host");
    EXPECT_EQ(created["model"], nullptr); // no model is not refused
    EXPECT_EQ(created["created_at"], created["updated_at"]);
    EXPECT_TRUE(created["created_at"].get<std::string>().ends_with("+00:00"));
    EXPECT_EQ(created["workspace_path"], (bots.workspaces() / id).string());
    EXPECT_TRUE(fs::is_directory(bots.workspaces() / id));
    // A host agent has nothing to start, so it is announced once as ready; a container agent is
    // announced as starting first.
    EXPECT_EQ(bots.events().size(), 1u);
    EXPECT_EQ(bots.ok("list_bots"), Json::array({created}));
    EXPECT_EQ(bots.ok("get_bot", {{"botId", id}}), created);
    EXPECT_EQ(bots.ok("get_bot", {{"botId", "no-such-agent"}}), nullptr);
}

TEST(BotLifecycle, StopStartAndDeleteOfAHostAgent) {
    BotsHarness bots;
    const std::string id = bots.create_host_bot();
    // Queued so that the stop has a prompt to discard; the record returned by the start must show
    // a queue length of 0.
    bots.ok("enqueue_bot_prompt", {{"botId", id}, {"prompt", "a"}});
    EXPECT_EQ(bots.ok("stop_bot", {{"botId", id}}), nullptr);
    const Json started = bots.ok("start_bot", {{"botId", id}});
    EXPECT_EQ(started["status"], "ready");
    EXPECT_EQ(started["queue_length"], 0);
    // Not stopped: answered as it is, no event.
    const std::size_t events = bots.event_count();
    EXPECT_EQ(bots.ok("start_bot", {{"botId", id}}), started);
    EXPECT_EQ(bots.event_count(), events);

    EXPECT_EQ(bots.ok("delete_bot", {{"botId", id}}), nullptr);
    // Still the count taken after the first start, so this covers both the repeated start and the
    // delete: neither emits an event.
    EXPECT_EQ(bots.event_count(), events);
    EXPECT_EQ(bots.ok("list_bots"), Json::array());
    EXPECT_TRUE(fs::is_directory(bots.workspaces() / id)); // the workspace stays
    EXPECT_EQ(bots.error("delete_bot", {{"botId", id}}), "Agent '" + id + "' not found");
}

TEST(BotLifecycle, DeletingAnAgentMidTurnLeavesNothingToComplete) {
    BotsHarness bots;
    const std::string id = bots.create_host_bot();
    bots.ok("enqueue_bot_prompt", {{"botId", id}, {"prompt", "a"}});
    bots.ok("enqueue_bot_prompt", {{"botId", id}, {"prompt", "b"}});
    // Taking "a" puts the agent in the middle of a turn with "b" still waiting, so the delete has
    // to deal with both a running and a queued prompt.
    ASSERT_EQ(bots.ok("dequeue_bot_prompt", {{"botId", id}})["prompt"], "a");
    EXPECT_EQ(bots.ok("delete_bot", {{"botId", id}, {"deleteContainer", true}}), nullptr);

    const std::size_t events = bots.event_count();
    // A turn that was running at the time of the delete may still report back. These three
    // commands therefore answer null for an unknown agent and emit nothing, while the commands
    // below answer with the not found error.
    EXPECT_EQ(bots.ok("complete_bot_processing", {{"botId", id}}), nullptr);
    EXPECT_EQ(bots.ok("dequeue_bot_prompt", {{"botId", id}}), nullptr);
    EXPECT_EQ(bots.ok("set_bot_error", {{"botId", id}, {"error", "late"}}), nullptr);
    EXPECT_EQ(bots.event_count(), events);
    const std::string missing = "Agent '" + id + "' not found";
    EXPECT_EQ(bots.error("enqueue_bot_prompt", {{"botId", id}, {"prompt", "c"}}), missing);
    EXPECT_EQ(bots.error("bot_has_pending_user_prompt", {{"botId", id}}), missing);
    EXPECT_EQ(bots.error("purge_bot_goal_prompts", {{"botId", id}}), missing);
    EXPECT_EQ(bots.error("stop_bot", {{"botId", id}}), missing);
    EXPECT_EQ(bots.error("start_bot", {{"botId", id}}), missing);
    EXPECT_EQ(bots.error("update_bot_config", {{"botId", id}, {"params", Json::object()}}),
              missing);
    EXPECT_EQ(bots.ok("list_bots"), Json::array());
}

// All eight requests are sent before the first answer is awaited, so they can overlap. Eight
// distinct ids in the set show that no two creates shared one, and the final list must hold
// exactly those ids.
TEST(BotLifecycle, TwoCreatesRacingMakeTwoAgents) {
    BotsHarness bots;
    auto& harness = bots.harness();
    const auto registry = app::commands::build_command_registry();
    std::vector<std::future<testing::CommandAnswer>> answers;
    for (int i = 0; i < 8; ++i) {
        answers.push_back(harness.send(registry, "create_bot", {{"params", Json::object()}}));
    }
    std::set<std::string> created;
    for (auto& answer : answers) {
        const auto reply = answer.get();
        // The assertion must come before the id is read: a failed reply carries an error text in
        // value, not a record.
        ASSERT_TRUE(reply.ok) << reply.value;
        created.insert(reply.value["id"].get<std::string>());
    }
    EXPECT_EQ(created.size(), 8u);
    EXPECT_EQ(ids_of(bots.ok("list_bots")), created);
}

// The loser of the race is not refused. All eight restores of the id "same" must succeed, yet the
// list ends with a single agent, so looking for an existing agent and adding a new one must act as
// one step.
TEST(BotLifecycle, RestoresRacingOnOneIdLeaveOneAgent) {
    BotsHarness bots;
    auto& harness = bots.harness();
    const auto registry = app::commands::build_command_registry();
    std::vector<std::future<testing::CommandAnswer>> answers;
    for (int i = 0; i < 8; ++i) {
        answers.push_back(harness.send(registry, "restore_bot", {{"params", {{"id", "same"}}}}));
    }
    for (auto& answer : answers) {
        EXPECT_TRUE(answer.get().ok);
    }
    EXPECT_EQ(bots.ok("list_bots").size(), 1u);
}

// The interface keeps get_bot's record and hands it back after a launch.
TEST(BotLifecycle, RestoreAfterRestartKeepsIdStampsAndSettings) {
    // Declared outside the block because they must outlive the first harness, whose end stands for
    // the program closing.
    Json stored;
    fs::path workspace;
    {
        BotsHarness before;
        // Some values are deliberately untidy: " FULL " is stored as "full", "Reviewer" as
        // "reviewer" and "/srv/data/" as "/srv/data". The stored record thus holds the tidied
        // forms, and the restore must leave them as they are.
        const std::string id = before.create_host_bot(
            {{"model", "m"},
             {"approval_mode", " FULL "},
             {"working_style", "Reviewer"},
             {"directory_access", {{{"path", "/srv/data/"}, {"access", "read_only"}}}},
             {"channel_binding",
              {{"channel_id", "ch"}, {"platform", "telegram"}, {"chat_id", "tg:1"}}}});
        before.ok("enqueue_bot_prompt", {{"botId", id}, {"prompt", "lost at restart"}});
        before.ok("stop_bot", {{"botId", id}});
        stored = before.ok("get_bot", {{"botId", id}});
        workspace = stored["workspace_path"].get<std::string>();
    }
    // A new harness has its own data folder and knows no agents, so everything it returns about
    // this agent comes from the stored record.
    BotsHarness after;
    // The stored folder lay in the old data folder; naming it again makes it anew.
    ASSERT_FALSE(fs::exists(workspace));
    const Json restored = after.ok("restore_bot", {{"params", stored}});
    EXPECT_TRUE(fs::is_directory(workspace));
    // Made again inside the first harness's home, which is gone: remove it once more.
    const fs::path old_home = workspace.parent_path().parent_path().parent_path().parent_path();
    // Guards the recursive delete below. Climbing four levels assumes a fixed folder layout; if
    // that changes, the assertion ends the test before remove_all can reach an unrelated
    // directory.
    ASSERT_TRUE(old_home.filename().string().starts_with("tarn-harness")) << old_home;
    fs::remove_all(old_home);

    // Comparing whole records means that a field lost or altered by the restore fails the test,
    // even one not named here. Just the status and the update stamp may differ, and the stamp is
    // taken from the reply because its value cannot be predicted.
    Json expected = stored;
    expected["status"] = "ready"; // a host agent stored as stopped comes back ready
    expected["updated_at"] = restored["updated_at"];
    EXPECT_EQ(restored, expected);
    EXPECT_EQ(restored["directory_access"],
              (Json::array({{{"path", "/srv/data"}, {"access", "read_only"}}})));
    EXPECT_EQ(restored["approval_mode"], "full");
    EXPECT_EQ(restored["working_style"], "reviewer");
    const auto events = after.events();
    ASSERT_EQ(events.size(), 2u);
    // The agent is first announced with its stored status and then with the one it reaches, hence
    // two events.
    EXPECT_EQ(events[0]["status"], "stopped");
    EXPECT_EQ(events[1]["status"], "ready");
}

struct RestoreCase {
    const char* name;
    // Held as Json, not as text, so that a case can pass null for a record without a status.
    Json stored_status;
    // The status expected after the restore, as opposed to the one stored.
    const char* status;
    std::size_t events;
};

class RestoreStatus : public ::testing::TestWithParam<RestoreCase> {};

// The id is sent with two spaces on each side and must come back as "agent-1", both in the record
// and as the folder name. The creation stamp must survive unchanged rather than be set to the time
// of the restore.
TEST_P(RestoreStatus, OfAHostAgent) {
    BotsHarness bots;
    const Json restored =
        bots.ok("restore_bot", {{"params",
                                 {{"id", "  agent-1  "},
                                  {"status", GetParam().stored_status},
                                  {"created_at", "2025-03-01T09:15:02.120+00:00"}}}});
    EXPECT_EQ(restored["id"], "agent-1");
    EXPECT_EQ(restored["status"], GetParam().status);
    EXPECT_EQ(restored["created_at"], "2025-03-01T09:15:02.120+00:00");
    EXPECT_EQ(bots.event_count(), GetParam().events);
    EXPECT_TRUE(fs::is_directory(bots.workspaces() / "agent-1"));
}

// A stored error is kept and announced once. Stopped, processing and missing statuses all end as
// ready, with two events each: no turn survives a restart, so a processing agent has nothing to go
// on with.
INSTANTIATE_TEST_SUITE_P(Table, RestoreStatus,
                         ::testing::Values(RestoreCase{"Error", "error", "error", 1},
                                           RestoreCase{"Stopped", "stopped", "ready", 2},
                                           RestoreCase{"Processing", "processing", "ready", 2},
                                           RestoreCase{"None", nullptr, "ready", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BotLifecycle, BindingAChannel) {
    BotsHarness bots;
    const std::string id = bots.create_host_bot();
    const std::size_t events = bots.event_count();
    // No senderGroupIds is sent here, which fills in "anyone". The trigger word keeps its
    // surrounding spaces, unlike an agent id or a workspace path, which are trimmed.
    EXPECT_EQ(bots.ok("bind_bot_channel", {{"botId", id},
                                           {"channelId", "c"},
                                           {"platform", "discord"},
                                           {"chatId", "discord:9"},
                                           {"triggerWord", " hey "}}),
              nullptr);
    EXPECT_EQ(bots.ok("get_bot", {{"botId", id}})["channel_binding"],
              (Json{{"channel_id", "c"},
                    {"platform", "discord"},
                    {"chat_id", "discord:9"},
                    {"trigger_word", " hey "},
                    {"sender_group_ids", {"anyone"}}}));
    // An empty list is not the same as a missing one: it is stored as empty and must not turn into
    // "anyone". The second binding also replaces the first as a whole.
    bots.ok("bind_bot_channel", {{"botId", id},
                                 {"channelId", "c"},
                                 {"platform", "discord"},
                                 {"chatId", "discord:9"},
                                 {"senderGroupIds", Json::array()}});
    EXPECT_EQ(bots.ok("get_bot", {{"botId", id}})["channel_binding"]["sender_group_ids"],
              Json::array());
    EXPECT_EQ(bots.event_count(), events);
    // The binding is checked before the agent is looked up.
    EXPECT_EQ(
        bots.error(
            "bind_bot_channel",
            {{"botId", "nobody"}, {"channelId", "c"}, {"platform", "discord"}, {"chatId", "  "}}),
        "Agents need a connected chat.");
    // With a usable chat id the same unknown agent now gives the not found error, which together
    // with the call above fixes the order of the two checks.
    EXPECT_EQ(
        bots.error("bind_bot_channel",
                   {{"botId", "nobody"}, {"channelId", "c"}, {"platform", "d"}, {"chatId", "x"}}),
        "Agent 'nobody' not found");
}

// Every refusal leaves no agent behind and no folder outside the managed root.
struct BadCreate {
    const char* name;
    // Either create_bot or restore_bot; bad ids are tested through the latter because create_bot
    // makes its own.
    const char* command;
    Json params;
    std::string error; // the whole text, or its start when it ends in "…"
};

class BadInput : public ::testing::TestWithParam<BadCreate> {};

// Runs one refused command in a new harness, compares the error text, then looks for traces: an
// agent in the list, a folder outside the workspace root, or a container belonging to a folder
// inside it.
TEST_P(BadInput, IsRefusedWithItsTextAndLeavesNoAgent) {
    const auto& bad = GetParam();
    BotsHarness bots;
    const std::string text = bots.error(bad.command, {{"params", bad.params}});
    if (bad.error.ends_with("…")) {
        // The ellipsis takes three bytes in UTF-8, so cutting three bytes leaves the fixed start
        // of the message. "Failed to create workspace directory: …" is thus matched up to and
        // including the space after the colon, and the part that depends on the system is ignored.
        EXPECT_TRUE(text.starts_with(bad.error.substr(0, bad.error.size() - 3))) << text;
    } else {
        EXPECT_EQ(text, bad.error);
    }
    EXPECT_EQ(bots.ok("list_bots"), Json::array());
    // This is where an id of "../escaped" would land if it were joined to the workspace root
    // without a check.
    EXPECT_FALSE(fs::exists(bots.workspaces().parent_path() / "escaped"));
    auto containers = bots.harness().app().state<containers::runtime::ContainerRuntime>();
    // A leftover folder is tolerated here; what must not exist is a container for it.
    for (const auto& entry : fs::directory_iterator(bots.workspaces())) {
        EXPECT_FALSE(containers->get_container_info(entry.path().filename().string()));
    }
}

const Json kContainer = {{"runtime_id", "container"}};

// Works on a copy, so the shared base object stays the same for every case. An existing key is
// overwritten.
Json container_with(const char* key, Json value) {
    Json params = kContainer;
    params[key] = std::move(value);
    return params;
}

// Cases that ask for a container must fail with their own text and not the engine's, so these
// checks have to run before any attempt to start one. The limits are probed close to the edge: 255
// is one below 256, and 64.004 would pass as 64.00 if it were rounded to two decimals first.
// "/tmp/../tmp/escaped" is absolute and resolves to a plain folder, but is still refused.
// "Stopped" fails because status names are case-sensitive, unlike the approval mode.
INSTANTIATE_TEST_SUITE_P(
    Table, BadInput,
    ::testing::Values(
        BadCreate{"BlankId", "restore_bot", {{"id", " \t "}}, "Agents need a valid id."},
        BadCreate{
            "IdClimbingOut", "restore_bot", {{"id", "../escaped"}}, "Agents need a valid id."},
        BadCreate{"IdWithASlash", "restore_bot", {{"id", "a/b"}}, "Agents need a valid id."},
        BadCreate{"IdWithANewline", "restore_bot", {{"id", "a\nb"}}, "Agents need a valid id."},
        BadCreate{"RelativeWorkspace",
                  "create_bot",
                  {{"workspace_path", "escaped"}},
                  "Failed to create workspace directory: …"},
        BadCreate{"WorkspaceClimbingOut",
                  "create_bot",
                  {{"workspace_path", "/tmp/../tmp/escaped"}},
                  "Failed to create workspace directory: …"},
        BadCreate{"ChatNotConnected",
                  "create_bot",
                  {{"channel_binding", {{"channel_id", "c"}, {"platform", "p"}, {"chat_id", ""}}}},
                  "Agents need a connected chat."},
        BadCreate{"ImageWithAScheme", "create_bot",
                  container_with("container_image", "https://example.com/image"),
                  "Use an image name like ghcr.io/owner/image:tag, without https://."},
        BadCreate{"ImageWithShellCharacters", "create_bot",
                  container_with("container_image", "debian;rm -rf /"),
                  "Container image names can only use letters, numbers, dots, dashes, slashes, …"},
        BadCreate{"AptPackageWithShellCharacters", "create_bot",
                  container_with("container_environment", {{"apt_packages", {"curl; rm -rf /"}},
                                                           {"python_packages", Json::array()}}),
                  "Package 'curl; rm -rf /' has unsupported characters."},
        BadCreate{"PythonPackageWithSpaces", "create_bot",
                  container_with("container_environment",
                                 {{"apt_packages", Json::array()}, {"python_packages", {"a b"}}}),
                  "Python package 'a b' has unsupported characters."},
        BadCreate{"ImageAndExtraTools", "create_bot",
                  Json{{"runtime_id", "container"},
                       {"container_image", "debian:12"},
                       {"container_environment",
                        {{"apt_packages", {"curl"}}, {"python_packages", Json::array()}}}},
                  "Choose either a custom image or extra tools, not both."},
        BadCreate{"CpuBelowTheRange", "create_bot", container_with("container_cpu_limit", 0.2),
                  "CPU limit must be between 0.25 and 64 cores."},
        BadCreate{"CpuAboveTheRange", "create_bot", container_with("container_cpu_limit", 64.004),
                  "CPU limit must be between 0.25 and 64 cores."},
        BadCreate{"MemoryBelowTheRange", "create_bot",
                  container_with("container_memory_limit_mb", 255),
                  "Memory limit must be between 256 MB and 262144 MB."},
        BadCreate{"GrantToAMissingFolder", "create_bot",
                  container_with("directory_access",
                                 {{{"path", "/nonexistent/tarn-grant"}, {"access", "read_only"}}}),
                  "Cannot resolve path '/nonexistent/tarn-grant': No such file or directory"},
        BadCreate{"NoContainerEngine", "create_bot", kContainer,
                  "Starting a container requires a working container runtime. Install or start "
                  "Docker or Podman."},
        BadCreate{"ArgumentsOfTheWrongType",
                  "create_bot",
                  {{"model", 5}},
                  "invalid args `params` for command `create_bot`: …"},
        BadCreate{"GrantsNull",
                  "create_bot",
                  {{"directory_access", nullptr}},
                  "invalid args `params` for command `create_bot`: …"},
        BadCreate{"UnknownStatus",
                  "restore_bot",
                  {{"id", "a"}, {"status", "Stopped"}},
                  "invalid args `params` for command `restore_bot`: …"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike create_bot, which leaves no agent when the container cannot start, a restore succeeds and
// keeps the agent with the reason in last_error, so a stored agent is not lost because the engine
// is absent.
TEST(BotLifecycle, AFailedContainerRestoreKeepsTheAgentInError) {
    BotsHarness bots;
    const Json restored =
        bots.ok("restore_bot", {{"params", {{"id", "c1"}, {"runtime_id", "container"}}}});
    EXPECT_EQ(restored["status"], "error");
    EXPECT_TRUE(restored["last_error"].get<std::string>().starts_with(
        "Starting a container requires a working container runtime."));
    const auto events = bots.events();
    ASSERT_EQ(events.size(), 2u);
    // The starting event shows that a start was really attempted before the error was recorded.
    EXPECT_EQ(events[0]["status"], "starting");
    EXPECT_EQ(events[1]["status"], "error");
    // An agent in error is not started again until it is stopped.
    EXPECT_EQ(bots.ok("start_bot", {{"botId", "c1"}})["status"], "error");
    // With no engine there is no container to stop.
    EXPECT_EQ(bots.ok("stop_bot", {{"botId", "c1"}}), nullptr);
    // The stop cleared the way for a new attempt, so this start fails as a command, with the same
    // text as the first failure, and puts the agent back in error.
    EXPECT_EQ(bots.error("start_bot", {{"botId", "c1"}}), restored["last_error"]);
    EXPECT_EQ(bots.ok("get_bot", {{"botId", "c1"}})["status"], "error");
}

TEST(BotLifecycle, UpdateWithAnIdThatCannotNameAFolderMakesNone) {
    BotsHarness bots;
    // The id must be looked up before any workspace path is built from it. Creating the folder
    // first would put one beside the workspace root even though the command fails.
    EXPECT_EQ(
        bots.error("update_bot_config", {{"botId", "../escaped"}, {"params", Json::object()}}),
        "Agent '../escaped' not found");
    EXPECT_FALSE(fs::exists(bots.workspaces().parent_path() / "escaped"));
}

// The new settings pass the checks and fail at the container start, so the whole update has to be
// undone, including the model, which has nothing to do with the container. The caller gets the
// error, while the agent returns to ready with no last_error, because its host configuration still
// works.
TEST(BotLifecycle, UpdateToAContainerThatCannotStartRollsBack) {
    BotsHarness bots;
    const std::string id = bots.create_host_bot({{"model", "old"}});
    const std::string error =
        bots.error("update_bot_config",
                   {{"botId", id}, {"params", {{"runtime_id", "container"}, {"model", "new"}}}});
    EXPECT_TRUE(error.starts_with("Starting a container requires a working container runtime."))
        << error;
    const Json after = bots.ok("get_bot", {{"botId", id}});
    EXPECT_EQ(after["runtime_id"], "host");
    EXPECT_EQ(after["model"], "old");
    EXPECT_EQ(after["status"], "ready");
    EXPECT_EQ(after["last_error"], nullptr);
}

// A container agent that is not ready is started again by any update; when neither the new nor
// the old configuration's container starts, the old configuration stays with the first error.
TEST(BotLifecycle, AFailedRestartKeepsTheOldConfigurationInError) {
    BotsHarness bots;
    // A restore is used to get a container agent in error, since a failed create would leave no
    // agent to update.
    bots.ok("restore_bot",
            {{"params", {{"id", "c1"}, {"runtime_id", "container"}, {"model", "old"}}}});
    const std::string error =
        bots.error("update_bot_config",
                   {{"botId", "c1"}, {"params", {{"runtime_id", "container"}, {"model", "new"}}}});
    EXPECT_EQ(error,
              "Starting a container requires a working container runtime. Install or start Docker "
              "or Podman.");
    const Json after = bots.ok("get_bot", {{"botId", "c1"}});
    EXPECT_EQ(after["model"], "old");
    EXPECT_EQ(after["status"], "error");
    // Nothing can be started again for the old configuration, so in contrast to the rollback to a
    // host agent the error stays on the record.
    EXPECT_EQ(after["last_error"], error);
}

// A limit of 100 is above the maximum of 64 and is caught before anything is changed. The record
// must therefore be identical, including its update stamp, and no event may have been sent.
TEST(BotLifecycle, UpdateRefusedByTheChecksChangesNothing) {
    BotsHarness bots;
    const std::string id = bots.create_host_bot({{"model", "old"}});
    const Json before = bots.ok("get_bot", {{"botId", id}});
    const std::size_t events = bots.event_count();
    EXPECT_EQ(bots.error("update_bot_config",
                         {{"botId", id},
                          {"params", {{"runtime_id", "container"}, {"container_cpu_limit", 100}}}}),
              "CPU limit must be between 0.25 and 64 cores.");
    EXPECT_EQ(bots.ok("get_bot", {{"botId", id}}), before);
    EXPECT_EQ(bots.event_count(), events);
}

TEST(BotLifecycle, UpdateIsAWholeConfiguration) {
    BotsHarness bots;
    testing::TempDir folder("tarn-bot-workspace");
    // The path is padded with two spaces on each side; the record must show it trimmed.
    const std::string id = bots.create_host_bot(
        {{"workspace_path", "  " + folder.path().string() + "  "},
         {"model", "m"},
         {"approval_mode", "guided"},
         {"shell_access_enabled", true},
         {"directory_access", {{{"path", "/srv/a"}, {"access", "read_write"}}}},
         {"channel_binding", {{"channel_id", "c"}, {"platform", "p"}, {"chat_id", "x"}}}});
    EXPECT_EQ(bots.ok("get_bot", {{"botId", id}})["workspace_path"], folder.path().string());
    // Names a single setting. Fields left out are not merged from the old record: the workspace
    // returns to the managed folder named after the id, and the grants, model and channel binding
    // are emptied. A caller that wants to keep them must send them again.
    const Json updated = bots.ok("update_bot_config",
                                 {{"botId", id}, {"params", {{"data_protection_enabled", true}}}});
    EXPECT_EQ(updated["workspace_path"], (bots.workspaces() / id).string());
    EXPECT_EQ(updated["directory_access"], Json::array());
    EXPECT_EQ(updated["model"], nullptr);
    EXPECT_EQ(updated["channel_binding"], nullptr);
    EXPECT_EQ(updated["approval_mode"], "guided");
    EXPECT_EQ(updated["shell_access_enabled"], true);
    EXPECT_EQ(updated["data_protection_enabled"], true);
    // Not sent in the update, yet expected to be on once data protection itself is enabled.
    EXPECT_EQ(updated["data_protection_tool_outputs_enabled"], true);
}

} // namespace
} // namespace tarn::bots

/*
 * Sends agent commands through the harness and then asks podman what really happened, so each
 * reply is checked against the state of a real container. Tests that get an agent record its
 * derived container name with the fixture, and teardown force-removes the recorded containers. The
 * first test walks one agent through its whole life, so every step there depends on the state left
 * by the step before. The others cover a delete that keeps the container, a restore from stored
 * settings, and a refused creation.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bots_harness.hpp"
#include "containers/detection/detect.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "containers/runtime/naming.hpp"
#include "platform/random/uuid.hpp"
#include "support/egress_proxy_image.hpp"
#include "support/podman_test_engine.hpp"

namespace tarn::bots {
namespace {

namespace fs = std::filesystem;
using testing::run_podman;

// Container agents through the real command table and the machine's podman, from the local test
// image. Agent ids are fresh UUIDs, so the container names are this run's own.
class ContainerBots : public ::testing::Test {
protected:
    void SetUp() override { TARN_REQUIRE_PODMAN(); }

    // Runs after a failed assertion too, so a container left half way through a test is still
    // removed. The results are ignored because a test may already have deleted its container; "-t
    // 0" skips the grace period before the kill.
    void TearDown() override {
        for (const auto& name : started_) {
            run_podman({"rm", "-f", "-t", "0", name});
        }
    }

    // Keys in extra replace the defaults of the same name, and the merge is shallow: a nested
    // object passed in extra replaces the whole old value.
    Json container_params(Json extra = Json::object()) {
        Json params = {{"runtime_id", "container"},
                       {"container_image", testing::test_base_image()}};
        params.update(extra);
        return params;
    }

    // Call this as soon as the id is known, before any assertion that can end the test, or
    // teardown will not know the container.
    std::string track(const std::string& id) {
        started_.push_back(containers::runtime::container_name_for_bot(id));
        return started_.back();
    }

    // The output keeps podman's trailing newline, which is why callers compare with "true\n" and
    // not "true".
    std::string inspect(const std::string& name, const char* format) {
        return run_podman({"container", "inspect", "--format", format, name}).standard_output;
    }

    // The name filter is a regular expression, so the anchors keep a longer name that merely
    // contains this one from matching. A missing container gives empty output here, which makes
    // this the way to check for absence.
    std::string names_like(const std::string& name) {
        return run_podman({"ps", "-a", "--filter", "name=^" + name + "$", "--format", "{{.Names}}"})
            .standard_output;
    }

    BotsHarness bots_{containers::detection::runtime_candidates()};
    std::vector<std::string> started_;
};

TEST_F(ContainerBots, CreateStopStartUpdateAndDelete) {
    const Json created = bots_.ok("create_bot", {{"params", container_params()}});
    const std::string id = created["id"];
    const std::string name = track(id);
    EXPECT_EQ(created["status"], "ready");
    EXPECT_EQ(created["last_error"], nullptr);
    const auto events = bots_.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["status"], "starting");
    EXPECT_EQ(events[1]["status"], "ready");
    EXPECT_EQ(inspect(name, "{{.State.Running}}"), "true\n");
    // The template prints the source of the /workspace mount and nothing for other mounts. The
    // expected path is made canonical so that a symlink in the temporary path does not cause a
    // mismatch.
    EXPECT_EQ(
        inspect(name,
                "{{range .Mounts}}{{if eq .Destination \"/workspace\"}}{{.Source}}{{end}}{{end}}"),
        fs::canonical(bots_.workspaces() / id).string() + "\n");

    // Gives the stop something to drop: the queue length must be back at 0 afterwards.
    bots_.ok("enqueue_bot_prompt", {{"botId", id}, {"prompt", "a"}});
    EXPECT_EQ(bots_.ok("stop_bot", {{"botId", id}}), nullptr);
    EXPECT_EQ(inspect(name, "{{.State.Running}}"), "false\n"); // stopped, kept
    EXPECT_EQ(bots_.ok("get_bot", {{"botId", id}})["queue_length"], 0);

    const Json started = bots_.ok("start_bot", {{"botId", id}});
    EXPECT_EQ(started["status"], "ready");
    EXPECT_EQ(inspect(name, "{{.State.Running}}"), "true\n");

    // A model change keeps the container; a limit change starts it again.
    const std::string first = inspect(name, "{{.Id}}");
    // An update carries a whole configuration, so the runtime and image are sent again along with
    // the one changed key.
    const Json renamed = bots_.ok("update_bot_config",
                                  {{"botId", id}, {"params", container_params({{"model", "m"}})}});
    EXPECT_EQ(renamed["model"], "m");
    EXPECT_EQ(inspect(name, "{{.Id}}"), first);
    const Json limited = bots_.ok(
        "update_bot_config",
        {{"botId", id}, {"params", container_params({{"container_memory_limit_mb", 512}})}});
    EXPECT_EQ(limited["status"], "ready");
    // A different id means that a new container took over the name; restarting the old one would
    // have kept its id.
    EXPECT_NE(inspect(name, "{{.Id}}"), first);

    // Switched to the host: the container goes.
    const Json host =
        bots_.ok("update_bot_config", {{"botId", id}, {"params", {{"runtime_id", "host"}}}});
    EXPECT_EQ(host["runtime_id"], "host");
    EXPECT_EQ(names_like(name), "");
    // Brings a container back under the same name, so that the delete below has one to remove.
    bots_.ok("update_bot_config", {{"botId", id}, {"params", container_params()}});
    EXPECT_EQ(inspect(name, "{{.State.Running}}"), "true\n");

    EXPECT_EQ(bots_.ok("delete_bot", {{"botId", id}, {"deleteContainer", true}}), nullptr);
    EXPECT_EQ(names_like(name), "");
    EXPECT_EQ(bots_.ok("list_bots"), Json::array());
}

TEST_F(ContainerBots, DeleteWithoutRemovalKeepsTheStoppedContainer) {
    const Json created = bots_.ok("create_bot", {{"params", container_params()}});
    const std::string name = track(created["id"]);
    // Without deleteContainer the agent is gone but its container is merely stopped, so teardown
    // has to remove it.
    EXPECT_EQ(bots_.ok("delete_bot", {{"botId", created["id"]}}), nullptr);
    EXPECT_EQ(inspect(name, "{{.State.Running}}"), "false\n");
}

TEST_F(ContainerBots, RestoreStartsTheStoredAgentsContainer) {
    // A restore takes its id from the caller, so the name can be tracked before the command runs
    // and cleanup works even if the restore fails.
    const std::string id = "bots-test-" + platform::random::new_uuid_v4();
    const std::string name = track(id);
    Json params = container_params({{"id", id}, {"status", "stopped"}});
    const Json restored = bots_.ok("restore_bot", {{"params", params}});
    EXPECT_EQ(restored["status"], "ready");
    EXPECT_EQ(inspect(name, "{{.State.Running}}"), "true\n");
}

TEST_F(ContainerBots, AProxyEnforcedAgentIsRefusedUntilTheProxyExistsAndLeavesNothing) {
    testing::withdraw_proxy_image();
    const std::string error = bots_.error(
        "create_bot", {{"params", container_params({{"container_network_mode", "vuvaviz"},
                                                    {"web_access_enabled", false}})}});
    EXPECT_EQ(error, "Vuvaviz is not set up yet. Set it up in Managed Services first.");
    EXPECT_EQ(bots_.ok("list_bots"), Json::array());
    // The refused command returns no id, so any folder left in the workspace root supplies it:
    // folder names are agent ids. With no folder left, the loop has nothing to check.
    for (const auto& entry : fs::directory_iterator(bots_.workspaces())) {
        const std::string name =
            containers::runtime::container_name_for_bot(entry.path().filename().string());
        EXPECT_EQ(names_like(name), "") << name;
    }
}

} // namespace
} // namespace tarn::bots

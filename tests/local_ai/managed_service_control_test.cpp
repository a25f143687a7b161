/*
 * Drives the managed-service commands through a LocalAiHome and checks the JSON they answer with,
 * for both the llama.cpp and the Ollama runtime. The fixture's control() sends an action, and ok()
 * and error() wrap it to assert the outcome and hand back the payload. The llama.cpp control test
 * is one ordered story, where each step relies on the install, model file and process the previous
 * steps left behind. The tests about somebody else's Ollama install ours first and then occupy
 * port 11434 with a fake server, so the refusals come from the port and not from a missing
 * install.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/resources.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "fakes/http_server.hpp"
#include "local_ai/local_ai_home.hpp"
#include "policies/network/setup.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/runtime_stand_ins.hpp"

namespace tarn::testing {
namespace {

namespace fs = std::filesystem;

class ManagedLocalAiControl : public ::testing::Test {
protected:
    LocalAiHome home_;

    ManagedLocalAiControl() {
        const auto& app = home_.harness().app();
        // The only podman command offered is a path under /nonexistent, so the results do not
        // depend on a podman installed on the machine.
        app.manage(std::make_shared<containers::runtime::ContainerRuntime>(
            app, std::vector<std::string>{"/nonexistent/podman"}));
        // This is EXPECT because googletest's fatal assertions cannot be used in a constructor. A
        // failure here is recorded and the test body still runs.
        EXPECT_TRUE(
            policies::network::register_network_guard(app, app::network_guard_bundle_json()));
    }

    // The listed snapshot of one service, by id.
    Json listed(const std::string& id) {
        // Searches the whole listing for the id. A missing id is recorded as a failure and gives a
        // null Json, so the caller carries on and its own checks fail too.
        const auto answer = home_.call("list_managed_services");
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        for (const auto& snapshot : answer.value) {
            if (snapshot["id"] == id) {
                return snapshot;
            }
        }
        ADD_FAILURE() << id << " is not listed: " << answer.value.dump();
        return {};
    }

    CommandAnswer control(const std::string& id, const std::string& action) {
        return home_.call("control_managed_service", {{"serviceId", id}, {"action", action}});
    }
    // Each success must echo the service id and the action it was asked for, so callers only check
    // what is specific to their step.
    Json ok(const std::string& id, const std::string& action) {
        const auto answer = control(id, action);
        EXPECT_TRUE(answer.ok) << id << " " << action << ": " << answer.value.dump();
        EXPECT_EQ(answer.value["service_id"], id);
        EXPECT_EQ(answer.value["action"], action);
        return answer.value;
    }
    // Errors are expected to be plain JSON strings. Anything else is dumped as text, so that a
    // comparison fails with the real payload in view instead of throwing.
    std::string error(const std::string& id, const std::string& action) {
        const auto answer = control(id, action);
        EXPECT_FALSE(answer.ok) << id << " " << action << ": " << answer.value.dump();
        return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
    }
};

TEST_F(ManagedLocalAiControl, LlamacppIsInstalledStartedCheckedUpdatedStoppedAndRemoved) {
    const std::string id = "local-ai-llamacpp";
    EXPECT_EQ(error(id, "health_check"), "Health check could not reach the service.");
    home_.releases().publish_llamacpp("b6123",
                                      archive_bytes(write_tar_gz, llamacpp_release_entries()));

    // On a service that was never installed, "update" performs the first install. It leaves the
    // service stopped: both states say so and no pid file exists.
    const Json installed = ok(id, "update");
    EXPECT_EQ(installed["message"], "Latest runtime installed.");
    EXPECT_EQ(installed["provider_type"], "llamacpp");
    EXPECT_EQ(installed["service"]["install_state"], "installed");
    EXPECT_EQ(installed["service"]["desired_state"], "stopped");
    EXPECT_EQ(installed["service"]["runtime_state"], "stopped");
    EXPECT_FALSE(home_.recorded_pid("llamacpp.pid"));

    EXPECT_EQ(error(id, "start"), "Download a model before starting local AI.");
    write_file(home_.models() / "tiny.gguf", "gguf");
    const Json started = ok(id, "start");
    EXPECT_EQ(started["message"], "Service started.");
    EXPECT_EQ(started["service"]["desired_state"], "running");
    EXPECT_EQ(started["service"]["runtime_state"], "running");
    EXPECT_EQ(ok(id, "health_check")["message"], "Health check passed.");
    const auto first = home_.recorded_pid("llamacpp.pid");
    // Fatal, because the pid is dereferenced further down.
    ASSERT_TRUE(first);

    // A running runtime is brought back on the new release.
    home_.releases().publish_llamacpp("b6124",
                                      archive_bytes(write_tar_gz, llamacpp_release_entries()));
    const Json updated = ok(id, "update");
    EXPECT_EQ(updated["service"]["desired_state"], "running");
    EXPECT_EQ(updated["service"]["runtime_state"], "running");
    const auto second = home_.recorded_pid("llamacpp.pid");
    ASSERT_TRUE(second);
    // A new pid together with a dead old one shows that the process was replaced, not joined by a
    // second server.
    EXPECT_NE(*second, *first);
    EXPECT_FALSE(process_alive(*first));

    // A broken release fails with the install's text and leaves the old runtime serving.
    home_.releases().publish_llamacpp("b6125", "not an archive at all");
    EXPECT_TRUE(error(id, "update").starts_with("Failed to open tar.gz archive: "));
    // The check is on the same pid as before the failed update, so the server was not stopped and
    // started again along the way.
    EXPECT_TRUE(process_alive(*second));
    EXPECT_EQ(ok(id, "health_check")["message"], "Health check passed.");

    const Json restarted = ok(id, "restart");
    EXPECT_EQ(restarted["message"], "Service restarted.");
    EXPECT_FALSE(process_alive(*second));

    const Json stopped = ok(id, "stop");
    EXPECT_EQ(stopped["message"], "Service stopped.");
    EXPECT_EQ(stopped["service"]["desired_state"], "stopped");
    EXPECT_EQ(stopped["service"]["runtime_state"], "stopped");
    EXPECT_EQ(error(id, "health_check"), "Health check could not reach the service.");

    // The service is started again so that "remove" meets a live process. It has to end that
    // process as well as delete the binary.
    ASSERT_TRUE(ok(id, "start")["service"]["runtime_state"] == "running");
    const auto running = home_.recorded_pid("llamacpp.pid");
    ASSERT_TRUE(running);
    const Json removed = ok(id, "remove");
    EXPECT_EQ(removed["message"], "Runtime uninstalled. Models were kept.");
    EXPECT_EQ(removed["service"]["install_state"], "not_installed");
    EXPECT_EQ(removed["service"]["runtime_state"], "stopped");
    EXPECT_EQ(removed["service"]["health_state"], "unknown");
    EXPECT_EQ(removed["service"]["desired_state"], "stopped");
    EXPECT_FALSE(process_alive(*running));
    EXPECT_FALSE(fs::exists(home_.state() / "local-ai/llama-cpp/vesk-tarn-ai-cpp"));
    // Models live outside the runtime's folder and must survive an uninstall.
    EXPECT_TRUE(fs::exists(home_.models() / "tiny.gguf"));
    EXPECT_EQ(error(id, "cancel"), "Local AI has nothing to stop from here.");
}

// The port is taken only after the install, so "start" and the others have a runtime to work with
// and can fail only on the conflict.
TEST_F(ManagedLocalAiControl, AnOllamaOfSomeoneElseOnThePortRefusesEverythingButUpdateAndRemove) {
    const std::string id = "local-ai-ollama";
    home_.releases().publish_ollama(archive_bytes(write_tar_zst, ollama_release_entries()));
    const Json installed = ok(id, "update");
    EXPECT_EQ(installed["provider_type"], "ollama");
    EXPECT_EQ(installed["service"]["install_state"], "installed");
    EXPECT_EQ(installed["service"]["desired_state"], "stopped");

    LoopbackHttpServer foreign(FixedPort{11434});
    // An empty model list on /api/tags is enough for the server to count as a running Ollama. It
    // holds the port until the test ends, so the update and remove below also run against it.
    foreign.route("/api/tags", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.send(200, R"({"models":[]})");
    });
    const std::string conflict = "Ollama is already running outside Tarn. Stop it before "
                                 "starting the Tarn-managed service.";
    // These four actions share one conflict text, while "cancel" keeps its own refusal even with
    // the port taken.
    for (const auto* action : {"start", "stop", "restart", "health_check"}) {
        EXPECT_EQ(error(id, action), conflict) << action;
    }
    EXPECT_EQ(error(id, "cancel"), "Local AI has nothing to stop from here.");
    EXPECT_EQ(ok(id, "update")["message"], "Latest runtime installed.");
    const Json removed = ok(id, "remove");
    EXPECT_EQ(removed["message"], "Runtime uninstalled. Models were kept.");
    EXPECT_EQ(removed["service"]["install_state"], "not_installed");
}

TEST_F(ManagedLocalAiControl, TheListAndTheSnapshotShowWhatTheRuntimeDoesNow) {
    const std::string id = "local-ai-llamacpp";
    struct Expected {
        const char* install;
        const char* runtime;
        const char* health;
    };
    // Runs the same checks on the list entry and on the single snapshot, so the two commands
    // cannot drift apart. The label tells which stage failed.
    const auto expect_states = [&](const Expected& expected, const char* when) {
        const Json single = home_.call("get_managed_service_snapshot", {{"serviceId", id}}).value;
        for (const Json& snapshot : {listed(id), single}) {
            EXPECT_EQ(snapshot["install_state"], expected.install) << when;
            EXPECT_EQ(snapshot["runtime_state"], expected.runtime) << when;
            EXPECT_EQ(snapshot["health_state"], expected.health) << when;
        }
    };

    expect_states({"not_installed", "stopped", "unknown"}, "before the install");
    home_.releases().publish_llamacpp("b6123",
                                      archive_bytes(write_tar_gz, llamacpp_release_entries()));
    ok(id, "update");
    // Installing changes only the install state. Health stays "unknown" while nothing runs and
    // returns to it after the stop below.
    expect_states({"installed", "stopped", "unknown"}, "installed");
    // Comparing the dumped text pins the order of the keys as well as their values.
    EXPECT_EQ(listed(id)["capabilities"].dump(),
              R"({"start":true,"stop":true,"restart":true,"remove":true,"update":true,)"
              R"("health_check":true,"configure":true})");

    write_file(home_.models() / "tiny.gguf", "gguf");
    ok(id, "start");
    expect_states({"installed", "running", "healthy"}, "started");
    EXPECT_EQ(listed(id)["metadata"]["models"], Json::array({"tiny.gguf"}));

    ok(id, "stop");
    expect_states({"installed", "stopped", "unknown"}, "stopped");
}

TEST_F(ManagedLocalAiControl, TheListReportsAnOllamaOfSomeoneElseAsAnErrorWithoutItsActions) {
    home_.releases().publish_ollama(archive_bytes(write_tar_zst, ollama_release_entries()));
    ok("local-ai-ollama", "update");
    LoopbackHttpServer foreign(FixedPort{11434});
    foreign.route("/api/tags", [](const HttpRequestSeen&, HttpReply& reply) {
        reply.send(200, R"({"models":[]})");
    });

    const Json snapshot = listed("local-ai-ollama");

    EXPECT_EQ(snapshot["runtime_state"], "error");
    EXPECT_EQ(snapshot["health_state"], "unhealthy");
    EXPECT_EQ(snapshot["last_error"], "Ollama is already running outside Tarn. Stop it before "
                                      "starting the Tarn-managed service.");
    // The flags match what the control command accepts in this situation: start, stop, restart and
    // health_check are off, while update and remove stay on.
    EXPECT_EQ(snapshot["capabilities"].dump(),
              R"({"start":false,"stop":false,"restart":false,"remove":true,"update":true,)"
              R"("health_check":false,"configure":true})");
}

} // namespace
} // namespace tarn::testing

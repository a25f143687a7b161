/*
 * Exercises how a ContainerRuntime picks an engine program, keeps a record per agent id, and turns
 * stop and remove requests into engine command lines. Most tests write small shell scripts as fake
 * engines into a temporary directory, hand their paths to the runtime as candidates, and then read
 * back the calls those scripts logged. A script can be rewritten between calls, which is how an
 * engine stops working halfway through a test. The last test goes through the registered commands
 * to a real podman instead.
 */
#include "containers/runtime/container_runtime.hpp"

#include <gtest/gtest.h>

#include "containers/fake_engine.hpp"
#include "containers/runtime/commands.hpp"
#include "containers/runtime/naming.hpp"
#include "containers/runtime/setup.hpp"
#include "shell_sessions/setup.hpp"
#include "support/command_harness.hpp"
#include "support/engine_test_run.hpp"
#include "support/podman_test_engine.hpp"
#include "support/temp_dir.hpp"

namespace tarn::containers::runtime {
namespace {

using testing::fake_engine_calls;
using testing::write_fake_engine;

// With runtime_bin left empty, a stop or remove goes to whichever engine the runtime detects; a
// path here sends it to that program instead.
ContainerInfo recorded_info(std::string container_name, std::string runtime_bin = "") {
    ContainerInfo info;
    info.container_name = std::move(container_name);
    info.runtime_bin = std::move(runtime_bin);
    return info;
}

TEST(ContainerNaming, AgentIdsKeepTwelveSafeCharacters) {
    const testing::AppEngineNames app_names;
    // Unsafe characters are dropped before the cut to twelve, not after. The last id shows it: its
    // first twelve characters would leave just "_Abrm", yet the expected name also holds "-rf"
    // from the end. An id with nothing left after filtering becomes "bot", so such ids share one
    // name.
    const std::pair<const char*, const char*> cases[] = {
        {"a1b2c3d4-e5f6-7890-abcd-ef0123456789", "vesk-tarn-a1b2c3d4-e5f"},
        {"my agent!", "vesk-tarn-myagent"},
        {"...", "vesk-tarn-bot"},
        {"", "vesk-tarn-bot"},
        {"é_ü/../Ab;rm -rf", "vesk-tarn-_Abrm-rf"},
    };
    for (const auto& [agent_id, name] : cases) {
        EXPECT_EQ(container_name_for_bot(agent_id), name) << agent_id;
    }
}

TEST(ContainerRuntimeService, CachedEngineIsReprobedAndReplacedWhenItStops) {
    testing::TempDir dir;
    const auto docker = dir / "docker";
    const auto podman = dir / "podman";
    write_fake_engine(docker, "exit 0");
    write_fake_engine(podman, "exit 0");
    ContainerRuntime runtime(std::nullopt, {docker.string(), podman.string()});

    EXPECT_EQ(runtime.refresh_runtime_status().runtime_bin, docker.string());
    EXPECT_EQ(runtime.refresh_runtime_status().runtime_bin, docker.string());
    // Two logged lines show that the second refresh asked docker again rather than trusting the
    // cached answer. Podman's empty log shows that the search ends at the first candidate that
    // works.
    EXPECT_EQ(fake_engine_calls(docker), "info --format {{.OperatingSystem}}\n"
                                         "info --format {{.OperatingSystem}}\n");
    EXPECT_EQ(fake_engine_calls(podman), "");

    // Same path, new behaviour: the cached docker now fails its probe, so the refresh has to move
    // on to the next candidate.
    write_fake_engine(docker, "echo 'Cannot connect' >&2; exit 1");
    const auto status = runtime.refresh_runtime_status();
    EXPECT_EQ(status.runtime_bin, podman.string());
    EXPECT_EQ(status.message, "Podman is ready.");
    EXPECT_EQ(runtime.resolve_runtime_bin(), podman.string());
    // The refresh and the resolve after it add up to two podman probes, so resolving checks the
    // cached engine too.
    EXPECT_EQ(fake_engine_calls(podman), "info --format {{.Host.Security.Rootless}}\n"
                                         "info --format {{.Host.Security.Rootless}}\n");

    // With both engines failing, the podman found earlier must not linger as the resolved program.
    write_fake_engine(podman, "exit 1");
    EXPECT_EQ(runtime.refresh_runtime_status().reason, "docker_not_running");
    EXPECT_EQ(runtime.resolve_runtime_bin(), std::nullopt);
}

TEST(ContainerRuntimeService, StopAndRemoveReadTheEngineAnswer) {
    const testing::AppEngineNames app_names;
    testing::TempDir dir;
    const auto podman = dir / "podman";
    // The podman script does not exist yet at this point, so construction must not settle on an
    // engine.
    ContainerRuntime runtime(std::nullopt, {podman.string()});
    // A failed exit still counts as a successful stop when the message says the container is not
    // running, in whatever letter case, or does not exist. Other messages are trimmed and
    // prefixed, so " disk on fire " comes back without its outer spaces.
    const std::pair<const char*, Status> stops[] = {
        {"echo 'Error: container is Not Running' >&2; exit 1", {}},
        {"echo 'Error: no such container' >&2; exit 1", {}},
        {"echo ' disk on fire ' >&2; exit 1", fail("Failed to stop container: disk on fire")},
    };
    for (const auto& [stop_body, expected] : stops) {
        // The first script line lets the info probe succeed; without it the runtime would find no
        // working engine and never reach the stop body.
        write_fake_engine(podman, fmt::format("[ \"$1\" = info ] && exit 0\n{}", stop_body));
        // Recorded anew in each round, because a stop drops the record even when the engine
        // reports a failure.
        runtime.record_container("agent", recorded_info("vesk-tarn-agent"));
        EXPECT_EQ(runtime.stop_container("agent"), expected) << stop_body;
        EXPECT_EQ(runtime.require_container_info("agent"), fail("No container for agent 'agent'"));
    }
    EXPECT_TRUE(fake_engine_calls(podman).ends_with("stop -t 0 vesk-tarn-agent\n"));
}

TEST(ContainerRuntimeService, RemovalUsesTheRecordedEngine) {
    const testing::AppEngineNames app_names;
    testing::TempDir dir;
    const auto detected = dir / "docker";
    const auto recorded = dir / "old/podman";
    write_fake_engine(detected, "exit 0");
    write_fake_engine(recorded, "exit 0");
    ContainerRuntime runtime(std::nullopt, {detected.string()});
    runtime.record_container("agent", recorded_info("recorded-name", recorded.string()));
    EXPECT_TRUE(runtime.remove_container("agent").has_value());
    EXPECT_EQ(fake_engine_calls(recorded), "rm -f recorded-name\n");
    // The detected engine is not even probed while the record names its own.
    EXPECT_EQ(fake_engine_calls(detected), "");
    // The first removal dropped the record, so this one falls back to the detected engine and to
    // the name derived from the agent id.
    EXPECT_TRUE(runtime.remove_container("agent").has_value());
    EXPECT_TRUE(fake_engine_calls(detected).ends_with("rm -f vesk-tarn-agent\n"));
}

TEST(ContainerRuntimeService, NoEngineMeansNothingToStop) {
    ContainerRuntime runtime(std::nullopt, {"/nonexistent/podman"});
    runtime.record_container("agent", ContainerInfo{});
    EXPECT_TRUE(runtime.stop_container("agent").has_value());
    EXPECT_TRUE(runtime.remove_container("agent").has_value());
    EXPECT_FALSE(runtime.get_container_info("agent").has_value());
}

TEST(ContainerRuntimeCommands, DetectAndStopAgainstRealPodman) {
    TARN_REQUIRE_PODMAN();
    testing::CommandHarness harness;
    register_container_runtime(harness.app());
    shell_sessions::register_shell_services(harness.app());
    const auto status = harness.call("detect_container_runtime_status");
    ASSERT_TRUE(status.ok) << status.value.dump();
    EXPECT_EQ(status.value["available"], true);
    EXPECT_EQ(status.value["provider"], "podman");
    EXPECT_EQ(status.value["message"], "Podman is ready.");
    EXPECT_EQ(status.value["action"], nullptr);
    const auto provider = harness.call("detect_container_runtime");
    EXPECT_EQ(provider.value, "podman");

    const std::string image = testing::test_base_image();
    const std::string name = container_name_for_bot("cmd-stop-agent");
    // Clears a leftover from an earlier run, since podman refuses a second container with the same
    // name.
    testing::run_podman({"rm", "-f", name});
    // Started behind the runtime's back, so the stop command has no record to use and must find
    // the container by its derived name.
    ASSERT_TRUE(
        testing::run_podman({"run", "-d", "--name", name, image, "sleep", "600"}).success());
    const auto stopped = harness.call("stop_container", {{"botId", "cmd-stop-agent"}});
    EXPECT_TRUE(stopped.ok) << stopped.value.dump();
    // Inspect still answers, which shows that stopping does not remove the container.
    EXPECT_EQ(testing::run_podman({"container", "inspect", "--format", "{{.State.Running}}", name})
                  .standard_output,
              "false\n");
    // Stopping is repeatable: a container already stopped and one that never existed both give
    // success, while a call without botId is an error.
    EXPECT_TRUE(harness.call("stop_container", {{"botId", "cmd-stop-agent"}}).ok);
    testing::run_podman({"rm", "-f", name});
    EXPECT_TRUE(harness.call("stop_container", {{"botId", "never-started"}}).ok);
    EXPECT_FALSE(harness.call("stop_container").ok);
}

} // namespace
} // namespace tarn::containers::runtime

/*
 * Checks how a container engine is found and how a failure to find one is explained to the user.
 * Most tests write small shell scripts named docker or podman into a temporary folder, pass their
 * paths as candidates and look at the resulting status, so no real engine is needed. Others call
 * the helpers directly: building and ranking issues, running a probe with a time limit, listing
 * candidates and composing messages. A status comes either from the first candidate that answers
 * or from the highest-ranked issue among those that failed.
 */
#include "containers/detection/detect.hpp"

#include <gtest/gtest.h>

#include "containers/detection/issues.hpp"
#include "containers/fake_engine.hpp"
#include "platform/json/json.hpp"
#include "support/temp_dir.hpp"

namespace tarn::containers::detection {
namespace {

using testing::fake_engine_calls;
using testing::write_fake_engine;

// An engine that is installed but whose daemon is down: text on standard error and a non-zero
// exit.
constexpr const char* kFails = "echo 'Cannot connect to the daemon' >&2; exit 1";
constexpr const char* kAnswers = "echo 'Debian GNU/Linux 12'; exit 0";

// One candidate is a path with no file behind it, the other a bare name to look up. Neither can be
// started, which yields no issue to rank, so the reason is the general not_found with a null
// action.
TEST(ContainerDetection, NothingInstalledIsNotFound) {
    testing::TempDir dir;
    const auto status = detect_container_runtime_status(
        {(dir / "absent/docker").string(), "vesk-tarn-no-such-docker"});
    EXPECT_EQ(json::write(status).dump(),
              R"({"available":false,"provider":null,"runtime_bin":null,"reason":"not_found",)"
              R"("message":"Install or start Docker or Podman.","action":null})");
}

// Docker fails, the first Podman succeeds and the second Podman must stay untouched. The Docker
// issue is dropped once a later candidate answers.
TEST(ContainerDetection, FirstAnsweringEngineWinsOverEarlierIssues) {
    testing::TempDir dir;
    const auto docker = dir / "bin/docker";
    const auto podman = dir / "bin/podman";
    const auto unused = dir / "other/podman";
    write_fake_engine(docker, kFails);
    write_fake_engine(podman, "exit 0");
    write_fake_engine(unused, "exit 0");
    const auto status =
        detect_container_runtime_status({docker.string(), podman.string(), unused.string()});
    EXPECT_TRUE(status.available);
    EXPECT_EQ(status.provider, "podman");
    EXPECT_EQ(status.runtime_bin, podman.string());
    EXPECT_EQ(status.reason, "available");
    EXPECT_EQ(status.message, "Podman is ready.");
    EXPECT_EQ(status.action, std::nullopt);
    // The probe differs by engine: Docker is asked for its operating system, Podman whether it
    // runs rootless.
    EXPECT_EQ(fake_engine_calls(docker), "info --format {{.OperatingSystem}}\n");
    EXPECT_EQ(fake_engine_calls(podman), "info --format {{.Host.Security.Rootless}}\n");
    // An empty record means the script was never run, so probing stops at the first success.
    EXPECT_EQ(fake_engine_calls(unused), "");
}

// Podman prints its rootless flag, so "false" means rootful. Empty output from a successful probe
// counts as not rootful, and Docker's output is not read as that flag at all: the last row prints
// "false" and still gives rootful = false.
TEST(ContainerDetection, ProbeTellsWhetherPodmanRunsRootful) {
    struct Case {
        const char* name;
        const char* body;
        bool rootful;
    };
    const Case cases[] = {
        {"podman", "echo false", true},
        {"podman", "echo true", false},
        {"podman", "exit 0", false},
        {"docker", "echo false", false},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        const auto engine = dir / c.name;
        write_fake_engine(engine, c.body);
        const auto detected = detect_container_runtime_status({engine.string()}).detected_runtime();
        SCOPED_TRACE(std::string(c.name) + ": " + c.body);
        ASSERT_TRUE(detected.has_value());
        EXPECT_EQ(detected->rootful, c.rootful);
    }
}

// The binary is called docker, so the provider can come only from the probe's output. The
// upper-case text shows that the match ignores case.
TEST(ContainerDetection, DockerOutputNamingOrbStackIsOrbStack) {
    testing::TempDir dir;
    const auto docker = dir / "docker";
    write_fake_engine(docker, "echo 'ORBSTACK'; exit 0");
    const auto status = detect_container_runtime_status({docker.string()});
    EXPECT_EQ(status.provider, "orbstack");
    EXPECT_EQ(status.message, "OrbStack is ready.");
}

// In these rows the first candidate's issue wins, either by rank (Docker or OrbStack not running
// over Podman not ready) or, in the second row with two equal Docker failures, by position. The
// third row recognises OrbStack from standard error. In the last row the script kills its own
// shell, so the probe ends by a signal without an exit code, and that still reads as an engine
// that is not running.
TEST(ContainerDetection, IssuesAreRankedAndEarlierWinsTies) {
    struct Case {
        const char* first_body;
        const char* second_name;
        const char* second_body;
        const char* reason;
        const char* message;
        const char* action;
    };
    const Case cases[] = {
        {kFails, "podman", "exit 3", "docker_not_running",
         "Docker is installed, but the Docker engine is not running.",
         "Start Docker, then try again."},
        {kFails, "docker", kFails, "docker_not_running",
         "Docker is installed, but the Docker engine is not running.",
         "Start Docker, then try again."},
        {"echo 'orbstack is stopped' >&2; exit 1", "podman", "exit 1", "orbstack_not_running",
         "OrbStack is installed, but it is not running.", "Start OrbStack, then try again."},
        {"kill -9 $$", "podman", "exit 1", "docker_not_running",
         "Docker is installed, but the Docker engine is not running.",
         "Start Docker, then try again."},
    };
    for (const Case& c : cases) {
        testing::TempDir dir;
        const auto first = dir / "a/docker";
        const auto second = dir / "b" / c.second_name;
        write_fake_engine(first, c.first_body);
        write_fake_engine(second, c.second_body);
        const auto status = detect_container_runtime_status({first.string(), second.string()});
        SCOPED_TRACE(c.first_body);
        EXPECT_FALSE(status.available);
        EXPECT_EQ(status.reason, c.reason);
        // Tells the two candidates apart where both give the same reason and message, as in the
        // row with two failing Dockers.
        EXPECT_EQ(status.runtime_bin, first.string());
        EXPECT_EQ(status.message, c.message);
        EXPECT_EQ(status.action, c.action);
    }
}

// The timeout is passed first and still loses, so the choice goes by rank and not by argument
// order.
TEST(ContainerDetection, PodmanNotReadyBeatsDockerTimeout) {
    const auto timeout = docker_unavailable_issue("/usr/bin/docker", nullptr, true);
    const auto not_ready = podman_unavailable_issue("/usr/bin/podman", false);
    const auto chosen = choose_runtime_issue(timeout, not_ready);
    EXPECT_EQ(chosen.reason, "podman_not_ready");
    EXPECT_EQ(chosen.runtime_bin, "/usr/bin/podman");
    EXPECT_EQ(chosen.message, "Podman is installed, but it is not ready to run containers.");
}

TEST(ContainerDetection, TimeoutIssuesNameTheirEngine) {
    const auto docker = docker_unavailable_issue("/usr/bin/docker", nullptr, true);
    EXPECT_EQ(docker.reason, "docker_timeout");
    EXPECT_EQ(docker.message, "Docker is installed, but it did not respond in time.");
    EXPECT_EQ(docker.action, "Restart Docker, then try again.");
    // There is no probe output to look at here, so OrbStack is recognised by the binary's path
    // alone.
    const auto orbstack =
        docker_unavailable_issue("/Applications/OrbStack.app/bin/docker", nullptr, true);
    EXPECT_EQ(orbstack.reason, "orbstack_timeout");
    EXPECT_EQ(orbstack.message, "OrbStack is installed, but it did not respond in time.");
    EXPECT_EQ(orbstack.action, "Restart OrbStack, then try again.");
    const auto podman = podman_unavailable_issue("podman", true);
    EXPECT_EQ(podman.reason, "podman_timeout");
    EXPECT_EQ(podman.message, "Podman is installed, but it did not respond in time.");
    EXPECT_EQ(podman.action, "Restart Podman, then try again.");
}

// The script sleeps for 5 seconds against a limit of 200 milliseconds, so the probe has to give up
// on it. A binary that cannot be started is a separate outcome, which lets detection tell "not
// installed" from "installed but silent".
TEST(ContainerDetection, ProbeOutlivingItsLimitTimesOut) {
    testing::TempDir dir;
    const auto docker = dir / "docker";
    write_fake_engine(docker, "sleep 5");
    const auto outcome =
        run_runtime_probe(docker.string(), {"info"}, std::chrono::milliseconds(200));
    EXPECT_TRUE(std::holds_alternative<ProbeTimedOut>(outcome));
    EXPECT_TRUE(std::holds_alternative<ProbeSpawnFailed>(
        run_runtime_probe((dir / "missing").string(), {"info"})));
}

// The order is part of the contract, because the first engine that answers is used: Docker paths,
// then Podman paths, then the bare names. Pushing a name already in the list leaves it unchanged.
TEST(ContainerDetection, CandidatesAreFixedAndUnique) {
    EXPECT_EQ(runtime_candidates(),
              (std::vector<std::string>{
                  "/usr/bin/docker", "/usr/local/bin/docker", "/snap/bin/docker", "/usr/bin/podman",
                  "/usr/local/bin/podman", "/snap/bin/podman", "docker", "podman"}));
    std::vector<std::string> list{"docker"};
    push_runtime_candidate(list, "docker");
    EXPECT_EQ(list.size(), 1U);
}

TEST(ContainerDetection, DisplayNamesAndPodmanTest) {
    const std::pair<const char*, const char*> names[] = {
        {"/usr/local/bin/docker", "docker"},
        {"podman", "podman"},
        {"C:\\Program Files\\Docker\\Docker.EXE", "docker.exe"},
        {"C:\\bin\\podman.exe", "podman"},
    };
    for (const auto& [binary, name] : names) {
        EXPECT_EQ(runtime_display_name(binary), name) << binary;
    }
    EXPECT_TRUE(is_podman_runtime("/usr/bin/podman"));
    EXPECT_FALSE(is_podman_runtime("/usr/bin/docker"));
}

// The sentence is built from the feature's name, the status message and, if there is one, the
// action. The plain unavailable status has no action, so its text ends after the message.
TEST(ContainerDetection, RequiredMessageAddsTheAction) {
    EXPECT_EQ(ContainerRuntimeStatus::unavailable().required_message("Web Search"),
              "Web Search requires a working container runtime. Install or start Docker or "
              "Podman.");
    const auto issue = docker_unavailable_issue("/usr/bin/docker", nullptr, false);
    EXPECT_EQ(ContainerRuntimeStatus::from_issue(issue).required_message("Web Search"),
              "Web Search requires a working container runtime. Docker is installed, but the "
              "Docker engine is not running. Start Docker, then try again.");
}

} // namespace
} // namespace tarn::containers::detection

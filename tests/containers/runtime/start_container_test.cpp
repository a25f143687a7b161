/*
 * Follows start_agent_container from a request to a running container, or to a refusal, and
 * compares its result with the progress events, the runtime's record and what podman itself
 * reports. The fixture supplies a workspace, an allowlist and a request that each test adjusts,
 * and RecordedEvents gathers the events. A full start passes through prepare, start and ready. A
 * failure stops that sequence early, with an error event in some cases and with just the returned
 * error in others, so the tests check the exact stages. Containers are real and outlive the
 * process unless a test removes them.
 */
#include "containers/runtime/start_container.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "containers/egress_proxy/names.hpp"
#include "containers/fake_engine.hpp"
#include "containers/images/image_reference.hpp"
#include "containers/mounts/allowlist_mounts.hpp"
#include "containers/runtime/naming.hpp"
#include "support/egress_proxy_image.hpp"
#include "support/engine_test_run.hpp"
#include "support/files.hpp"
#include "support/podman_test_engine.hpp"
#include "support/temp_dir.hpp"

namespace tarn::containers::runtime {
namespace {

namespace fs = std::filesystem;
using testing::run_podman;

struct RecordedEvents {
    std::vector<Json> events;
    // The callback keeps a pointer to this object, so the object must stay in place until the
    // start has returned. The agent id is copied into it.
    images::ProgressReporter reporter(const std::string& agent_id) {
        return [this, agent_id](const std::string& stage, std::optional<double> progress,
                                const std::string& message, const std::string& status) {
            events.push_back(bot_startup_event(agent_id, stage, progress, message, status));
        };
    }
    // Each stage is followed by a space, including the last, so a full start reads "prepare start
    // ready ".
    std::string stages() const {
        std::string text;
        for (const Json& event : events) {
            text += event["stage"].get<std::string>() + " ";
        }
        return text;
    }
};

class StartContainer : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(workspace_);
        fs::create_directories(shared_);
        // Read from inside the container later on, to show that the shared mount carries the
        // host's files.
        testing::write_file(shared_ / "notes.txt", "shared notes\n");
        // The root given with false is the one whose mount comes out read-only in the start test.
        // The first root is the parent of the workspace, which is what lets the workspace pass the
        // allowlist check.
        allowlist_.allowed_roots = {{(root_ / "workspaces").string(), true, std::nullopt},
                                    {shared_.string(), false, std::nullopt}};
    }

    // Sets no image, limits or network mode; a test that leaves them alone gets the defaults.
    AgentContainerRequest request(std::string agent_id) const {
        AgentContainerRequest request;
        request.agent_id = std::move(agent_id);
        request.workspace_path = workspace_.string();
        request.allowlist = allowlist_;
        request.mounts = mounts::build_mounts_from_allowlist(allowlist_, workspace_.string());
        return request;
    }

    std::string container_names(const std::string& name) {
        // Stopped containers are listed too because of -a, so an empty result means that none is
        // left at all. The anchors matter because podman treats the name filter as a pattern, and
        // without them a longer name containing this one would match.
        return run_podman({"ps", "-a", "--filter", "name=^" + name + "$", "--format", "{{.Names}}"})
            .standard_output;
    }

    // Declared first because the two paths below are computed from it, and members are initialised
    // in order of declaration.
    testing::TempDir root_;
    // Canonical because the temporary directory may sit behind a symbolic link, and these strings
    // are compared with the paths podman reports. The subdirectory is appended afterwards, since
    // canonical needs an existing path and SetUp has yet to create it.
    fs::path workspace_ = fs::canonical(root_.path()) / "workspaces/agent";
    fs::path shared_ = fs::canonical(root_.path()) / "shared";
    policies::mount::MountAllowlist allowlist_;
};

TEST_F(StartContainer, RunsTheAgentContainerWithItsMountsAndLabels) {
    TARN_REQUIRE_PODMAN();
    ContainerRuntime runtime(std::nullopt);
    RecordedEvents recorded;
    // The slash, the umlaut and the space drop out of the container name, leaving "start-agent1",
    // exactly twelve characters. Events and labels must still carry the id unchanged.
    auto start = request("start-agent/ü 1");
    start.image = testing::test_base_image();
    const std::string name = container_name_for_bot(start.agent_id);
    ASSERT_EQ(name, testing::run_object_name("vesk-tarn-start-agent1"));

    auto info = start_agent_container(runtime, start, recorded.reporter(start.agent_id));
    ASSERT_TRUE(info.has_value()) << info.error();
    // The image is already there, so no pull-image stage appears between prepare and start. The
    // status stays "running" until the last event.
    EXPECT_EQ(json::write(recorded.events).dump(),
              R"([{"bot_id":"start-agent/ü 1","stage":"prepare","progress":0.1,)"
              R"("message":"Checking container image.","status":"running"},)"
              R"({"bot_id":"start-agent/ü 1","stage":"start","progress":0.85,)"
              R"("message":"Starting container.","status":"running"},)"
              R"({"bot_id":"start-agent/ü 1","stage":"ready","progress":1.0,)"
              R"("message":"Container is ready.","status":"completed"}])");
    // What the caller gets back and what the runtime recorded must be the same information.
    EXPECT_EQ(json::write(*info).dump(),
              json::write(*runtime.require_container_info(start.agent_id)).dump());
    EXPECT_EQ(info->workspace_host, workspace_.string());
    EXPECT_EQ(info->workspace_container, "/workspace");
    EXPECT_EQ(info->image, start.image);
    // Just the shared directory is listed here; the workspace is reported through its own two
    // fields, although the engine sees both as mounts.
    ASSERT_EQ(info->mounts.size(), 1U);
    EXPECT_EQ(json::write(info->mounts[0]).dump(),
              fmt::format(R"({{"host_path":"{0}","container_path":"{0}","readonly":true}})",
                          shared_.string()));

    const auto inspect =
        run_podman({"container", "inspect", "--format",
                    "{{.State.Running}} {{index .Config.Labels \"vesk-tarn.managed\"}} "
                    "{{index .Config.Labels \"vesk-tarn.bot_id\"}}",
                    name});
    EXPECT_EQ(inspect.standard_output, "true true start-agent/ü 1\n");
    // The engine lists mounts in no fixed order.
    const auto mounts =
        run_podman({"container", "inspect", "--format",
                    "{{range .Mounts}}{{.Source}}>{{.Destination}}:{{.RW}}\n{{end}}", name});
    std::vector<std::string> listed;
    std::istringstream lines(mounts.standard_output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            listed.push_back(line);
        }
    }
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected = {fmt::format("{}>/workspace:true", workspace_.string()),
                                         fmt::format("{0}>{0}:false", shared_.string())};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    // The steps are chained, so a failure ends the output early. The "!" turns the refused touch
    // into success: "read-only" is printed only if writing to the shared directory failed. The
    // write to the workspace has to succeed for anything to be printed at all.
    const auto inside =
        run_podman({"exec", name, "sh", "-c",
                    fmt::format("echo made inside > /workspace/made.txt && cat {}/notes.txt && "
                                "! touch {}/denied 2>/dev/null && echo read-only",
                                shared_.string(), shared_.string())});
    EXPECT_EQ(inside.standard_output, "shared notes\nread-only\n") << inside.standard_error;
    // The file made inside is visible on the host, so the workspace is shared and not copied.
    EXPECT_EQ(testing::read_file(workspace_ / "made.txt"), "made inside\n");

    const std::string first_id =
        run_podman({"container", "inspect", "--format", "{{.Id}}", name}).standard_output;
    // Starting an agent that already runs replaces its container under the same name, which the
    // changed id proves.
    ASSERT_TRUE(start_agent_container(runtime, start, recorded.reporter(start.agent_id)));
    EXPECT_NE(run_podman({"container", "inspect", "--format", "{{.Id}}", name}).standard_output,
              first_id);

    // Stopping keeps the container but forgets the record, so the removal below has to work from
    // the agent id alone.
    EXPECT_TRUE(runtime.stop_container(start.agent_id).has_value());
    EXPECT_EQ(run_podman({"container", "inspect", "--format", "{{.State.Running}}", name})
                  .standard_output,
              "false\n");
    EXPECT_FALSE(runtime.get_container_info(start.agent_id).has_value());
    EXPECT_TRUE(runtime.remove_container(start.agent_id).has_value());
    EXPECT_EQ(container_names(name), "");
}

// Asking podman for its info costs about as much as the start itself.
TEST_F(StartContainer, StartsProbeTheEngineAgainOnlyAfterItsProgramChangedOrAStartFailed) {
    TARN_REQUIRE_PODMAN();
    const auto podman = root_ / "engine/podman";
    // The fake engine logs each call and then hands over to the real podman with the same
    // arguments, so containers really start while the probes are counted.
    const std::string body = fmt::format("exec {} \"$@\"", testing::kPodman);
    testing::write_fake_engine(podman, body);
    ContainerRuntime runtime(std::nullopt, {podman.string()});
    // The log keeps growing when the program is rewritten, so this is a total since the start of
    // the test.
    const auto info_calls = [&podman] {
        std::istringstream calls(testing::fake_engine_calls(podman));
        int count = 0;
        for (std::string line; std::getline(calls, line);) {
            count += line.starts_with("info") ? 1 : 0;
        }
        return count;
    };
    // One agent id serves every step, so each successful start replaces the container of the one
    // before.
    const auto start_with = [&](std::optional<std::string> image) {
        auto start = request("info-once");
        start.image = std::move(image);
        RecordedEvents recorded;
        return start_agent_container(runtime, start, recorded.reporter("info-once")).has_value();
    };
    const std::string base = testing::test_base_image();
    const std::string missing = "localhost:1/vesk-tarn/missing:none";
    struct Step {
        const char* what;
        std::optional<std::string> image;
        bool replace_program;
        bool started;
        int info_calls;
    };
    // The last number is the running total of probes. The second start adds none, the replaced
    // program adds one, and the failed start adds none itself but makes the next start probe
    // again: 1, 1, 2, 2, 3.
    const Step steps[] = {
        {"first start", base, false, true, 1},
        {"second start", base, false, true, 1},
        {"start after the program changed", base, true, true, 2},
        {"failed start", missing, false, false, 2},
        {"start after a failed one", base, false, true, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.replace_program) {
            // Removing first gives a new file rather than an overwritten one, and the extra
            // newline alters its content without altering what it does.
            fs::remove(podman);
            testing::write_fake_engine(podman, body + "\n");
        }
        EXPECT_EQ(start_with(step.image), step.started);
        EXPECT_EQ(info_calls(), step.info_calls);
    }
    (void)runtime.remove_container("info-once");
}

TEST_F(StartContainer, FailuresReportAndLeaveNoContainer) {
    TARN_REQUIRE_PODMAN();
    ContainerRuntime runtime(std::nullopt);
    struct Case {
        const char* agent_id;
        std::optional<std::string> image;
        std::optional<std::uint64_t> memory_limit_mb;
        images::ContainerEnvironmentSpec environment;
        const char* error_prefix;
        const char* stages;
    };
    // The three cases fail at different points. The first never gets past the pull, from a
    // registry address on the local host. The second reaches the engine, which turns down a memory
    // limit of 1. The third is refused right after prepare because it names both an image and a
    // tool, and so ends without an error event.
    const Case cases[] = {
        {"missing-image",
         "localhost:1/vesk-tarn/missing:none",
         std::nullopt,
         {},
         "Failed to pull localhost:1/vesk-tarn/missing:none: ",
         "prepare pull-image error "},
        {"bad-limit",
         testing::test_base_image(),
         1,
         {},
         "Container start failed: ",
         "prepare start error "},
        {"image-and-tools",
         testing::test_base_image(),
         std::nullopt,
         {{"git"}, {}, std::nullopt},
         "Choose either a custom image or extra tools, not both.",
         "prepare "},
    };
    for (const Case& c : cases) {
        RecordedEvents recorded;
        auto start = request(c.agent_id);
        start.image = c.image;
        start.memory_limit_mb = c.memory_limit_mb;
        start.environment = c.environment;
        const auto info = start_agent_container(runtime, start, recorded.reporter(c.agent_id));
        ASSERT_FALSE(info.has_value()) << c.agent_id;
        EXPECT_TRUE(info.error().starts_with(c.error_prefix)) << info.error();
        EXPECT_EQ(recorded.stages(), c.stages);
        // The refused combination of image and tools ends on "prepare", so the checks on the error
        // event are skipped for it. An error event has a null progress, as no fraction applies.
        if (recorded.events.back()["stage"] == "error") {
            EXPECT_EQ(recorded.events.back()["message"], info.error());
            EXPECT_EQ(recorded.events.back()["status"], "failed");
            EXPECT_EQ(recorded.events.back()["progress"], nullptr);
        }
        // A start that failed inside the engine must not leave a created but unstarted container
        // behind, nor a record of one.
        EXPECT_EQ(container_names(container_name_for_bot(c.agent_id)), "");
        EXPECT_FALSE(runtime.get_container_info(c.agent_id).has_value());
    }
}

TEST_F(StartContainer, RefusalsBeforeTheEngineRuns) {
    RecordedEvents recorded;
    // The explicit candidate keeps the runtime from finding an engine installed on the machine, so
    // this test needs no podman.
    ContainerRuntime no_engine(std::nullopt, {"/nonexistent/podman"});
    auto info = start_agent_container(no_engine, request("a"), recorded.reporter("a"));
    EXPECT_EQ(info, fail("Starting a container requires a working container runtime. Install or "
                         "start Docker or Podman."));
    EXPECT_EQ(recorded.stages(), "prepare error ");

    recorded.events.clear();
    auto outside = request("a");
    // This directory is the parent of the allowed roots, not below either of them. The error names
    // the path and not the absent engine, and no event is sent, so the workspace check comes
    // before both the first event and the engine lookup.
    outside.workspace_path = fs::canonical(root_.path()).string();
    info = start_agent_container(no_engine, outside, recorded.reporter("a"));
    EXPECT_EQ(info, fail(fmt::format("Path '{}' is not under any allowed root",
                                     fs::canonical(root_.path()).string())));
    EXPECT_TRUE(recorded.events.empty());
}

TEST_F(StartContainer, WebAccessWithANetworkChecksTheWebHelperImage) {
    TARN_REQUIRE_PODMAN();
    // A stand-in under the helper's name, so that nothing is pulled.
    const std::string helper = images::web_helper_image();
    // Remembered so that the cleanup removes the tag only if this test added it, and a real helper
    // image survives.
    const bool had_helper = run_podman({"image", "exists", helper}).success();
    if (!had_helper) {
        ASSERT_TRUE(run_podman({"tag", testing::test_base_image(), helper}).success());
    }
    ContainerRuntime runtime(std::nullopt);
    // With the helper's name present locally, both modes start without a pull-image stage.
    for (const auto mode : {ContainerNetworkMode::Off, ContainerNetworkMode::Direct}) {
        RecordedEvents recorded;
        auto start = request("web-helper");
        start.image = testing::test_base_image();
        start.web_access = true;
        start.network_mode = mode;
        const auto info = start_agent_container(runtime, start, recorded.reporter("web-helper"));
        EXPECT_TRUE(info.has_value()) << info.error();
        EXPECT_EQ(recorded.stages(), "prepare start ready ");
    }
    (void)runtime.remove_container("web-helper");
    // The container is removed first, since podman refuses to delete an image in use. The base
    // image has its own name as well, so this drops the extra tag and keeps the image.
    if (!had_helper) {
        run_podman({"rmi", helper});
    }
}

TEST_F(StartContainer, EnforcedProxyWaitsForTheEgressProxy) {
    TARN_REQUIRE_PODMAN();
    // Withdrawn before the first start, so that the runtime sees a proxy that was never set up,
    // whatever ran earlier.
    testing::withdraw_proxy_image();
    ContainerRuntime runtime(std::nullopt);
    RecordedEvents recorded;
    auto start = request("proxied");
    start.image = testing::test_base_image();
    start.network_mode = ContainerNetworkMode::ProxyEnforced;
    EXPECT_EQ(start_agent_container(runtime, start, recorded.reporter("proxied")),
              fail("Vuvaviz is not set up yet. Set it up in Managed Services first."));
    // The refusal comes in the start stage, after prepare, but unlike an engine failure it adds no
    // error event.
    EXPECT_EQ(recorded.stages(), "prepare start ");
    EXPECT_EQ(container_names(container_name_for_bot("proxied")), "");

    // Set up but not started: refused as stopped, again without an error event.
    testing::provide_proxy_image();
    // The image now exists but its container does not, which must be reported as stopped and not
    // as missing setup.
    run_podman({"rm", "-f", egress_proxy::proxy_container()});
    // The recorder is reused, so the first attempt's stages would otherwise run into the second's.
    recorded.events.clear();
    EXPECT_EQ(start_agent_container(runtime, start, recorded.reporter("proxied")),
              fail("Vuvaviz is stopped. Start Vuvaviz in Managed Services before starting "
                   "attached agents."));
    EXPECT_EQ(recorded.stages(), "prepare start ");
    EXPECT_EQ(container_names(container_name_for_bot("proxied")), "");
}

} // namespace
} // namespace tarn::containers::runtime

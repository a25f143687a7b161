/*
 * Exercises refresh, status, start and stop of the Vuvaviz proxy against a scripted engine, so no
 * real container runtime is needed. Each test builds a ContainerRuntime from one candidate path,
 * either the fixture's fake engine script or a path where nothing was written. What the calls did
 * is then read from their return value, from the generated 3proxy.cfg under the temporary
 * directory, and from the fake's log of its command lines. The script is written before the
 * runtime that names it is built.
 */
#include "containers/runtime/vuvaviz_control.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "containers/fake_engine.hpp"
#include "support/engine_test_run.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::containers::runtime {
namespace {

namespace fs = std::filesystem;
using testing::fake_engine_calls;
using testing::write_fake_engine;

// The script matches on all arguments joined by spaces, so "container inspect"* covers the plain
// form and the one with --format. Inspecting or removing a container fails with 125, inspecting an
// image fails with 1, and other commands succeed silently: an engine that works but has neither
// the proxy nor its image.
constexpr const char* kNoProxy = R"(case "$*" in
  "container inspect"*|"rm -f"*) echo "Error: no such container vesk-vuvaviz-proxy" >&2; exit 125 ;;
  "image inspect"*) exit 1 ;;
esac
exit 0)";

class VuvavizControl : public ::testing::Test {
protected:
    const testing::AppEngineNames app_names_;
    testing::TempDir dir_;
    // Members are initialised in declaration order, so dir_ has to stand above env_ and engine_,
    // which read its path. TMPDIR moves the service's config root to dir_/vuvaviz, where config()
    // reads.
    testing::ScopedEnv env_{{"TMPDIR", dir_.path().string()}};
    fs::path engine_ = dir_ / "engines/podman";
    const policies::network::NetworkGuardProxyRules rules_{true, true, {"new.test"}, {}, {}, {}};

    std::string config() const { return testing::read_file(dir_ / "vuvaviz/service/3proxy.cfg"); }
    std::string calls() const { return fake_engine_calls(engine_); }
};

TEST_F(VuvavizControl, ARefreshWithoutAnEngineRewritesTheFilesAndCountsAttachedAgents) {
    ContainerRuntime runtime(std::nullopt, {(dir_ / "engines/none").string()});
    runtime.record_container("plain", ContainerInfo{});
    ContainerInfo attached;
    attached.vuvaviz = egress_proxy::VuvavizRuntimeInfo{};
    runtime.record_container("attached", attached);
    // Only "attached" has its vuvaviz field set, so the count is 1 of 2 recorded containers. The
    // missing engine is no error here.
    EXPECT_EQ(refresh_vuvaviz_rules(runtime, rules_), 1u);
    EXPECT_NE(config().find("allow * * new.test\ndeny *\n"), std::string::npos) << config();
}

TEST_F(VuvavizControl, ARefreshStartsNoProxyWhereNoneExists) {
    write_fake_engine(engine_, kNoProxy);
    ContainerRuntime runtime(std::nullopt, {engine_.string()});
    EXPECT_EQ(refresh_vuvaviz_rules(runtime, rules_), 0u);
    // Comparing the whole log shows that two failed inspections end the engine work: an extra rm
    // or run would break the equality.
    EXPECT_EQ(calls(), "info --format {{.Host.Security.Rootless}}\n"
                       "container inspect -- vesk-vuvaviz-proxy\n"
                       "container inspect --format {{.State.Running}} vesk-vuvaviz-proxy\n");
    EXPECT_NE(config().find("allow * * new.test"), std::string::npos);
}

TEST_F(VuvavizControl, ARefreshRemovesARunningProxyAndReportsAFailedRestart) {
    // Only the --format inspection prints true, which marks the proxy as running. The missing
    // image then makes the restart fail.
    write_fake_engine(engine_, R"(case "$*" in
  "container inspect --format"*) echo true ;;
  "image inspect"*) exit 1 ;;
esac
exit 0)");
    ContainerRuntime runtime(std::nullopt, {engine_.string()});
    EXPECT_EQ(refresh_vuvaviz_rules(runtime, rules_),
              fail("Vuvaviz is not set up yet. Set up Vuvaviz in Managed Services first."));
    // The removal is logged before the image check, so the old proxy is already gone when this
    // error is returned.
    EXPECT_TRUE(calls().ends_with("rm -f vesk-vuvaviz-proxy\n"
                                  "image inspect -- docker.io/3proxy/3proxy:latest\n"))
        << calls();
}

TEST_F(VuvavizControl, StatusWithoutAnEngineSaysWhy) {
    ContainerRuntime runtime(std::nullopt, {(dir_ / "engines/none").string()});
    const auto status = vuvaviz_service_status(runtime);
    EXPECT_EQ(status.image, "docker.io/3proxy/3proxy:latest");
    EXPECT_FALSE(status.image_present);
    EXPECT_FALSE(status.proxy_running);
    EXPECT_EQ(status.provider, std::nullopt);
    EXPECT_EQ(status.runtime_issue, "Install or start Docker or Podman.");
    EXPECT_EQ(status.config_root, (dir_ / "vuvaviz").string());
    EXPECT_EQ(status.metrics.requests_routed, 0u);

    // Both messages are a sentence for the action followed by the same text that status gives as
    // runtime_issue.
    EXPECT_EQ(start_vuvaviz_service(runtime, rules_),
              fail("Starting Vuvaviz requires a working container runtime. Install or start "
                   "Docker or Podman."));
    EXPECT_EQ(stop_vuvaviz_service(runtime),
              fail("Stopping Vuvaviz requires a working container runtime. Install or start "
                   "Docker or Podman."));
}

TEST_F(VuvavizControl, StatusOfAPodmanOnCniSaysWhyTheProxyCannotWork) {
    write_fake_engine(engine_, R"(case "$*" in
  "info --format json") echo '{"host":{"networkBackend":"cni","os":"linux"}}' ;;
esac
exit 0)");
    ContainerRuntime runtime(std::nullopt, {engine_.string()});
    const auto status = vuvaviz_service_status(runtime);
    EXPECT_EQ(status.provider, "podman");
    EXPECT_EQ(status.runtime_issue,
              "Vuvaviz needs podman's netavark network backend: this podman uses CNI, on which "
              "agent containers cannot find the proxy by name. Install netavark and aardvark-dns "
              "and set network_backend = \"netavark\" in the [network] section of "
              "containers.conf.");
}

// The fake answers both removals with 125 and "no such container", yet stop succeeds, so stopping
// twice is no error.
TEST_F(VuvavizControl, StopRemovesBothProxiesAndCountsMissingOnesAsRemoved) {
    write_fake_engine(engine_, kNoProxy);
    ContainerRuntime runtime(std::nullopt, {engine_.string()});
    const auto stopped = stop_vuvaviz_service(runtime);
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_FALSE(stopped->proxy_running);
    EXPECT_EQ(stopped->provider, "podman");
    EXPECT_EQ(stopped->runtime_issue, std::nullopt);
    EXPECT_NE(calls().find("rm -f vesk-vuvaviz-proxy-next\nrm -f vesk-vuvaviz-proxy\n"),
              std::string::npos)
        << calls();
    // Position 0 makes this a prefix check: it fixes the order of the first five keys and leaves
    // those after runtime_issue open.
    EXPECT_EQ(json::write(*stopped).dump().find(R"({"image":"docker.io/3proxy/3proxy:latest",)"
                                                R"("image_present":false,"proxy_running":false,)"
                                                R"("provider":"podman","runtime_issue":null,)"),
              0u);
}

} // namespace
} // namespace tarn::containers::runtime

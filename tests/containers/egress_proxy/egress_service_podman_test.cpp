/*
 * Runs the egress proxy and an agent container on a real Podman engine and checks that the agent's
 * traffic obeys the network policy. The fixture wires the policy guard, the container runtime and
 * the rules refresh into one app, so a rules change made by a command reaches the running proxy.
 * The first test follows requests from the agent through the proxy to a server on the host, then
 * reads the access log and the metrics derived from it. The second covers what an agent start does
 * when the proxy is stopped, removed or has no image.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/proxy_rules_refresh.hpp"
#include "app/resources.hpp"
#include "containers/egress_proxy/metrics.hpp"
#include "containers/egress_proxy/names.hpp"
#include "containers/runtime/naming.hpp"
#include "containers/runtime/setup.hpp"
#include "containers/runtime/start_container.hpp"
#include "containers/runtime/vuvaviz_control.hpp"
#include "fakes/http_server.hpp"
#include "platform/text/ascii.hpp"
#include "policies/network/setup.hpp"
#include "policies/network/state.hpp"
#include "support/command_harness.hpp"
#include "support/egress_proxy_image.hpp"
#include "support/files.hpp"
#include "support/podman_test_engine.hpp"
#include "support/temp_dir.hpp"

namespace tarn::containers::runtime {
namespace {

namespace fs = std::filesystem;
namespace proxy = egress_proxy;
using testing::run_podman;

// The host as the proxy container finds it by name on the egress network.
constexpr const char* kOutsideName = "host.containers.internal";

// Owns the app, the workspace and the agent's name for one test. Tests set the rules first, then
// start the proxy, then the agent, since both starts are given the rules as they stand at that
// moment.
class EgressProxyService : public ::testing::Test {
protected:
    void SetUp() override {
        TARN_REQUIRE_PODMAN();
        ASSERT_TRUE(policies::network::register_network_guard(harness_.app(),
                                                              app::network_guard_bundle_json()));
        register_container_runtime(harness_.app());
        // Connected after the guard and the runtime are registered, as it links a change in one to
        // a restart in the other.
        app::connect_proxy_rules_refresh(harness_.app());
        runtime_ = harness_.app().state<ContainerRuntime>();
        testing::provide_proxy_image();
        // A run that ended before its TearDown may have left a proxy under this name, with other
        // rules. The result is ignored because there is usually nothing to remove.
        run_podman({"rm", "-f", proxy::proxy_container()});
        fs::create_directories(workspace_);
        // The workspace lies below this root, and both are built from the canonical path, so a
        // symbolic link in the temporary folder's path cannot make them differ.
        allowlist_.allowed_roots = {{fs::canonical(root_.path()).string(), true, std::nullopt}};
    }

    // Exit codes are ignored, since a test may have removed either container itself. A zero stop
    // timeout kills at once instead of waiting for a clean exit.
    void TearDown() override {
        run_podman({"rm", "-f", "-t", "0", container_name_for_bot(agent_)});
        run_podman({"rm", "-f", "-t", "0", proxy::proxy_container()});
    }

    // Approved-only rules that allow exactly `hosts`, set through the policy command.
    ::testing::AssertionResult allow_only(const std::vector<std::string>& hosts) {
        const Json config = {{"enabled", true},
                             {"preset_id", "approved_only"},
                             {"custom_deny_hosts", Json::array()},
                             {"custom_allow_hosts", hosts}};
        // Going through the command, rather than writing the guard's state, is what also sets off
        // the proxy refresh connected in SetUp.
        const auto answer = harness_.call("set_network_guard_config", {{"config", config}});
        if (!answer.ok) {
            return ::testing::AssertionFailure() << answer.value.dump();
        }
        return ::testing::AssertionSuccess();
    }

    // Read afresh on each call, so a result taken before allow_only still holds the old rules.
    policies::network::NetworkGuardProxyRules rules_in_force() const {
        return harness_.app().state<policies::network::NetworkGuardState>()->proxy_rules();
    }

    // The agent runs the test proxy image because that image also carries the fetch program used
    // by fetch(). The rules are a snapshot, so call allow_only before this. Progress reports are
    // discarded.
    Result<ContainerInfo> start_enforced_agent() {
        AgentContainerRequest request;
        request.agent_id = agent_;
        request.workspace_path = workspace_.string();
        request.allowlist = allowlist_;
        request.image = testing::test_proxy_image();
        request.network_mode = ContainerNetworkMode::ProxyEnforced;
        request.proxy_rules = rules_in_force();
        return start_agent_container(*runtime_, request, [](auto&&...) {});
    }

    // The egress network's gateway: this host's address on it.
    static std::string egress_gateway() {
        // The template prints gateways back to back, so the result is one address as long as the
        // network has one subnet. Trimming removes the line end that would otherwise break the
        // URLs built from it.
        const auto inspected = run_podman({"network", "inspect", proxy::egress_network(),
                                           "--format", "{{range .Subnets}}{{.Gateway}}{{end}}"});
        return std::string(platform::text::trim(inspected.standard_output));
    }

    // One attempt, with the fetch program's exit code passed on by the engine: 0 for a success, 1
    // for an answer such as 403, 2 when no connection was made. With `direct` the program leaves
    // the proxy out.
    platform::process::ProgramExit fetch(const std::string& url, bool direct = false) const {
        std::vector<std::string> arguments = {"exec", container_name_for_bot(agent_),
                                              "/usr/local/bin/fake-proxy-fetch", url};
        if (direct) {
            arguments.emplace_back("--direct");
        }
        return run_podman(arguments);
    }

    // The same through a proxy that may still be coming up: a refused connection, the proxy's
    // name not resolved (the engine's DNS reloads as other runs add and remove networks), or a
    // connection closed before any answer, is tried again for a minute; then the test fails with
    // what the proxy and the agent's container were doing.
    platform::process::ProgramExit fetch_through_proxy(const std::string& url) const {
        // Captured by reference below, so the last attempt outlives the wait and serves both the
        // failure report and the return value.
        platform::process::ProgramExit answer;
        const auto answered = testing::wait_on_engine(
            "an answer through the proxy to " + url, std::chrono::seconds(60),
            [&] {
                answer = fetch(url);
                // A 403 exits with 1 and has output, so it counts as an answer and ends the wait.
                // Retrying it would turn the blocked cases into timeouts.
                return answer.exit_code != 2 && !answer.standard_output.empty();
            },
            [&] {
                const auto proxy_log =
                    run_podman({"logs", "--tail", "20", proxy::proxy_container()});
                // The exit code is optional; -1 stands in when the program ended without one.
                return fmt::format("the fetch: exit {} {}{}\n{}the proxy's log:\n{}{}",
                                   answer.exit_code.value_or(-1), answer.standard_output,
                                   answer.standard_error,
                                   testing::engine_state(
                                       {proxy::proxy_container(), container_name_for_bot(agent_)}),
                                   proxy_log.standard_output, proxy_log.standard_error);
            });
        EXPECT_TRUE(answered);
        return answer;
    }

    std::string access_log() const {
        return testing::read_file(harness_.data_dir() / "vuvaviz/logs/access.log");
    }

    testing::CommandHarness harness_;
    std::shared_ptr<ContainerRuntime> runtime_;
    testing::TempDir root_;
    // Needs root_ to be declared above it. The root is made canonical before "workspace" is
    // appended, because that folder does not exist until SetUp creates it and fs::canonical fails
    // on a missing path.
    fs::path workspace_ = fs::canonical(root_.path()) / "workspace";
    policies::mount::MountAllowlist allowlist_;
    // The process id keeps agent containers of test processes running side by side apart.
    std::string agent_ = fmt::format("egress-{}", ::getpid());
};

// Allows the host's name but not its address, tries both, then swaps the rules and tries again.
// Finally it stops the service and checks that the agent is cut off.
TEST_F(EgressProxyService, AnEnforcedAgentReachesTheOutsideOnlyThroughTheProxyRules) {
    ASSERT_TRUE(allow_only({kOutsideName}));
    const auto started = start_vuvaviz_service(*runtime_, rules_in_force());
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_TRUE(started->image_present);
    EXPECT_TRUE(started->proxy_running);
    EXPECT_EQ(started->image, proxy::proxy_image());
    EXPECT_EQ(started->config_root, (harness_.data_dir() / "vuvaviz").string());

    // The outside: a server on this host's address on the egress network, reached by name
    // when allowed, by its address when not.
    const std::string gateway = egress_gateway();
    ASSERT_FALSE(gateway.empty());
    // The gateway address exists on this host once the egress network is up, so the server can be
    // bound only after the service has started.
    testing::LoopbackHttpServer outside(gateway, testing::HttpServerScope::LocalBridge);
    outside.route("/hello",
                  [](const auto&, auto& reply) { reply.send(200, "hello from outside"); });
    // Both URLs lead to the same server and port and differ only in how the host is written. A
    // different outcome therefore comes from the rules and not from reachability.
    const std::string allowed_url = fmt::format("http://{}:{}/hello", kOutsideName, outside.port());
    const std::string blocked_url = fmt::format("http://{}:{}/hello", gateway, outside.port());

    const auto info = start_enforced_agent();
    ASSERT_TRUE(info.has_value()) << info.error();
    ASSERT_TRUE(info->vuvaviz.has_value());
    EXPECT_EQ(info->vuvaviz->proxy_url, fmt::format("http://{}:3128", proxy::proxy_container()));
    EXPECT_EQ(runtime_->count_vuvaviz_attached(), 1u);

    const auto allowed = fetch_through_proxy(allowed_url);
    EXPECT_TRUE(allowed.success()) << allowed.standard_output << allowed.standard_error;
    EXPECT_NE(allowed.standard_output.find("hello from outside"), std::string::npos);
    const auto blocked = fetch_through_proxy(blocked_url);
    EXPECT_EQ(blocked.exit_code, 1) << blocked.standard_error;
    EXPECT_TRUE(blocked.standard_output.starts_with("HTTP/1.1 403")) << blocked.standard_output;
    // Uses fetch and not the retrying form, since exit code 2 is the expected result here and
    // would be retried for a minute.
    const auto direct = fetch(blocked_url, true);
    EXPECT_EQ(direct.exit_code, 2) << direct.standard_output;
    EXPECT_NE(direct.standard_error.find("cannot connect"), std::string::npos)
        << direct.standard_error;
    // The blocked and the direct attempt must not have reached the server; just the allowed one
    // did.
    EXPECT_EQ(outside.requests().size(), 1u);

    // One log line per request, with its code and byte counts.
    const std::string log = access_log();
    // Fields are the code, the requested host, the address connected to and its port. The name was
    // resolved to the gateway, so both forms show up in one line.
    const auto allowed_line =
        log.find(fmt::format("|00000|{}|{}|{}|", kOutsideName, gateway, outside.port()));
    ASSERT_NE(allowed_line, std::string::npos) << log;
    // Cuts from the match to the end of that line, so the zero counts of the blocked request
    // cannot be found by mistake.
    const std::string counts =
        log.substr(allowed_line, log.find('\n', allowed_line) - allowed_line);
    EXPECT_EQ(counts.find("|0|0"), std::string::npos) << counts;
    // A refused request never gets as far as a connection, hence the zero address, port and byte
    // counts.
    EXPECT_NE(log.find(fmt::format("|00010|{}|0.0.0.0|0|0|0", gateway)), std::string::npos) << log;
    const auto status = vuvaviz_service_status(*runtime_);
    EXPECT_EQ(status.protected_bots, 1u);
    // The allowed and the blocked request make two; the direct attempt bypassed the proxy and left
    // no line.
    EXPECT_EQ(status.metrics.requests_routed, 2u);
    EXPECT_EQ(status.metrics.requests_allowed, 1u);
    EXPECT_EQ(status.metrics.requests_blocked, 1u);
    EXPECT_EQ(status.metrics.top_allowed_hosts,
              (std::vector<proxy::VuvavizHostMetric>{{kOutsideName, 1}}));
    EXPECT_EQ(status.metrics.top_blocked_hosts,
              (std::vector<proxy::VuvavizHostMetric>{{gateway, 1}}));

    // A rules change through the policy command restarts the proxy with the new rules.
    ASSERT_TRUE(allow_only({gateway}));
    // An answer from the old proxy would be a 403 and would end the wait at once, so this also
    // shows that the old proxy is gone when the command returns.
    const auto now_allowed = fetch_through_proxy(blocked_url);
    EXPECT_TRUE(now_allowed.success()) << now_allowed.standard_output << now_allowed.standard_error;
    // The name was allowed before and is not listed now: a new rule set replaces the old one
    // instead of adding to it.
    const auto now_blocked = fetch_through_proxy(allowed_url);
    EXPECT_TRUE(now_blocked.standard_output.starts_with("HTTP/1.1 403"))
        << now_blocked.standard_output;
    EXPECT_EQ(outside.requests().size(), 2u);

    const auto stopped = stop_vuvaviz_service(*runtime_);
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_FALSE(stopped->proxy_running);
    EXPECT_FALSE(run_podman({"container", "exists", proxy::proxy_container()}).success());
    // A single attempt, because the retrying form would record a failure when no answer comes.
    EXPECT_FALSE(fetch(allowed_url).success());
}

// A stopped proxy container is started again on the agent's behalf, but a removed one is not
// created anew. The steps build on each other: stop, remove, then take the image away.
TEST_F(EgressProxyService, AnAgentStartRestartsAStoppedProxyAndRefusesAMissingOne) {
    const auto first = start_vuvaviz_service(*runtime_, {});
    ASSERT_TRUE(first.has_value()) << first.error();
    // Networks and a running proxy that already exist are taken as they are.
    const auto again = start_vuvaviz_service(*runtime_, {});
    ASSERT_TRUE(again.has_value()) << again.error();

    // Stopping through the engine keeps the container, unlike stop_vuvaviz_service, which also
    // removes it.
    ASSERT_TRUE(run_podman({"stop", "-t", "0", proxy::proxy_container()}).success());
    const auto restarted = start_enforced_agent();
    ASSERT_TRUE(restarted.has_value()) << restarted.error();
    EXPECT_EQ(run_podman({"container", "inspect", "--format", "{{.State.Running}}",
                          proxy::proxy_container()})
                  .standard_output,
              "true\n");

    ASSERT_TRUE(stop_vuvaviz_service(*runtime_).has_value());
    // The agent started above has to go first, or the check below could not show that a refused
    // start leaves no container behind.
    run_podman({"rm", "-f", "-t", "0", container_name_for_bot(agent_)});
    EXPECT_EQ(start_enforced_agent(), fail("Vuvaviz is stopped. Start Vuvaviz in Managed Services "
                                           "before starting attached agents."));
    EXPECT_FALSE(run_podman({"container", "exists", container_name_for_bot(agent_)}).success());

    testing::withdraw_proxy_image();
    EXPECT_EQ(start_vuvaviz_service(*runtime_, {}),
              fail("Vuvaviz is not set up yet. Set up Vuvaviz in Managed Services first."));
    // The proxy is still absent at this point too, so the missing image is reported ahead of the
    // stopped proxy. SetUp provides the image again for the next test.
    EXPECT_EQ(start_enforced_agent(),
              fail("Vuvaviz is not set up yet. Set it up in Managed Services first."));
    EXPECT_FALSE(run_podman({"container", "exists", proxy::proxy_container()}).success());
    const auto status = vuvaviz_service_status(*runtime_);
    EXPECT_FALSE(status.image_present);
    EXPECT_FALSE(status.proxy_running);
    // The engine itself works; a missing image is not reported as a problem with the runtime.
    EXPECT_EQ(status.runtime_issue, std::nullopt);
}

} // namespace
} // namespace tarn::containers::runtime

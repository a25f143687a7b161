// The Vuvaviz's managed-service actions on real podman, with the local stand-in of the proxy
// image under the proxy's public reference (nothing is pulled).
#include <gtest/gtest.h>

#include "app/resources.hpp"
#include "containers/egress_proxy/names.hpp"
#include "containers/runtime/naming.hpp"
#include "containers/runtime/setup.hpp"
#include "managed_services/commands.hpp"
#include "policies/network/setup.hpp"
#include "support/command_harness.hpp"
#include "support/egress_proxy_image.hpp"
#include "support/podman_test_engine.hpp"

namespace tarn::managed_services {
namespace {

using testing::run_podman;

// Tests here act on the single container that proxy_container() names. Two of them running at once
// against the same engine would remove each other's proxy.
class VuvavizOnPodman : public ::testing::Test {
protected:
    void SetUp() override {
        TARN_REQUIRE_PODMAN();
        add_commands(registry_);
        ASSERT_TRUE(policies::network::register_network_guard(harness_.app(),
                                                              app::network_guard_bundle_json()));
        containers::runtime::register_container_runtime(harness_.app());
        testing::provide_proxy_image();
        // Clears a proxy left by an earlier run, with no grace period. The result is ignored
        // because usually there is no such container.
        run_podman({"rm", "-f", "-t", "0", containers::egress_proxy::proxy_container()});
    }

    void TearDown() override {
        run_podman({"rm", "-f", "-t", "0", containers::egress_proxy::proxy_container()});
        // The remove action deletes the image, so it is put back for whatever runs next.
        testing::provide_proxy_image();
    }

    testing::CommandAnswer control(const std::string& action) {
        return harness_.call(registry_, "control_managed_service",
                             {{"serviceId", "vuvaviz"}, {"action", action}});
    }

    // Inspect fails when the container does not exist, so a missing proxy and a stopped one both
    // give false. The output ends in a newline, which is why the start is compared and not the
    // whole text.
    bool proxy_running() {
        const auto inspected = run_podman({"container", "inspect", "--format", "{{.State.Running}}",
                                           containers::egress_proxy::proxy_container()});
        return inspected.success() && inspected.standard_output.starts_with("true");
    }

    testing::CommandHarness harness_;
    commands::Registry registry_;
};

TEST_F(VuvavizOnPodman, StartCheckRestartStopAndRemoveDriveTheProxyContainer) {
    // One long test, because each action starts from the state the previous one left: restart
    // needs the running proxy, and the second health check needs the stopped one.
    const auto started = control("start");
    ASSERT_TRUE(started.ok) << started.value.dump();
    EXPECT_EQ(started.value["message"], "Vuvaviz is running.");
    EXPECT_EQ(started.value["service"]["runtime_state"], "running");
    EXPECT_TRUE(proxy_running());

    const auto healthy = control("health_check");
    ASSERT_TRUE(healthy.ok) << healthy.value.dump();
    EXPECT_EQ(healthy.value["message"], "Vuvaviz is healthy.");

    const auto restarted = control("restart");
    ASSERT_TRUE(restarted.ok) << restarted.value.dump();
    EXPECT_EQ(restarted.value["message"], "Vuvaviz restarted.");
    EXPECT_TRUE(proxy_running());

    const auto stopped = control("stop");
    ASSERT_TRUE(stopped.ok) << stopped.value.dump();
    EXPECT_EQ(stopped.value["message"],
              "Vuvaviz stopped. Attached agents will stay offline until it starts again.");
    EXPECT_FALSE(proxy_running());
    const auto idle = control("health_check");
    // A stopped proxy is still a successful answer to a health check; the message tells the two
    // states apart.
    ASSERT_TRUE(idle.ok);
    EXPECT_EQ(idle.value["message"], "Vuvaviz is not running.");

    // A stopped agent of the app still on the proxy's network, as a run killed half way leaves
    // it, is detached rather than keeping the network in use.
    const std::string left = containers::runtime::container_name_for_bot("left-agent");
    // Create makes the container without starting it, which gives the stopped agent. Podman
    // refuses a network that does not exist, so this step relies on the earlier actions having
    // left the proxy's network in place.
    ASSERT_TRUE(
        run_podman({"create", "--name", left, "--label", "vesk-tarn.managed=true", "--network",
                    containers::egress_proxy::internal_network(), testing::test_base_image()})
            .success());
    const auto removed = control("remove");
    // Runs before the assertions, since a failing ASSERT leaves the test at once and would strand
    // this container.
    run_podman({"rm", "-f", left});
    ASSERT_TRUE(removed.ok) << removed.value.dump();
    EXPECT_EQ(removed.value["message"], "Vuvaviz was removed.");
    EXPECT_EQ(removed.value["service"]["install_state"], "not_installed");
    // The exists commands answer through their exit status, so failure here means the image is
    // gone, and likewise the network below. Removal thus covers more than the container.
    EXPECT_FALSE(
        run_podman({"image", "exists", containers::egress_proxy::proxy_image()}).success());
    EXPECT_FALSE(
        run_podman({"network", "exists", containers::egress_proxy::internal_network()}).success());
}

} // namespace
} // namespace tarn::managed_services

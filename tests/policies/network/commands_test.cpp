/*
 * Runs the network guard's commands by name through a command harness and compares their JSON
 * answers with expected text. The fixture registers the guard with the built-in bundle and has a
 * loopback server offer a replacement bundle. Tests that refresh first point an environment
 * variable at that server, then read the config or state again to see what a success or a failure
 * left behind.
 */
#include "policies/network/commands.hpp"

#include <gtest/gtest.h>

#include "app/resources.hpp"
#include "bundle_fixtures.hpp"
#include "fakes/http_server.hpp"
#include "policies/network/setup.hpp"
#include "policies/network/state.hpp"
#include "support/command_harness.hpp"
#include "support/scoped_env.hpp"

namespace tarn::policies::network {
namespace {

using tarn::testing::CommandHarness;
using tarn::testing::LoopbackHttpServer;
using tarn::testing::ScopedEnv;

constexpr const char* kBuiltInMetadata =
    R"({"revision":"easyprivacy:202604201331|fanboy-social:202604201331|)"
    R"(easylist:202604201331","updated_at":"2026-04-20T13:40:55.679Z",)"
    R"("source":"vesk-curated-easylist-family"})";

class NetworkGuardCommandsTest : public ::testing::Test {
protected:
    // Registration runs before each test body, so a test starts from the built-in bundle with the
    // guard disabled. Only /bundle.json gets a route; the failed-refresh test relies on another
    // path answering 404.
    NetworkGuardCommandsTest() {
        EXPECT_TRUE(register_network_guard(harness_.app(), app::network_guard_bundle_json()));
        server_.route("/bundle.json", [](const auto&, auto& reply) {
            reply.send(200, write_bundle(testing::small_bundle("served")));
        });
    }

    // Folds the outcome and the value into one string, so a single comparison covers both. An
    // error value is itself a JSON string, which is why the expected errors keep their quotes.
    std::string call_text(const std::string& command, const Json& arguments = Json::object()) {
        auto answer = harness_.call(command, arguments);
        return (answer.ok ? "ok " : "error ") + to_json_text(answer.value);
    }

    LoopbackHttpServer server_;
    CommandHarness harness_;
};

TEST_F(NetworkGuardCommandsTest, TheFirstStartAnswersTheInitialConfigWithTheBuiltInMetadata) {
    EXPECT_EQ(call_text("get_network_guard_config"),
              std::string(R"(ok {"enabled":false,"preset_id":"recommended",)"
                          R"("custom_deny_hosts":[],"custom_allow_hosts":[],"bundle_metadata":)") +
                  kBuiltInMetadata + "}");
}

TEST_F(NetworkGuardCommandsTest, SettingTheConfigAnswersAndKeepsItsNormalisedForm) {
    // "Strict" does not match the lower-case preset id and falls back to recommended, "
    // Ads.Example. " becomes ads.example, "bad host" is dropped and the wildcard sorts first. The
    // metadata sent here gives way to that of the bundle in force.
    const Json config = Json::parse(
        R"({"enabled":true,"preset_id":"Strict","custom_deny_hosts":[" Ads.Example. ","*.x.test",)"
        R"("bad host"],"custom_allow_hosts":[],"bundle_metadata":{"revision":"old",)"
        R"("updated_at":"u","source":"s"}})");
    const std::string expected =
        std::string(R"(ok {"enabled":true,"preset_id":"recommended","custom_deny_hosts":)"
                    R"(["*.x.test","ads.example"],"custom_allow_hosts":[],"bundle_metadata":)") +
        kBuiltInMetadata + "}";
    EXPECT_EQ(call_text("set_network_guard_config", {{"config", config}}), expected);
    EXPECT_EQ(call_text("get_network_guard_config"), expected);
    auto state = harness_.app().state<NetworkGuardState>();
    // Asks the live state as well as the stored text: a.x.test falls under *.x.test, so the new
    // rules are already compiled.
    EXPECT_FALSE(state->evaluate_host("a.x.test").allowed());
}

TEST_F(NetworkGuardCommandsTest, AMalformedConfigIsRefusedAndChangesNothing) {
    const std::string before = call_text("get_network_guard_config");
    // The two fields given are well formed, so an unchanged config afterwards shows that a refused
    // request is not applied in part.
    auto answer = harness_.call("set_network_guard_config",
                                {{"config", {{"enabled", true}, {"preset_id", "strict"}}}});
    ASSERT_FALSE(answer.ok);
    EXPECT_NE(answer.value.get<std::string>().find("missing field `custom_deny_hosts`"),
              std::string::npos)
        << answer.value;
    EXPECT_EQ(call_text("get_network_guard_config"), before);
}

TEST_F(NetworkGuardCommandsTest, RefreshingDownloadsFromTheConfiguredAddress) {
    // Held in a local until the end of the test, so the address is set when the command looks for
    // it.
    ScopedEnv env{{"VESKTARN_NETWORK_GUARD_BUNDLE_URL", server_.url("/bundle.json")}};
    const std::string served = R"({"revision":"served","updated_at":"2026-01-01T00:00:00.000Z",)"
                               R"("source":"test-source"})";
    EXPECT_EQ(call_text("refresh_network_guard_bundle"),
              std::string("ok {\"metadata\":") + served +
                  R"(,"config":{"enabled":false,"preset_id":"recommended","custom_deny_hosts":[],)"
                  R"("custom_allow_hosts":[],"bundle_metadata":)" +
                  served + "}}");
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(NetworkGuardCommandsTest, AFailedRefreshReportsItsMessage) {
    ScopedEnv env{{"VESKTARN_NETWORK_GUARD_BUNDLE_URL", server_.url("/gone.json")}};
    const std::string before = call_text("get_network_guard_config");
    EXPECT_EQ(call_text("refresh_network_guard_bundle"),
              R"(error "Failed to download Zorazir Ovadi bundle: HTTP 404")");
    EXPECT_EQ(call_text("get_network_guard_config"), before);
}

TEST_F(NetworkGuardCommandsTest, AFailingProxyRefreshIsReportedButTheChangeStays) {
    auto state = harness_.app().state<NetworkGuardState>();
    state->set_proxy_rules_refresh(
        [](const NetworkGuardProxyRules&) -> Status { return fail("Vuvaviz proxy start failed"); });
    // The bundle_metadata key is left out and the request still gets as far as the proxy callback,
    // so that key is optional, unlike custom_deny_hosts.
    const Json config = {{"enabled", true},
                         {"preset_id", "approved_only"},
                         {"custom_deny_hosts", Json::array()},
                         {"custom_allow_hosts", Json::array()}};
    EXPECT_EQ(call_text("set_network_guard_config", {{"config", config}}),
              R"(error "Vuvaviz proxy start failed")");
    EXPECT_EQ(state->config().preset_id, "approved_only");

    ScopedEnv env{{"VESKTARN_NETWORK_GUARD_BUNDLE_URL", server_.url("/bundle.json")}};
    EXPECT_EQ(call_text("refresh_network_guard_bundle"), R"(error "Vuvaviz proxy start failed")");
    // The served metadata is in the state although the command answered with an error: a callback
    // failure does not roll back the downloaded bundle.
    EXPECT_EQ(state->config().bundle_metadata, testing::metadata("served"));
}

} // namespace
} // namespace tarn::policies::network

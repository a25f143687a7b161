/*
 * Calls the relay commands by name through a rig that holds the application state, a test relay
 * and a log that can be searched. Results are checked on three sides: the command's answer, the
 * events logged, and what the relay saw. The first test is one long sequence on a single rig, so
 * its counts and event indexes build on the steps before them.
 */
#include <string>

#include <gtest/gtest.h>

#include "relay_rig.hpp"

namespace tarn::testing {
namespace {

TEST(RelayCommands, ActivityConnectDisconnectAndWake) {
    RelayRig rig;
    EXPECT_FALSE(rig.activity().active());
    ASSERT_TRUE(rig.call("remote_set_relay_activity_enabled", {{"enabled", true}}).ok);
    // Enabling twice must leave a count of 1, so one disconnect is enough to end the activity.
    ASSERT_TRUE(rig.call("remote_set_relay_activity_enabled", {{"enabled", true}}).ok);
    EXPECT_EQ(rig.activity().active(), 1u);

    // A disabled desktop disconnects instead.
    auto disabled = rig.call("remote_relay_connect", {{"input", rig.connect_input({}, false)}});
    ASSERT_TRUE(disabled.ok);
    // Connecting a disabled desktop is no error: the call succeeds, reports idle and drops the
    // activity enabled above, and no token is requested.
    EXPECT_EQ(disabled.value, (Json{{"status", "idle"}, {"error", nullptr}}));
    EXPECT_FALSE(rig.activity().active());
    const auto disconnects = rig.log_events("disconnect");
    ASSERT_EQ(disconnects.size(), 1u);
    EXPECT_EQ(disconnects[0]["context"]["reason"], "desktop_disabled");
    EXPECT_EQ(disconnects[0]["context"]["previousStatus"], "idle");
    EXPECT_EQ(rig.relay().token_requests(), 0u);

    auto woken = rig.call("remote_relay_wake", {{"reason", "window_focus"}});
    ASSERT_TRUE(woken.ok);
    EXPECT_EQ(woken.value["status"], "idle");
    // The disabled connect left no configuration behind, so the wake has nothing to reconnect
    // with.
    EXPECT_EQ(rig.log_events("relay_wake_checked")[0]["context"]["action"], "skip_missing_config");

    rig.connect({});
    ASSERT_TRUE(rig.wait_connected());
    // Connecting turns the activity on by itself; nothing has enabled it again since the
    // disconnect.
    EXPECT_EQ(rig.activity().active(), 1u);
    const auto started = rig.log_events("connect_started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["context"]["reason"], "test");
    EXPECT_EQ(started[0]["context"]["hasEncryptionKeypair"], true);
    const auto token = rig.relay().requests().front();
    EXPECT_NE(std::find(token.headers.begin(), token.headers.end(),
                        std::pair<std::string, std::string>{"X-Vesk-Client", "desktop-test"}),
              token.headers.end());

    // A wake while connected pings.
    const std::size_t before = rig.relay().received().size();
    ASSERT_TRUE(rig.call("remote_relay_wake", {{"reason", "network_online"}}).ok);
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.relay().received().size() > before; }));

    // A forced connect closes the live socket and opens another.
    Json forced = rig.connect_input({});
    // Without a reason of its own, a forced connect is logged as "forced".
    forced.erase("reason");
    forced["force"] = true;
    ASSERT_TRUE(rig.call("remote_relay_connect", {{"input", forced}}).ok);
    // connections() counts every socket opened so far, so 2 means a new one. The later wait for
    // one open connection shows that the old one has closed.
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.relay().connections() == 2; }));
    EXPECT_EQ(rig.log_events("socket_closing")[0]["context"]["reason"],
              "Native desktop relay reconnecting.");
    EXPECT_EQ(rig.log_events("connect_started")[1]["context"]["reason"], "forced");
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.relay().open_connections() == 1; }));

    ASSERT_TRUE(rig.call("remote_relay_disconnect").ok);
    EXPECT_FALSE(rig.activity().active());
    EXPECT_EQ(rig.state().snapshot().status, "idle");
    ASSERT_TRUE(rig.relay().wait_until([&] { return rig.relay().open_connections() == 0; }));
    EXPECT_TRUE(rig.relay().desktop_closed());
    // Disconnecting again is allowed and is logged too, this time with idle as the previous
    // status.
    ASSERT_TRUE(rig.call("remote_relay_disconnect").ok);
    EXPECT_EQ(rig.log_events("disconnect").back()["context"]["previousStatus"], "idle");
}

// Each call has one thing wrong: a null where only absence is allowed, a device without createdAt,
// or missing arguments. The final count shows that none of them got as far as asking the relay for
// a token.
TEST(RelayCommands, BadArgumentsAreRefused) {
    RelayRig rig;
    Json input = rig.connect_input({});
    input["syncHeaders"] = nullptr;
    EXPECT_FALSE(rig.call("remote_relay_connect", {{"input", input}}).ok);
    input = rig.connect_input({Json{{"id", "p"}, {"name", "P"}, {"status", "active"}}});
    auto refused = rig.call("remote_relay_connect", {{"input", input}});
    ASSERT_FALSE(refused.ok);
    EXPECT_NE(refused.value.dump().find("missing field `createdAt`"), std::string::npos);
    EXPECT_FALSE(rig.call("remote_relay_wake").ok);
    EXPECT_FALSE(rig.call("remote_set_relay_activity_enabled").ok);
    EXPECT_FALSE(rig.call("remote_relay_send").ok);
    EXPECT_EQ(rig.relay().token_requests(), 0u);
}

} // namespace
} // namespace tarn::testing

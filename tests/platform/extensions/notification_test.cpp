/*
 * Drives DesktopNotifier over a private session bus and checks both directions: the arguments a
 * request turns into, and the events that clicks turn back into. The notifier answers through
 * callbacks, so the fixture's helpers start a call and then run the GLib main loop until the
 * answer lands. A test that needs a service creates the fake server on the same bus before its
 * first call; without one, showing a notification is expected to fail.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "fakes/notification_server.hpp"
#include "fakes/private_session_bus.hpp"
#include "platform/extensions/desktop_notifier.hpp"

namespace tarn::platform::extensions {
namespace {

using testing::FakeNotificationServer;

// Runs this thread's default main context until `done` holds.
void pump_until(const std::function<bool()>& done) {
    // The condition is tested first, so an answer that has already arrived costs no wait. TRUE
    // lets an iteration sleep until a source is ready; the loop has no time limit, so something
    // dispatched here must make the condition hold.
    while (!done()) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

NotificationRequest scheduled_job_alert() {
    return NotificationRequest{.title = "Brief ready",
                               .body = "Status: Brief ready",
                               .large_body = "Status: Brief ready\nHighlights: two items",
                               .summary = "Daily brief",
                               .auto_cancel = false,
                               .icon = std::nullopt,
                               .extra = {{"source", "scheduled_job"}, {"conversationId", "c-1"}}};
}

class DesktopNotifierTest : public ::testing::Test {
protected:
    void TearDown() override { g_object_unref(client_); }

    bool service_available() {
        // Empty means no answer yet, which a plain bool could not tell from an answer of false.
        // The callback writes to this local, so the function must not return before the answer is
        // in.
        std::optional<bool> available;
        notifier_.check_service([&](bool answer) { available = answer; });
        pump_until([&] { return available.has_value(); });
        return *available;
    }

    Result<std::uint32_t> show(NotificationRequest request) {
        // The outer optional tracks arrival and the inner Result tracks success, so a failed call
        // ends the wait too.
        std::optional<Result<std::uint32_t>> shown;
        notifier_.notify(std::move(request), [&](Result<std::uint32_t> id) { shown = id; });
        pump_until([&] { return shown.has_value(); });
        return *shown;
    }

    // Members are built in this order and destroyed in reverse: the connection needs the bus, the
    // notifier needs the connection, and events_ has to outlive the notifier whose callback
    // appends to it.
    testing::PrivateSessionBus bus_;
    GDBusConnection* client_ = bus_.connect();
    std::vector<Json> events_;
    DesktopNotifier notifier_{client_, "Vesk Tarn",
                              [this](const Json& payload) { events_.push_back(payload); }};
};

TEST_F(DesktopNotifierTest, WithoutAServiceNothingIsGrantedOrShown) {
    EXPECT_FALSE(service_available());
    auto shown = show(scheduled_job_alert());
    ASSERT_FALSE(shown.has_value());
    EXPECT_NE(shown.error().find("Failed to show the notification"), std::string::npos);
}

TEST_F(DesktopNotifierTest, NotifySendsTheDesktopArguments) {
    FakeNotificationServer server(bus_.address());
    EXPECT_TRUE(service_available());

    ASSERT_EQ(show(scheduled_job_alert()).value(), FakeNotificationServer::kFirstId);
    // Same request without its optional parts, to show that the plain body is then sent alone and
    // no hint is added.
    auto plain = scheduled_job_alert();
    plain.large_body.reset();
    plain.summary.reset();
    plain.auto_cancel.reset();
    ASSERT_TRUE(show(plain).has_value());

    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    const auto& rich = received[0];
    EXPECT_EQ(rich.app_name, "Vesk Tarn");
    EXPECT_EQ(rich.replaces_id, 0u);
    EXPECT_EQ(rich.summary, "Brief ready");
    // large_body replaces body instead of following it, and the summary comes last after a blank
    // line.
    EXPECT_EQ(rich.body, "Status: Brief ready\nHighlights: two items\n\nDaily brief");
    EXPECT_EQ(rich.actions, (std::vector<std::string>{"default", "Open"}));
    // auto_cancel = false becomes the resident hint; the second request leaves auto_cancel unset
    // and has no hints.
    EXPECT_EQ(rich.hints, (std::map<std::string, std::string>{{"resident", "true"}}));
    EXPECT_EQ(rich.expire_timeout, -1);
    EXPECT_EQ(received[1].body, "Status: Brief ready");
    EXPECT_TRUE(received[1].hints.empty());
}

TEST_F(DesktopNotifierTest, ClickingOurNotificationRaisesItsExtra) {
    FakeNotificationServer server(bus_.address());
    const auto first = show(scheduled_job_alert()).value();

    // Signals arrive in order: once the click on ours is seen, the stranger's was ignored.
    server.invoke_action(first + 100, "default");
    server.invoke_action(first, "default");
    pump_until([&] { return !events_.empty(); });
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0]["actionId"], "default");
    EXPECT_EQ(events_[0]["notification"]["id"], first);
    EXPECT_EQ(events_[0]["notification"]["title"], "Brief ready");
    EXPECT_EQ(events_[0]["notification"]["extra"],
              (Json{{"source", "scheduled_job"}, {"conversationId", "c-1"}}));

    // A closed notification is forgotten.
    const auto second = show(scheduled_job_alert()).value();
    server.close(first);
    server.invoke_action(first, "default");
    // This click marks the end of the wait. Had the click on the closed notification still
    // counted, events_[1] would carry the first id.
    server.invoke_action(second, "default");
    pump_until([&] { return events_.size() == 2; });
    EXPECT_EQ(events_[1]["notification"]["id"], second);
}

} // namespace
} // namespace tarn::platform::extensions

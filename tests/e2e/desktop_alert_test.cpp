// A click on a task's desktop alert brings the hidden window back, in front, on the chat the
// alert is about.
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "fakes/notification_server.hpp"
#include "main_window.hpp"
#include "scripted_tool_turns.hpp"

namespace tarn::e2e {
namespace {

using testing::X11WindowState;

using DesktopAlert = ChatAppTest;

TEST_F(DesktopAlert, AClickOnATaskAlertShowsTheHiddenWindowOnTheRunsChat) {
    testing::FakeNotificationServer alerts(
        session().environment().at("DBUS_SESSION_BUS_ADDRESS"));
    provider().set_replies("fake-chat", {text_reply("The brief is ready.")});
    turn("Write the morning brief", "The brief is ready.");
    const std::string brief =
        evaluate("return document.querySelector('.chat-sidebar__item[aria-current=page]')"
                 "?.dataset.conversationId ?? null;");
    ASSERT_FALSE(brief.empty());
    chat().click_in(".chat-sidebar", "New chat");
    chat().wait_for(fmt::format("(() => {{ const open = document.querySelector('[aria-current="
                                "page]')?.dataset.conversationId;"
                                " return open !== undefined && open !== '{}'; }})()",
                                brief));
    chat().click_in(".main-header", "Tasks");

    // The alert a finished run of a task leaves on the desktop.
    const auto shown = invoke(
        "plugin:notification|notify",
        {{"options",
          {{"title", "Morning brief"},
           {"body", "The brief is ready."},
           {"autoCancel", true},
           {"extra", {{"source", "scheduled_job"}, {"conversationId", brief}}}}}});
    ASSERT_TRUE(shown.ok) << shown.value;
    ASSERT_EQ(alerts.received().size(), 1U);

    auto opened = open_main_window(session());
    ASSERT_TRUE(opened) << opened.error();
    auto& [display, window] = *opened;
    ASSERT_TRUE(display.request_close(window));
    ASSERT_TRUE(wait_for_window(display, window,
                                [](const X11WindowState& state) { return !state.viewable; }));
    ASSERT_TRUE(session().wait_until("document.visibilityState === 'hidden'", 10s));

    alerts.invoke_action(alerts.received()[0].id, "default");
    auto back = wait_for_window(display, window,
                                [](const X11WindowState& state) { return state.viewable; });
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(back->viewable);
    EXPECT_TRUE(session().wait_until("document.visibilityState === 'visible'", 10s));
    chat().wait_for(fmt::format("document.querySelector('[aria-current=page]')"
                                "?.dataset.conversationId === '{}'",
                                brief));
    chat().wait_for("document.body.innerText.includes('The brief is ready.')");
}

} // namespace
} // namespace tarn::e2e

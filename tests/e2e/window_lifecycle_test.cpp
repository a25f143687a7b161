/*
 * Closes the app's main window through the X server and launches the program a second time,
 * checking that one process and one window last through both. The window is followed by its X11
 * handle, while the page is asked for its visibility and the backend for an answer, so hiding is
 * told apart from quitting. The steps build on each other: the second launch has a window to bring
 * back only because the close before it hid one.
 */
#include "app_test.hpp"
#include "main_window.hpp"
#include "support/process.hpp"

namespace tarn::e2e {
namespace {

using testing::X11WindowState;

using WindowLifecycleTest = AppTest;

TEST_F(WindowLifecycleTest, ClosingHidesTheWindowAndASecondLaunchBringsItBack) {
    auto opened = open_main_window(session());
    ASSERT_TRUE(opened) << opened.error();
    // The names refer into `opened`, which therefore has to live until the end of the test.
    auto& [display, window] = *opened;

    ASSERT_TRUE(display.request_close(window));
    // Hiding takes effect some time after the request, so the state is polled. A destroyed window
    // has no state to read, which ends in the error below.
    auto hidden = wait_for_window(display, window,
                                  [](const X11WindowState& state) { return !state.viewable; });
    ASSERT_TRUE(hidden) << hidden.error() << " (the window was destroyed instead of hidden)";
    EXPECT_FALSE(hidden->viewable);
    EXPECT_TRUE(session().wait_until("document.visibilityState === 'hidden'", 10s));
    // Hidden, not gone: the program and its page still answer.
    EXPECT_TRUE(testing::process_alive(session().app_pid()));
    EXPECT_EQ(invoke("app_get_host_platform"), resolved("linux"));

    auto second = testing::ChildProcess::spawn(
        {.argv = {TARN_APP_BINARY},
         .environment = session().environment(),
         .log_file = session().desktop().logs_dir() / "second-launch.log"});
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->wait_for_exit(30s), 0) << "the second launch hands over and exits";

    // Waits on the same handle as before the close: a newly made window would not satisfy it.
    auto shown = wait_for_window(display, window,
                                 [](const X11WindowState& state) { return state.viewable; });
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_TRUE(shown->viewable);
    EXPECT_EQ(shown->width, 1440);
    EXPECT_EQ(shown->height, 900);
    EXPECT_TRUE(session().wait_until("document.visibilityState === 'visible'", 10s));
    EXPECT_EQ(invoke("app_get_host_platform"), resolved("linux"));
    EXPECT_TRUE(find_main_window(display)) << "still exactly one window";
}

} // namespace
} // namespace tarn::e2e

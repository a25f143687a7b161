/*
 * Checks the main window's size from several sides: the X server's state and size hints, the
 * WebDriver rectangle and the page's own inner size. The first test reads the values right after
 * opening, and the second asks for a row of sizes and compares what the window settles on. Both
 * first need the window handle from `open_main_window`.
 */
#include "app_test.hpp"
#include "main_window.hpp"

namespace tarn::e2e {
namespace {

using testing::X11WindowState;

using WindowTest = AppTest;

TEST_F(WindowTest, OpensOneTitledWindowAtTheDefaultSizeWithAMinimum) {
    auto opened = open_main_window(session());
    ASSERT_TRUE(opened) << opened.error();
    auto& [display, window] = *opened;
    auto state = display.state(window);
    ASSERT_TRUE(state) << state.error();
    EXPECT_TRUE(state->viewable);
    EXPECT_EQ(state->width, 1440);
    EXPECT_EQ(state->height, 900);
    EXPECT_EQ(state->min_width, 800);
    EXPECT_EQ(state->min_height, 600);

    auto rect = driver().window_rect();
    ASSERT_TRUE(rect) << rect.error();
    EXPECT_EQ(rect->width, 1440);
    EXPECT_EQ(rect->height, 900);
    // The page's inner size equals the window's, so the page fills the whole 1440x900 with no
    // frame taken off it.
    EXPECT_EQ(evaluate("return [window.innerWidth, window.innerHeight];"),
              Json::array({1440, 900}));
    EXPECT_EQ(evaluate("return document.visibilityState;"), "visible");
}

TEST_F(WindowTest, ResizesButNeverBelowTheMinimumSize) {
    auto opened = open_main_window(session());
    ASSERT_TRUE(opened) << opened.error();
    auto& [display, window] = *opened;

    // The size asked for, then the size the window should end up with.
    struct Case {
        int width, height;
        int expected_width, expected_height;
    };
    // Width and height are limited separately: 700x800 becomes 800x800 and 1000x300 becomes
    // 1000x600. 799x599 lies one pixel below the 800x600 minimum on both sides, and the last case
    // returns to the default size.
    for (const Case& size :
         {Case{500, 400, 800, 600}, Case{1200, 700, 1200, 700}, Case{700, 800, 800, 800},
          Case{1000, 300, 1000, 600}, Case{799, 599, 800, 600}, Case{1440, 900, 1440, 900}}) {
        SCOPED_TRACE(fmt::format("asked for {}x{}", size.width, size.height));
        auto rect = driver().set_window_size(size.width, size.height);
        ASSERT_TRUE(rect) << rect.error();
        EXPECT_EQ(rect->width, size.expected_width);
        EXPECT_EQ(rect->height, size.expected_height);
        // The driver's answer can come before the X server's state has followed, so that state is
        // polled until both sides match.
        auto state = wait_for_window(display, window, [&](const X11WindowState& s) {
            return s.width == size.expected_width && s.height == size.expected_height;
        });
        ASSERT_TRUE(state) << state.error();
        EXPECT_EQ(state->width, size.expected_width);
        EXPECT_EQ(state->height, size.expected_height);
    }
}

} // namespace
} // namespace tarn::e2e

// Drives the real window "main" (GTK + WebKit) on a private X server.
#include "app/shell.hpp"

#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/context.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::app {
namespace {

namespace fs = std::filesystem;
using platform::shell::Window;
using platform::shell::WindowEvent;
using platform::shell::WindowEventKind;

// An Xvfb of our own, so the test never opens windows on a developer's desktop.
class PrivateXServer {
public:
    // With "-displayfd 1" the server picks a free display number itself and writes it to its
    // standard output, which is captured here. A line "99" becomes the display name ":99". On
    // failure display_ stays empty and error_ holds the reason, so display() has to be tested
    // before use.
    PrivateXServer() {
        auto started =
            testing::ChildProcess::spawn({.argv = {"Xvfb", "-displayfd", "1", "-nolisten", "tcp",
                                                   "-screen", "0", "1280x1024x24"},
                                          .environment = testing::current_environment(),
                                          .log_file = std::nullopt,
                                          .captured_output = STDOUT_FILENO});
        if (!started) {
            error_ = started.error();
            return;
        }
        // Waiting for this line also makes sure the server is ready before GTK tries to connect.
        auto number = started->read_line(std::chrono::seconds(30));
        if (!number || number->empty()) {
            error_ = "Xvfb could not be started";
            return;
        }
        display_ = ":" + *number;
        // The local handle ends with the constructor, so the child is moved into the member to
        // last as long as this object.
        process_.emplace(std::move(*started));
    }

    const std::optional<std::string>& display() const { return display_; }
    const std::string& error() const { return error_; }

private:
    std::optional<testing::ChildProcess> process_;
    std::optional<std::string> display_;
    std::string error_;
};

// What the window manager sends when the user clicks the close button.
void request_close(Window& window) {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference on the event's window, so one is taken here; without it the
    // GDK window would lose a reference it still needs.
    event->any.window =
        GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window.gtk_window()))));
    event->any.send_event = TRUE;
    // Delivery is synchronous: the handlers, and the destruction of the window if none of them
    // prevents it, are done when this returns. The checks can follow at once.
    gtk_main_do_event(event);
    gdk_event_free(event);
}

platform::shell::WindowConfig side_window() {
    platform::shell::WindowConfig config;
    // The label is the key that app.window() looks up, and it must differ from kMainWindow for the
    // window to be closed for real.
    config.label = "side";
    config.url = "index.html";
    config.title = "side";
    return config;
}

// Runs inside the set-up hook: the event loop is running and both windows exist.
void exercise(const AppHandle& app, AppVisibilityState& visibility) {
    // The blocks below depend on their order. The side window is destroyed in the third and main
    // in the last, so neither pointer may be used after that.
    Window* main = app.window(kMainWindow);
    Window* side = app.window("side");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(side, nullptr);
    ASSERT_TRUE(main->is_visible());
    ASSERT_TRUE(side->is_visible());

    {
        SCOPED_TRACE("handler called directly");
        // Calling the handler without GTK shows that it does the hiding and sets close_prevented
        // itself.
        WindowEvent close_main{WindowEventKind::CloseRequested};
        on_window_event(visibility, *main, close_main);
        EXPECT_TRUE(close_main.close_prevented);
        EXPECT_FALSE(main->is_visible());

        // The close request above hid the window; it has to be visible again for the next check to
        // show that Destroyed leaves it alone.
        ASSERT_TRUE(main->show());
        WindowEvent destroyed{WindowEventKind::Destroyed};
        on_window_event(visibility, *main, destroyed);
        EXPECT_FALSE(destroyed.close_prevented);
        EXPECT_TRUE(main->is_visible());

        WindowEvent close_side{WindowEventKind::CloseRequested};
        on_window_event(visibility, *side, close_side);
        EXPECT_FALSE(close_side.close_prevented);
        EXPECT_TRUE(side->is_visible());
    }
    {
        SCOPED_TRACE("closing main without quitting hides it");
        request_close(*main);
        // The same pointer means that the window was only hidden, not closed and built anew.
        ASSERT_EQ(app.window(kMainWindow), main);
        EXPECT_FALSE(main->is_visible());
        ASSERT_TRUE(restore_main_window(app));
        EXPECT_TRUE(main->is_visible());
    }
    {
        SCOPED_TRACE("closing another window really closes it");
        request_close(*side);
        EXPECT_EQ(app.window("side"), nullptr);
        EXPECT_EQ(app.window(kMainWindow), main);
    }
    {
        SCOPED_TRACE("with the quit flag set, closing main really closes it");
        // The flag is not reset, so this block has to stay last.
        visibility.quit_requested.store(true);
        WindowEvent close_main{WindowEventKind::CloseRequested};
        on_window_event(visibility, *main, close_main);
        // With the flag set the handler touches neither the event nor the window; the closing
        // itself follows in request_close, because nothing prevented it.
        EXPECT_FALSE(close_main.close_prevented);
        EXPECT_TRUE(main->is_visible());

        request_close(*main);
        EXPECT_EQ(app.window(kMainWindow), nullptr);
        // Restoring only shows an existing window again, so with main gone it answers an error
        // instead of creating one.
        auto restored = restore_main_window(app);
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.error(), "Main window is not available.");
    }
}

TEST(MainWindowEvents, CloseHidesMainUntilQuitAndOtherWindowsReallyClose) {
    PrivateXServer server;
    if (!server.display()) {
        // A machine without Xvfb skips the test rather than failing it.
        GTEST_SKIP() << server.error();
    }
    tarn::testing::TempDir root("tarn-main-window");
    for (const char* folder : {"home", "data", "config", "cache", "runtime"}) {
        fs::create_directories(root / folder);
    }
    ::chmod((root / "runtime").c_str(), 0700);
    // Removing WAYLAND_DISPLAY and forcing x11 keeps GTK on the private server even when the test
    // is started from a Wayland desktop. The folders keep the application's data out of the real
    // home.
    tarn::testing::ScopedEnv environment({
        {"DISPLAY", *server.display()},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"GDK_BACKEND", "x11"},
        {"HOME", (root / "home").string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
        {"XDG_RUNTIME_DIR", (root / "runtime").string()},
        // No session bus: the application runs as a plain non-unique one.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string()},
        {"NO_AT_BRIDGE", "1"},
    });

    auto context = app::make_context();
    context.windows.push_back(side_window());
    // Shared between the window handler, which copies the pointer, and this test, which sets the
    // quit flag through it.
    auto visibility = std::make_shared<AppVisibilityState>();
    bool exercised = false;
    platform::shell::Builder builder;
    builder.on_window_event([visibility](Window& window, WindowEvent& event) {
        on_window_event(*visibility, window, event);
    });
    // A failed ASSERT in exercise returns from exercise only, so app.exit(0) is still reached and
    // run() can end. Capturing by reference works because run() returns before these locals go.
    builder.setup([&](const AppHandle& app) -> Status {
        exercise(app, *visibility);
        exercised = true;
        app.exit(0);
        return {};
    });
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app) << app.error();

    char program[] = "tarn_tests_platform";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(app->run(1, argv, {}), 0);
    // An exit status of 0 alone would not show that the hook ran.
    EXPECT_TRUE(exercised);

    app->handle().runtime().shutdown();
    // Let go of the X server before it is stopped.
    if (GdkDisplay* display = gdk_display_get_default()) {
        gdk_display_close(display);
    }
}

} // namespace
} // namespace tarn::app

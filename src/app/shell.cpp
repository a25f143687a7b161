/*
 * Decides how the main window, the tray, a second launch and a quit behave, and picks the GDK
 * backend. A close request only hides the window, and the tray or a second launch brings it back
 * through restore_main_window. The tray's quit entry sets the shared flag that lets close requests
 * pass and then spawns quit_task. The backend choice is split into reading, deciding and setting,
 * so the decision depends on its argument alone.
 */
#include "app/shell.hpp"

#include <glib.h>

#include <cstdlib>
#include <cstring>

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "app/resources.hpp"
#include "computer_use/status.hpp"
#include "mcp/client/manager.hpp"
#include "platform/extensions/deep_link.hpp"
#include "platform/runtime/sleep.hpp"
#include "platform/shell/pixbuf.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::app {

namespace {

// The length -1 makes g_utf8_validate read up to the terminating null. The value is copied because
// a later setenv, as in configure_linux_gdk_backend, may invalidate the pointer from getenv.
std::optional<std::string> utf8_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) {
        return std::nullopt;
    }
    return std::string(value);
}

// The computer-use driver's MCP connection and daemon end first; their outcome does not matter.
// Then the window gets its bounded time to save unsent changes.
boost::asio::awaitable<void> quit_task(AppHandle app) {
    if (auto manager = app.state<mcp::client::McpClientManager>()) {
        co_await manager->disconnect(computer_use::kComputerUseServerId);
    }
    (void)computer_use::stop_daemon_for_app(app.paths());
    app.emit_to(platform::shell::EventTarget{std::string(kMainWindow)}, kQuitRequestedEvent,
                Json());
    // Nothing here listens for an answer, so the exit follows after the full 3500 ms unless the
    // process has ended before that.
    co_await platform::runtime::sleep_for(kQuitFlushWait);
    app.exit(0);
}

} // namespace

GdkEnvironment read_gdk_environment() {
    return {utf8_variable("VESKTARN_GDK_BACKEND"), std::getenv("WAYLAND_DISPLAY") != nullptr,
            utf8_variable("XDG_SESSION_TYPE"), utf8_variable("GDK_BACKEND")};
}

std::optional<std::string> gdk_backend_to_set(const GdkEnvironment& environment) {
    if (environment.override_backend) {
        return environment.override_backend;
    }
    const bool wayland = environment.wayland_display_present ||
                         (environment.session_type && platform::text::ascii_equals_ignoring_case(
                                                          *environment.session_type, "wayland"));
    if (!wayland) {
        return std::nullopt;
    }
    // With WAYLAND_DISPLAY present and GDK_BACKEND unset or exactly "x11", the answer is
    // "wayland,x11,*": GDK tries Wayland first, then X11, then whatever else it has. Another
    // value, such as "wayland", is left alone.
    if (!environment.gdk_backend || *environment.gdk_backend == "x11") {
        return std::string("wayland,x11,*");
    }
    return std::nullopt;
}

Status configure_linux_gdk_backend() {
    auto value = gdk_backend_to_set(read_gdk_environment());
    if (!value) {
        return {};
    }
    // The last argument, 1, replaces an existing value, which the "x11" case needs.
    if (::setenv("GDK_BACKEND", value->c_str(), 1) != 0) {
        return fail(fmt::format("failed to set environment variable GDK_BACKEND to \"{}\": {}",
                                *value, std::strerror(errno)));
    }
    return {};
}

void on_window_event(AppVisibilityState& visibility, platform::shell::Window& window,
                     platform::shell::WindowEvent& event) {
    if (window.label() != kMainWindow ||
        event.kind != platform::shell::WindowEventKind::CloseRequested) {
        return;
    }
    if (visibility.quit_requested.load()) {
        return;
    }
    event.prevent_close();
    (void)window.hide();
}

Status restore_main_window(const AppHandle& app) {
    auto* window = app.window(kMainWindow);
    if (window == nullptr) {
        return fail("Main window is not available.");
    }
    if (auto shown = window->show(); !shown) {
        return fail(fmt::format("Failed to show main window: {}", shown.error()));
    }
    if (auto restored = window->unminimize(); !restored) {
        return fail(fmt::format("Failed to unminimize main window: {}", restored.error()));
    }
    if (auto focused = window->set_focus(); !focused) {
        return fail(fmt::format("Failed to focus main window: {}", focused.error()));
    }
    return {};
}

Result<platform::shell::GObjectPtr<GdkPixbuf>> tray_image() {
    auto image = platform::shell::decode_png(tray_icon_png());
    if (!image) {
        return fail(fmt::format("Failed to decode tray icon: {}", image.error()));
    }
    return image;
}

void on_tray_menu_event(AppVisibilityState& visibility, const AppHandle& app,
                        std::string_view entry_id) {
    if (entry_id == kTrayOpen) {
        (void)restore_main_window(app);
    } else if (entry_id == kTrayQuit) {
        // Set before the task is spawned, so a close request made while the window is saving is no
        // longer turned into a hide.
        visibility.quit_requested.exchange(true);
        app.runtime().spawn(quit_task(app));
    }
}

void on_second_instance(const AppHandle& app, const std::vector<std::string>& args) {
    using platform::extensions::DeepLinkPlugin;
    // A null result of the cast skips only the handing over of arguments; the window is restored
    // either way.
    if (auto* deep_link = dynamic_cast<DeepLinkPlugin*>(app.plugin("deep-link"))) {
        deep_link->receive_arguments(app, args);
    }
    (void)restore_main_window(app);
}

} // namespace tarn::app

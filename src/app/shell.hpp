#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/gobject_ptr.hpp"
#include "platform/shell/window.hpp"

namespace tarn::app {

using platform::shell::AppHandle;

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kTrayOpen = "tray-open";
inline constexpr std::string_view kTrayQuit = "tray-quit";

// Told to the window before quitting so it can save what is unsent; the window ends the process
// itself once done, else the quit goes on after the wait.
inline constexpr std::string_view kQuitRequestedEvent = "app-quit-requested";
inline constexpr std::chrono::milliseconds kQuitFlushWait{3500};

// The quit flag: set only by the tray's quit entry, never cleared.
struct AppVisibilityState {
    std::atomic<bool> quit_requested{false};
};

// What the display-backend choice reads; unset or non-UTF-8 values are nullopt.
struct GdkEnvironment {
    std::optional<std::string> override_backend;  // VESKTARN_GDK_BACKEND
    bool wayland_display_present = false;         // WAYLAND_DISPLAY, any value
    std::optional<std::string> session_type;      // XDG_SESSION_TYPE
    std::optional<std::string> gdk_backend;       // GDK_BACKEND
};

GdkEnvironment read_gdk_environment();

// The value GDK_BACKEND must take, or nullopt to leave it alone.
std::optional<std::string> gdk_backend_to_set(const GdkEnvironment& environment);

// Sets GDK_BACKEND before the toolkit starts; the error names the variable and the value.
Status configure_linux_gdk_backend();

void on_window_event(AppVisibilityState& visibility, platform::shell::Window& window,
                     platform::shell::WindowEvent& event);

Status restore_main_window(const AppHandle& app);

// The compiled-in tray artwork, decoded.
Result<platform::shell::GObjectPtr<GdkPixbuf>> tray_image();

void on_tray_menu_event(AppVisibilityState& visibility, const AppHandle& app,
                        std::string_view entry_id);

// A second launch of the program: hand its arguments over and bring the window back.
void on_second_instance(const AppHandle& app, const std::vector<std::string>& args);

} // namespace tarn::app

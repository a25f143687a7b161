/*
 * Holds the state that Builder, App, every AppHandle and the GTK and WebKit callbacks share.
 * Builder fills it, build() adds what depends on the context, and start() creates the web context
 * and windows.
 */
#pragma once

// Shared internals of the shell; only shell sources include this.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/events.hpp"
#include "platform/shell/stream_urls.hpp"
#include "platform/shell/window.hpp"

namespace tarn::platform::shell {

// Must be owned by a shared_ptr, because handle() calls shared_from_this().
struct AppCore : std::enable_shared_from_this<AppCore> {
    Context context;
    // Empty until build() knows the identifier; AppHandle::paths() dereferences it without a
    // check.
    std::optional<AppPaths> paths;
    std::unique_ptr<runtime::Runtime> runtime;
    StateRegistry states;
    EventHub events;
    StreamUrls stream_urls;
    std::vector<std::unique_ptr<Plugin>> plugins;
    // Declared after the plugins, events and runtime, so the windows are destroyed before them.
    // std::less<> allows lookup by string_view.
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;

    SingleInstanceCallback single_instance;
    WindowEventHandler window_event_handler;
    SetupHook setup_hook;
    CommandHandler command_handler;
    RunEventHandler run_event_handler;

    bool automation = false;
    bool started = false;
    int exit_code = 0;
    GtkApplication* gtk_app = nullptr;
    WebKitWebContext* web_context = nullptr;
    // Per-launch secret that only the injected bridge script knows.
    std::string bridge_key;

    Plugin* find_plugin(std::string_view name) const;
    AppHandle handle() { return AppHandle(shared_from_this()); }
};

}  // namespace tarn::platform::shell

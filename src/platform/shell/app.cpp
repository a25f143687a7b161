/*
 * Builds the application around one shared AppCore and runs it on the GTK main loop. Builder fills
 * the core, build() creates the GtkApplication, and App::run() enters the loop, where the first
 * "command-line" signal calls start() and later ones go to the single-instance callback. start()
 * creates the web context, then sets up plugins, opens windows, runs the setup hook and reports
 * Ready, in that order. AppHandle is a view of the same core. Its event methods may be called off
 * the main thread, because deliver_event() posts the work there when needed.
 */
#include "platform/shell/app.hpp"

#include <cassert>
#include <cstdio>

#include <fmt/format.h>

#include "platform/shell/app_core.hpp"
#include "platform/shell/asset_scheme.hpp"
#include "platform/shell/random_hex.hpp"

namespace tarn::platform::shell {

namespace {

// The returned pointer refers to `storage`, so the caller must keep that string alive and
// unchanged while the pointer is in use. Without a base directory the result is null and `storage`
// stays untouched.
const char* optional_path(const std::optional<std::filesystem::path>& base, std::string& storage) {
    if (!base) {
        return nullptr;
    }
    storage = (*base / "webview").string();
    return storage.c_str();
}

// Automation gets an existing window instead of a new one. The map is ordered by label, so with
// "main" and "settings" open the view of "main" is returned.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto& core = *static_cast<AppCore*>(data);
    if (core.windows.empty()) {
        return nullptr;
    }
    return core.windows.begin()->second->webview();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto& core = *static_cast<AppCore*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, core.context.identifier.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

// One web context for every window, with persistent website data (local storage survives).
void create_web_context(AppCore& core) {
    // Two separate strings, because both pointers must stay valid during the single constructor
    // call below.
    std::string data_dir;
    std::string cache_dir;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", optional_path(core.paths->app_data_dir(), data_dir),
        "base-cache-directory", optional_path(core.paths->app_cache_dir(), cache_dir), nullptr);
    core.web_context = webkit_web_context_new_with_website_data_manager(data);
    // The web context holds its own reference to the data manager, so the local one can go.
    g_object_unref(data);
    // Needs core.web_context, and runs before start() opens a window, so the scheme is registered
    // by the time a page can load from it.
    register_app_scheme(core);
    if (core.automation) {
        webkit_web_context_set_automation_allowed(core.web_context, TRUE);
        g_signal_connect(core.web_context, "automation-started",
                         G_CALLBACK(on_automation_started), &core);
    }
}

void start(AppCore& core) {
    // Later command lines are treated as coming from another launch once this is set. App::run()
    // also reads it to decide whether Exit is reported and which exit code counts.
    core.started = true;
    create_web_context(core);
    const AppHandle app = core.handle();
    // Plugins are set up in registration order and before the first window exists, so
    // AppHandle::window() finds nothing during setup().
    for (auto& plugin : core.plugins) {
        plugin->setup(app);
    }
    for (const auto& config : core.context.windows) {
        core.windows.emplace(config.label, std::make_unique<Window>(core, config));
    }
    if (core.setup_hook) {
        if (auto status = core.setup_hook(app); !status) {
            std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
            // The windows are already open here. The exit is posted to the main thread, Ready is
            // skipped, and run() later returns 1 after still reporting Exit, since `started` is
            // true.
            app.exit(1);
            return;
        }
    }
    if (core.run_event_handler) {
        core.run_event_handler(app, RunEvent::Ready);
    }
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    auto& core = *static_cast<AppCore*>(data);
    if (!core.started) {
        start(core);
        return 0;
    }
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
    // Copies the arguments before the GLib array is freed on the next line.
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(command_line);
    if (core.single_instance) {
        // The working directory may be unknown to GLib, and a std::string cannot be built from
        // null, so an empty string stands in.
        core.single_instance(core.handle(), std::move(args), cwd != nullptr ? cwd : "");
    }
    return 0;
}

}  // namespace

// Linear search in registration order; when two plugins share a name, the first one registered is
// found.
Plugin* AppCore::find_plugin(std::string_view name) const {
    for (const auto& plugin : plugins) {
        if (plugin->name() == name) {
            return plugin.get();
        }
    }
    return nullptr;
}

const Context& AppHandle::context() const { return core_->context; }
const AppPaths& AppHandle::paths() const { return *core_->paths; }
runtime::Runtime& AppHandle::runtime() const { return *core_->runtime; }
StateRegistry& AppHandle::states() const { return core_->states; }
EventHub& AppHandle::events() const {
    assert(runtime::on_main_thread());
    return core_->events;
}

void AppHandle::emit(std::string_view event, const Json& payload) const {
    emit_to(EventTarget{}, event, payload);
}

void AppHandle::emit_to(const EventTarget& target, std::string_view event,
                        const Json& payload) const {
    deliver_event(target, event, payload, {});
}

void AppHandle::emit_then(std::string_view event, const Json& payload,
                          std::function<void()> taken) const {
    deliver_event(EventTarget{}, event, payload, std::move(taken));
}

void AppHandle::deliver_event(const EventTarget& target, std::string_view event,
                              const Json& payload, std::function<void()> taken) const {
    // The closure owns all it needs: the caller's string_view and references may be gone by the
    // time a posted call runs, and the shared core keeps the windows map alive until then.
    auto deliver = [core = core_, target, event = std::string(event), payload,
                    taken = std::move(taken)] {
        // Runs `taken` when the last page's script has run.
        auto pending = taken ? std::shared_ptr<void>(nullptr, [taken](void*) { taken(); })
                             : std::shared_ptr<void>();
        // Each script callback holds a copy of `pending`, and so does this scope. With two pages
        // there are three owners, and `taken` runs when the last one lets go. With no delivery the
        // local copy is the only owner, so `taken` runs as this closure's call ends.
        for (auto& delivery : core->events.deliveries(event, payload, target)) {
            // A delivery whose window is no longer in the map is skipped and takes no share of
            // `pending`.
            if (auto found = core->windows.find(delivery.window_label);
                found != core->windows.end()) {
                found->second->evaluate_script(
                    delivery.script,
                    pending ? std::function<void()>([pending] {}) : std::function<void()>());
            }
        }
    };
    if (runtime::on_main_thread()) {
        deliver();
    } else {
        runtime::post_to_main(std::move(deliver));
    }
}

Window* AppHandle::window(std::string_view label) const {
    assert(runtime::on_main_thread());
    auto found = core_->windows.find(label);
    return found == core_->windows.end() ? nullptr : found->second.get();
}

Plugin* AppHandle::plugin(std::string_view name) const { return core_->find_plugin(name); }

StreamUrls& AppHandle::stream_urls() const { return core_->stream_urls; }

void AppHandle::exit(int code) const {
    // Posting keeps the write to exit_code and the quit call on the main thread, whichever thread
    // asked. run() reads the code after the loop has ended.
    runtime::post_to_main([core = core_, code] {
        core->exit_code = code;
        g_application_quit(G_APPLICATION(core->gtk_app));
    });
}

Builder::Builder() : core_(std::make_shared<AppCore>()) {}

StateRegistry& Builder::states() { return core_->states; }

Builder& Builder::single_instance(SingleInstanceCallback callback) {
    core_->single_instance = std::move(callback);
    return *this;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    core_->plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
    core_->window_event_handler = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    core_->setup_hook = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    core_->command_handler = std::move(handler);
    return *this;
}

Builder& Builder::automation(bool enabled) {
    core_->automation = enabled;
    return *this;
}

Result<App> Builder::build(Context context) {
    // Both are required, and the check comes before the core is changed.
    if (!context.access || !context.resolve_asset) {
        return fail("the application context has no access tables or assets");
    }
    // Moved first; the lines below must read core_->context, as the parameter is now moved-from.
    core_->context = std::move(context);
    core_->paths.emplace(core_->context.identifier);
    core_->runtime = std::make_unique<runtime::Runtime>();
    core_->bridge_key = random_hex(32);
    // With a callback the application is unique, so a second process forwards its command line to
    // the first and on_command_line() runs there. Without one each process is its own primary
    // instance and calls start() itself.
    auto flags = core_->single_instance ? G_APPLICATION_HANDLES_COMMAND_LINE
                                        : G_APPLICATION_HANDLES_COMMAND_LINE |
                                              G_APPLICATION_NON_UNIQUE;
    core_->gtk_app = gtk_application_new(core_->context.application_id.c_str(),
                                         static_cast<GApplicationFlags>(flags));
    if (core_->gtk_app == nullptr) {
        return fail(fmt::format("invalid application id {}", core_->context.application_id));
    }
    // The signal gets a raw pointer to the core; the App returned below shares ownership and keeps
    // it valid during run().
    g_signal_connect(core_->gtk_app, "command-line", G_CALLBACK(on_command_line), core_.get());
    return App(core_);
}

int App::run(int argc, char** argv, RunEventHandler on_run_event) {
    // Must come before the loop starts, since the main-thread assertions and deliver_event()
    // depend on it.
    runtime::mark_main_thread();
    core_->run_event_handler = std::move(on_run_event);
    const int status = g_application_run(G_APPLICATION(core_->gtk_app), argc, argv);
    // What the pages left running on their workers must not hold up the runtime's end.
    for (const auto& [label, window] : core_->windows) {
        window->page()->end();
    }
    // A process that only forwarded its command line never started, so it reports no Exit and
    // returns GLib's status instead of exit_code.
    if (core_->run_event_handler && core_->started) {
        core_->run_event_handler(handle(), RunEvent::Exit);
    }
    return core_->started ? core_->exit_code : status;
}

}  // namespace tarn::platform::shell

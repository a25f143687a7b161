#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/context.hpp"
#include "platform/shell/event_target.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/paths.hpp"
#include "platform/shell/state_registry.hpp"

namespace tarn::platform::shell {

struct AppCore;
class EventHub;
class Plugin;
class StreamUrls;
class Window;
struct ResolvedAccess;

// The running application as handlers and services see it. Cheap to copy; usable from any thread
// except where a method says main thread.
class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

    const Context& context() const;
    const AppPaths& paths() const;
    runtime::Runtime& runtime() const;
    StateRegistry& states() const;

    template <class T>
    std::shared_ptr<T> state() const {
        return states().get<T>();
    }
    template <class T>
    void manage(std::shared_ptr<T> state) const {
        states().manage<T>(std::move(state));
    }

    // Sends an event to every listener of every window; callable from any thread.
    void emit(std::string_view event, const Json& payload) const;
    void emit_to(const EventTarget& target, std::string_view event, const Json& payload) const;
    // As emit; `taken` then runs on the main thread once every page it reached has run its
    // listeners' script (or failed to, having gone), at once when none listens. A sender that
    // waits for it never queues more towards the window than the pages take.
    void emit_then(std::string_view event, const Json& payload, std::function<void()> taken) const;

    // Main thread only.
    EventHub& events() const;

    // One-time URLs the page reads bulk bytes from; any thread.
    StreamUrls& stream_urls() const;

    // Main thread only; null when no window has that label.
    Window* window(std::string_view label) const;

    // The registered extension of that name, or null.
    Plugin* plugin(std::string_view name) const;

    // Ends the event loop; the process then exits with `code`.
    void exit(int code) const;

private:
    void deliver_event(const EventTarget& target, std::string_view event, const Json& payload,
                       std::function<void()> taken) const;

    std::shared_ptr<AppCore> core_;
};

// A shell extension reached by the page as "plugin:<name>|<command>".
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    virtual void setup(const AppHandle&) {}
    // Returns false, leaving the invocation untouched, when the plugin has no such command.
    virtual bool handle(const AppHandle& app, std::string_view command, Invocation& call,
                        const ResolvedAccess& access) = 0;
};

enum class WindowEventKind { CloseRequested, Destroyed };

struct WindowEvent {
    WindowEventKind kind;
    bool close_prevented = false;

    void prevent_close() { close_prevented = true; }
};

enum class RunEvent { Ready, Exit };

using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
using SetupHook = std::function<Status(const AppHandle&)>;
// Returns false when the command is not one of the application's own.
using CommandHandler = std::function<bool(const AppHandle&, Invocation&)>;
using SingleInstanceCallback = std::function<void(const AppHandle&, std::vector<std::string> args,
                                                  std::string working_directory)>;
using RunEventHandler = std::function<void(const AppHandle&, RunEvent)>;

class App {
public:
    explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
    AppHandle handle() const { return AppHandle(core_); }

    // Runs the event loop on the calling (main) thread; returns the exit code.
    int run(int argc, char** argv, RunEventHandler on_run_event);

private:
    std::shared_ptr<AppCore> core_;
};

class Builder {
public:
    Builder();

    // When another instance runs, the new process hands it its arguments and exits with 0.
    Builder& single_instance(SingleInstanceCallback callback);
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    template <class T>
    Builder& manage(std::shared_ptr<T> state) {
        states().manage<T>(std::move(state));
        return *this;
    }
    Builder& on_window_event(WindowEventHandler handler);
    Builder& setup(SetupHook hook);
    Builder& invoke_handler(CommandHandler handler);
    // Lets WebKit automation drive the window (only when started by a WebDriver).
    Builder& automation(bool enabled);

    Result<App> build(Context context);

private:
    StateRegistry& states();

    std::shared_ptr<AppCore> core_;
};

}  // namespace tarn::platform::shell

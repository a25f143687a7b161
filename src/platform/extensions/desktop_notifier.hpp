#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/result.hpp"

namespace tarn::platform::extensions {

// What the page asks to show.
struct NotificationRequest {
    std::string title;
    std::optional<std::string> body;
    std::optional<std::string> large_body;
    std::optional<std::string> summary;
    std::optional<bool> auto_cancel;
    std::optional<std::string> icon;
    Json extra = Json::object();
};

// The arguments of org.freedesktop.Notifications.Notify.
struct NotifyArguments {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions; // key, label, key, label, …
    bool resident = false;            // stays after the user acts on it
    std::int32_t expire_timeout = -1; // the server's default
};

// The large body when there is one, else the body; a summary follows after a blank line.
NotifyArguments notify_arguments(const NotificationRequest& request, const std::string& app_name);

// The payload of the page event raised when the user acts on a notification we showed.
Json action_event_payload(std::uint32_t id, const std::string& action,
                          const NotificationRequest& request);

// Desktop notifications over the session bus (org.freedesktop.Notifications). Answers and the
// action handler run on the thread-default main context of the thread that created it.
class DesktopNotifier {
public:
    using ActionHandler = std::function<void(const Json& payload)>;

    // `connection` is a message-bus connection; a reference is kept.
    DesktopNotifier(GDBusConnection* connection, std::string app_name, ActionHandler on_action);
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Whether a notification service is on the bus now, or can be started by it.
    void check_service(std::function<void(bool available)> done);

    // Shows the notification; `done` receives the server's id or the reason it failed.
    void notify(NotificationRequest request, std::function<void(Result<std::uint32_t>)> done);

    // What pending answers and signal callbacks share with the notifier; outlives it.
    struct Shown {
        std::mutex mutex;
        std::map<std::uint32_t, NotificationRequest> by_id;
        ActionHandler on_action;
    };

private:
    GDBusConnection* connection_;
    std::string app_name_;
    std::shared_ptr<Shown> shown_;
    std::vector<guint> subscriptions_;
};

} // namespace tarn::platform::extensions

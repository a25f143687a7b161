/*
 * Serves the page's notification commands through a DesktopNotifier on the session bus. setup
 * creates the notifier, or leaves it null when there is no bus, and handle has an answer for both
 * cases. Permission and show requests are answered from callbacks given to the notifier, so the
 * responder moves out of the call and into the callback. Actions on a notification go the other
 * way, emitted to the application as events.
 */
#include "platform/extensions/notification.hpp"

#include <memory>

#include "platform/extensions/plugin_call.hpp"
#include "platform/json/record.hpp"
#include "platform/log/logger.hpp"

// Ties the JSON keys to the members; largeBody and autoCancel are spelt differently on the two
// sides. The specialization stands before request_of because it must be declared before its first
// use.
template <> struct tarn::json::RecordFields<tarn::platform::extensions::NotificationRequest> {
    using T = tarn::platform::extensions::NotificationRequest;
    static constexpr auto list = std::make_tuple(
        field("title", &T::title), field("body", &T::body), field("largeBody", &T::large_body),
        field("summary", &T::summary), field("autoCancel", &T::auto_cancel),
        field("icon", &T::icon), field("extra", &T::extra));
};

namespace tarn::platform::extensions {

namespace {

constexpr std::string_view kLogTarget = "vesk_tarn_lib::notification";

using Responder = shell::Responder;

Result<NotificationRequest> request_of(const Args& args) {
    return args.required<NotificationRequest>("options");
}

// Without a notifier the answer is no, given at once; otherwise check_service decides. as_state
// picks the form of the reply: "granted" or "denied" when true, a plain boolean when false.
void answer_permission(DesktopNotifier* notifier, Responder responder, bool as_state) {
    // The responder sits behind a shared pointer, so copies of the callback share the one
    // responder.
    auto reply = [as_state,
                  responder = std::make_shared<Responder>(std::move(responder))](bool granted) {
        responder->resolve(as_state ? Json(granted ? "granted" : "denied") : Json(granted));
    };
    if (notifier == nullptr) {
        reply(false);
    } else {
        notifier->check_service(std::move(reply));
    }
}

} // namespace

void NotificationPlugin::setup(const shell::AppHandle& app) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        // A missing bus is only logged: notifier_ stays null and the plugin goes on answering
        // commands.
        TARN_LOG_WARN(kLogTarget, "[notification] no session bus, notifications are off: {}",
                      error->message);
        g_error_free(error);
        return;
    }
    // The handle is captured by value because the callback outlives this call.
    notifier_ = std::make_unique<DesktopNotifier>(
        bus, app.context().product_name,
        [app](const Json& payload) { app.emit(kNotificationActionEvent, payload); });
    // Gives back the reference that g_bus_get_sync returned.
    g_object_unref(bus);
}

bool NotificationPlugin::handle(const shell::AppHandle& app, std::string_view command,
                                shell::Invocation& call, const shell::ResolvedAccess&) {
    if (command == "is_permission_granted") {
        answer_permission(notifier_.get(), std::move(call.responder), false);
    } else if (command == "request_permission" || command == "permission_state" ||
               command == "check_permissions") {
        answer_permission(notifier_.get(), std::move(call.responder), true);
    } else if (command == "notify" || command == "show") {
        // The options are read before the notifier is looked at, so malformed ones get their own
        // error even without a bus.
        auto request = request_of(plugin_args(app, call));
        if (!request) {
            call.responder.reject(Json(request.error()));
        } else if (!notifier_) {
            call.responder.reject(Json("Failed to show the notification: no session bus"));
        } else {
            // Moved out of the call, since the result may come after handle has returned.
            auto responder = std::make_shared<Responder>(std::move(call.responder));
            notifier_->notify(std::move(*request), [responder](Result<std::uint32_t> shown) {
                if (shown) {
                    responder->resolve(nullptr);
                } else {
                    responder->reject(Json(shown.error()));
                }
            });
        }
    } else if (command == "get_active" || command == "get_pending" || command == "list_channels") {
        // Nothing is tracked here, so these lists are empty whatever was shown before.
        call.responder.resolve(Json::array());
    } else if (command == "batch" || command == "cancel" || command == "create_channel" ||
               command == "delete_channel" || command == "register_action_types" ||
               command == "register_listener" || command == "remove_active") {
        // Accepted without any effect, so that a page using them gets no error.
        call.responder.resolve(nullptr);
    } else {
        // The responder is untouched on this path, so the caller can still answer an unknown
        // command.
        return false;
    }
    return true;
}

} // namespace tarn::platform::extensions

/*
 * Shows notifications by calling org.freedesktop.Notifications over D-Bus and turns the server's
 * signals into payloads for the page. notify() builds the call's arguments from the request and
 * sends them asynchronously; on_notify_reply then files the request under the id the server
 * returned. When ActionInvoked arrives, on_signal looks that id up and hands the stored request to
 * the action handler; NotificationClosed removes the entry. Replies and signals meet in the Shown
 * record, whose map is guarded by its mutex. Callback state lives on the heap, so it does not
 * depend on the DesktopNotifier still existing.
 */
#include "platform/extensions/desktop_notifier.hpp"

#include <fmt/format.h>

namespace tarn::platform::extensions {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The notification specification reserves this action key for a click on the notification itself
// rather than on a button.
constexpr const char* kDefaultAction = "default";
constexpr const char* kDefaultActionLabel = "Open";

// Takes ownership of the error: the text is copied out before the error is freed, and a caller
// must not touch its own pointer afterwards. A null error gives "unknown error".
std::string take_message(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return message;
}

using NotifyDone = std::function<void(Result<std::uint32_t>)>;
using CheckDone = std::function<void(bool)>;

// State of one Notify call, allocated in notify() and freed by on_notify_reply. Its share of the
// Shown record keeps the map alive until the reply has been handled.
struct PendingNotify {
    std::shared_ptr<DesktopNotifier::Shown> shown;
    NotificationRequest request;
    NotifyDone done;
};

// The result is a floating reference, which g_dbus_connection_call consumes, so nobody unrefs it
// here. The order and types of the values must match the signature "(susssasa{sv}i)" exactly,
// because g_variant_new reads them as varargs without compiler checks.
GVariant* notify_parameters(const NotifyArguments& arguments) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const auto& action : arguments.actions) {
        g_variant_builder_add(&actions, "s", action.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The hint is sent only when set; otherwise the dictionary stays empty and the server applies
    // its own default.
    if (arguments.resident) {
        g_variant_builder_add(&hints, "{sv}", "resident", g_variant_new_boolean(TRUE));
    }
    // Passing the builders by address ends and clears them, so they need no cleanup of their own.
    return g_variant_new("(susssasa{sv}i)", arguments.app_name.c_str(), arguments.replaces_id,
                         arguments.app_icon.c_str(), arguments.summary.c_str(),
                         arguments.body.c_str(), &actions, &hints, arguments.expire_timeout);
}

// Wrapping the pointer first frees the state on the failure path as well as on success.
void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingNotify> pending(static_cast<PendingNotify*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
        pending->done(
            fail(fmt::format("Failed to show the notification: {}", take_message(error))));
        return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    {
        // The lock covers only the map update and is released before done runs, so done may call
        // back into the notifier without deadlocking.
        std::lock_guard lock(pending->shown->mutex);
        // The server may hand out an id again, so a newer request replaces whatever was stored
        // under it.
        pending->shown->by_id.insert_or_assign(id, std::move(pending->request));
    }
    pending->done(id);
}

// Second step of check_service, and the owner of the callback from here on. A failed call counts
// as not available.
void on_activatable_names(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CheckDone> done(static_cast<CheckDone*>(data));
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    bool activatable = false;
    if (reply != nullptr) {
        GVariantIter* names = nullptr;
        const char* name = nullptr;
        g_variant_get(reply, "(as)", &names);
        // "&s" borrows each string from the reply, so stopping at the first match leaves no string
        // to free, only the iterator and the reply.
        while (!activatable && g_variant_iter_next(names, "&s", &name)) {
            activatable = g_strcmp0(name, kService) == 0;
        }
        g_variant_iter_free(names);
        g_variant_unref(reply);
    }
    (*done)(activatable);
}

// First step of check_service. A running service answers true at once; if there is no owner, or
// the question itself failed, the bus is asked whether it could start one.
void on_name_has_owner(GObject* source, GAsyncResult* result, gpointer data) {
    auto* done = static_cast<CheckDone*>(data);
    auto* connection = G_DBUS_CONNECTION(source);
    GVariant* reply = g_dbus_connection_call_finish(connection, result, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    if (owned) {
        (*done)(true);
        // The callback has exactly one owner: it is deleted here, or passed on to
        // on_activatable_names, which deletes it.
        delete done;
        return;
    }
    g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           on_activatable_names, done);
}

void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
               GVariant* parameters, gpointer data) {
    // The user data is a heap-allocated shared_ptr belonging to this subscription, not the
    // notifier.
    auto& shown = **static_cast<std::shared_ptr<DesktopNotifier::Shown>*>(data);
    // The type is checked before unpacking, because g_variant_get requires a format that matches
    // the value.
    if (g_strcmp0(signal, "ActionInvoked") == 0 &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const char* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        std::optional<Json> payload;
        {
            // The payload is built under the lock, since it reads the stored request, but the
            // handler runs after the lock is released. An id missing from the map yields no
            // payload and is ignored.
            std::lock_guard lock(shown.mutex);
            if (auto found = shown.by_id.find(id); found != shown.by_id.end()) {
                payload = action_event_payload(id, action, found->second);
            }
        }
        if (payload && shown.on_action) {
            shown.on_action(*payload);
        }
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        // Erasing an id that was never stored does nothing, so closures of unknown notifications
        // are harmless to the map.
        std::lock_guard lock(shown.mutex);
        shown.by_id.erase(id);
    }
}

} // namespace

// An empty large body counts as absent. With body "Build done" and summary "3 warnings" the text
// becomes "Build done", a blank line, "3 warnings"; with no body it is just "3 warnings".
NotifyArguments notify_arguments(const NotificationRequest& request, const std::string& app_name) {
    const auto& text =
        request.large_body && !request.large_body->empty() ? request.large_body : request.body;
    std::string body = text.value_or("");
    if (request.summary && !request.summary->empty()) {
        body += body.empty() ? *request.summary : "\n\n" + *request.summary;
    }
    // A replaces_id of 0 asks for a new notification instead of updating an old one. A missing
    // auto_cancel means true, so only an explicit false makes the notification resident.
    return NotifyArguments{.app_name = app_name,
                           .replaces_id = 0,
                           .app_icon = request.icon.value_or(""),
                           .summary = request.title,
                           .body = std::move(body),
                           .actions = {kDefaultAction, kDefaultActionLabel},
                           .resident = !request.auto_cancel.value_or(true),
                           .expire_timeout = -1};
}

// Returns the request's fields as the page gave them, not the merged text that was displayed.
// Absent texts become null rather than being left out, so the keys are present in every payload.
Json action_event_payload(std::uint32_t id, const std::string& action,
                          const NotificationRequest& request) {
    Json notification = Json::object();
    notification["id"] = id;
    notification["title"] = request.title;
    notification["body"] = request.body ? Json(*request.body) : Json(nullptr);
    notification["largeBody"] = request.large_body ? Json(*request.large_body) : Json(nullptr);
    notification["summary"] = request.summary ? Json(*request.summary) : Json(nullptr);
    notification["extra"] = request.extra;
    return Json{{"actionId", action}, {"notification", std::move(notification)}};
}

DesktopNotifier::DesktopNotifier(GDBusConnection* connection, std::string app_name,
                                 ActionHandler on_action)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))), app_name_(std::move(app_name)),
      shown_(std::make_shared<Shown>()) {
    // Set before subscribing, because on_signal reads the handler without taking the mutex.
    shown_->on_action = std::move(on_action);
    for (const char* signal : {"ActionInvoked", "NotificationClosed"}) {
        // Each subscription gets its own heap copy of the shared_ptr, and GDBus runs the lambda to
        // delete it once the subscription is gone.
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            connection_, kService, kInterface, signal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            on_signal, new std::shared_ptr<Shown>(shown_),
            [](gpointer data) { delete static_cast<std::shared_ptr<Shown>*>(data); }));
    }
}

// Unsubscribing comes first because it needs the connection, whose reference is dropped last.
DesktopNotifier::~DesktopNotifier() {
    for (guint subscription : subscriptions_) {
        g_dbus_connection_signal_unsubscribe(connection_, subscription);
    }
    g_object_unref(connection_);
}

// Asks in two steps, NameHasOwner and then ListActivatableNames, so a service that starts on
// demand also counts as available.
void DesktopNotifier::check_service(std::function<void(bool available)> done) {
    g_dbus_connection_call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kService),
                           G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           on_name_has_owner, new CheckDone(std::move(done)));
}

void DesktopNotifier::notify(NotificationRequest request,
                             std::function<void(Result<std::uint32_t>)> done) {
    // Must come before the next line, which moves the request into the pending state.
    GVariant* parameters = notify_parameters(notify_arguments(request, app_name_));
    auto* pending = new PendingNotify{shown_, std::move(request), std::move(done)};
    g_dbus_connection_call(connection_, kService, kPath, kInterface, "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           on_notify_reply, pending);
}

} // namespace tarn::platform::extensions

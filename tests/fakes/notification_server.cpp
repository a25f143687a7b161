/*
 * Serves the desktop notification interface on a D-Bus bus from a thread with its own GLib main
 * context. The constructor starts that thread and waits until serve() has connected, registered
 * the object and asked for the bus name, or rethrows what went wrong there. From then on the loop
 * hands incoming calls to on_method_call(), which records each Notify and answers it, while other
 * threads read copies through received() and emit signals. The mutex guards the record and the id
 * counter shared by those threads.
 */
#include "notification_server.hpp"

#include <future>
#include <stdexcept>

#include "support/dbus_daemon.hpp"

namespace tarn::testing {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// GDBus checks incoming calls against this description before dispatching them, so
// on_method_call() can unpack Notify without testing its argument types. The signature here and
// the format string there must change together.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// The data pointer is the `this` that serve() passes at registration, which is why the server
// object can be neither copied nor moved.
void handle_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    static_cast<FakeNotificationServer*>(data)->on_method_call(method, parameters, invocation);
}

const GDBusInterfaceVTable kVtable = {handle_method, nullptr, nullptr, {}};

} // namespace

FakeNotificationServer::FakeNotificationServer(const std::string& bus_address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<std::string> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, bus_address, &ready] {
        // Must come before serve(): GDBus delivers method calls to the context that is
        // thread-default when the object is registered, and that has to be the one this loop runs.
        g_main_context_push_thread_default(context_);
        try {
            serve(bus_address);
            // An empty string reports success. Failures travel as text because an exception
            // leaving the thread function would end the process.
            ready.set_value("");
        } catch (const std::exception& e) {
            ready.set_value(e.what());
            g_main_context_pop_thread_default(context_);
            return;
        }
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    if (auto problem = started.get(); !problem.empty()) {
        // The destructor does not run when the constructor throws, and destroying a std::thread
        // that is still joinable terminates the program.
        thread_.join();
        throw std::runtime_error(problem);
    }
}

FakeNotificationServer::~FakeNotificationServer() {
    // Queues the quit on the server's context instead of calling it here. If the object dies
    // before the thread has entered g_main_loop_run(), the quit waits for the loop; a direct call
    // that early would be lost and the join would hang.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    if (connection_ != nullptr) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void FakeNotificationServer::serve(const std::string& bus_address) {
    auto connection = connect_to_bus(bus_address);
    if (!connection) {
        throw std::runtime_error("fake notification server cannot connect: " + connection.error());
    }
    connection_ = *connection;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // The object is registered before the name is requested, so a client that finds the name also
    // finds the object behind it.
    g_dbus_connection_register_object(connection_, kPath, node->interfaces[0], &kVtable, this,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("fake notification server cannot own its name: " + message);
    }
    g_variant_unref(reply);
}

void FakeNotificationServer::on_method_call(const char* method, GVariant* parameters,
                                            GDBusMethodInvocation* invocation) {
    const std::string name = method;
    if (name == "Notify") {
        ReceivedNotification call;
        const char *app_name, *icon, *summary, *body;
        GVariantIter* actions = nullptr;
        GVariantIter* hints = nullptr;
        // The "&s" strings point into `parameters` and are copied below without being freed. The
        // array and the dictionary come back as allocated iterators that have to be freed.
        g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &call.replaces_id, &icon,
                      &summary, &body, &actions, &hints, &call.expire_timeout);
        call.app_name = app_name;
        call.app_icon = icon;
        call.summary = summary;
        call.body = body;
        const char* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action)) {
            call.actions.emplace_back(action);
        }
        const char* key = nullptr;
        GVariant* value = nullptr;
        // Each round hands over a new reference to `value`, hence the unref at its end.
        while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
            // Printed without type annotations, so a string hint keeps its quotes ('x') and the
            // byte 1 becomes 0x01.
            gchar* text = g_variant_print(value, FALSE);
            call.hints[key] = text;
            g_free(text);
            g_variant_unref(value);
        }
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        {
            // Numbering and storing under one lock keeps the ids in the order of the record: 41,
            // then 42. A Notify with a replaces_id gets a new id too. The entry is stored before
            // the answer goes out, so a client holding its id can already find it in received().
            std::lock_guard lock(mutex_);
            call.id = next_id_++;
            received_.push_back(call);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.id));
    } else if (name == "GetCapabilities") {
        // The "^as" format reads up to the null pointer, so the list must end with one.
        const char* capabilities[] = {"actions", "body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(ssss)", "fake", "tarn", "1", "1.2"));
    } else {
        // A null value answers with an empty tuple. CloseNotification ends here and emits no
        // NotificationClosed; that signal comes from close().
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

std::vector<ReceivedNotification> FakeNotificationServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void FakeNotificationServer::invoke_action(std::uint32_t id, const std::string& action) {
    // The null destination broadcasts the signal to every subscriber. The id is not compared with
    // the recorded ones.
    g_dbus_connection_emit_signal(connection_, nullptr, kPath, kName, "ActionInvoked",
                                  g_variant_new("(us)", id, action.c_str()), nullptr);
}

void FakeNotificationServer::close(std::uint32_t id) {
    g_dbus_connection_emit_signal(connection_, nullptr, kPath, kName, "NotificationClosed",
                                  g_variant_new("(uu)", id, 2u /* dismissed */), nullptr);
}

} // namespace tarn::testing

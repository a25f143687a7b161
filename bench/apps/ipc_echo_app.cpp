// A bare WebKitGTK window: the floor the application's IPC bridge is measured against. Its page
// posts to three script-message handlers with reply. "echo" and "sink" parse the JSON text they
// get, as the bridge does; "echo" then answers with that text, "sink" with a short fixed text.
// "file" answers with the text of the file it is given the path of, read once and kept, so a page
// can take in the same text as an answer of the application. Started with --automation it lets
// WebKitWebDriver drive the view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace {

constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>IPC echo</title>
<style>body { margin: 0; background: #2a171b; color: #f0e6e6; font: 16px sans-serif; }</style>
</head><body><p>IPC echo</p></body></html>)HTML";

constexpr const char* kSinkAnswer = R"({"ok":true,"v":null})";

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const char* text) {
    JSCValue* answer = jsc_value_new_string(context, text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
}

// The message's text parsed as JSON with the library the application uses; false when it is not
// JSON.
bool parses(const char* text) {
    return !nlohmann::ordered_json::parse(text, nullptr, false).is_discarded();
}

gboolean on_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer) {
    char* text = jsc_value_to_string(value);
    reply_with(reply, jsc_value_get_context(value), parses(text) ? text : kSinkAnswer);
    g_free(text);
    return TRUE;
}

gboolean on_sink(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer) {
    char* text = jsc_value_to_string(value);
    const bool parsed = parses(text);
    g_free(text);
    reply_with(reply, jsc_value_get_context(value), parsed ? kSinkAnswer : "not JSON");
    return TRUE;
}

gboolean on_file(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer) {
    static std::map<std::string, std::string> files;
    char* path = jsc_value_to_string(value);
    auto [entry, fresh] = files.try_emplace(path);
    if (fresh) {
        std::ifstream file(path, std::ios::binary);
        entry->second.assign(std::istreambuf_iterator<char>(file), {});
    }
    g_free(path);
    reply_with(reply, jsc_value_get_context(value), entry->second.c_str());
    return TRUE;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) {
    return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "ipc-echo");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

// Ending the automation session asks the view to close; the program ends with it.
void on_view_close(WebKitWebView*, gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
}

WebKitWebContext* create_context(bool automation) {
    const std::string data_dir = std::string(g_get_user_data_dir()) + "/ipc-echo";
    const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/ipc-echo";
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_automation_allowed(context, automation);
    return context;
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        automation = automation || std::string_view(argv[i]) == "--automation";
    }

    WebKitWebContext* context = create_context(automation);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_echo),
                     nullptr);
    g_signal_connect(content, "script-message-with-reply-received::sink", G_CALLBACK(on_sink),
                     nullptr);
    g_signal_connect(content, "script-message-with-reply-received::file", G_CALLBACK(on_file),
                     nullptr);
    for (const char* name : {"echo", "sink", "file"}) {
        webkit_user_content_manager_register_script_message_handler_with_reply(content, name,
                                                                               nullptr);
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content,
                                              "is-controlled-by-automation", automation, nullptr));
    g_object_unref(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "IPC echo");
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
    if (automation) {
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
    }
    webkit_web_view_load_html(view, kPage, "http://echo.invalid/");
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}

#include "platform/shell/bridge.hpp"

#include <glib.h>

#include <fmt/format.h>

#include "platform/runtime/runtime.hpp"
#include "platform/shell/access_control.hpp"
#include "platform/shell/app_core.hpp"
#include "platform/shell/bridge_script.hpp"
#include "platform/shell/plugin_command.hpp"
#include "platform/shell/stream_urls.hpp"

namespace tarn::platform::shell {

namespace {

constexpr const char* kHandlerName = "tarn";
constexpr const char* kShuttingDown = "The application is shutting down";

// What a message handler needs after the window that owns it is gone.
struct BridgeContext {
    std::weak_ptr<AppCore> core;
    std::string window_label;
    WebKitWebView* webview;
};

bool page_is_local(WebKitWebView* webview) {
    const char* uri = webkit_web_view_get_uri(webview);
    if (uri == nullptr) {
        return false;
    }
    const std::string_view view(uri);
    return view.starts_with(kAppOrigin) && view.size() > kAppOrigin.size() &&
           view[kAppOrigin.size()] == '/';
}

// Large answers and streamed ones are read by the page from a one-time URL: building a reply
// string costs the UI process far more per byte than a scheme response does.
std::string reply_envelope(StreamUrls& urls, bool ok, StreamBody json_text) {
    const auto* text = std::get_if<std::string>(&json_text);
    if (text != nullptr && (!ok || text->size() < kLargeReplyBytes)) {
        return bridge_envelope(ok, *text);
    }
    const std::string url = urls.publish(std::move(json_text));
    return fmt::format("{{\"ok\":true,\"u\":\"{}\"}}", url);
}

// With the application gone nobody is left to serve a source.
std::string shutdown_envelope(bool ok, const StreamBody& json_text) {
    if (const auto* text = std::get_if<std::string>(&json_text)) {
        return bridge_envelope(ok, *text);
    }
    return bridge_envelope(false, to_json_text(Json(kShuttingDown)));
}

// Every answer goes back as the text of a rejection, which the page's script reads as its
// envelope: no JavaScript value of this process is made or held for it. The context a message
// arrives in is WebKit's, and WebKit ends it after a quiet while; a reply that held it across a
// long call released it last, off WebKit's schedule, and the program crashed there. Values made
// in a context of our own were freed in the wrong heap.
void return_text(WebKitScriptMessageReply* reply, const std::string& text) {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
}

ReplySink reply_sink(AppCore& core, WebKitScriptMessageReply* reply) {
    webkit_script_message_reply_ref(reply);
    auto send = [reply, core = core.weak_from_this()](bool ok, StreamBody json_text) {
        auto owner = core.lock();
        const std::string envelope =
            owner ? reply_envelope(owner->stream_urls, ok, std::move(json_text))
                  : shutdown_envelope(ok, json_text);
        return_text(reply, envelope);
        webkit_script_message_reply_unref(reply);
    };
    return [send](bool ok, StreamBody json_text) {
        if (runtime::on_main_thread()) {
            send(ok, std::move(json_text));
        } else {
            // Held by a shared pointer: the posted task must be copyable, a source is not.
            runtime::post_to_main(
                [send, ok, text = std::make_shared<StreamBody>(std::move(json_text))] {
                    send(ok, std::move(*text));
                });
        }
    };
}

void route(AppCore& core, const BridgeContext& bridge, BridgeMessage message, Responder responder) {
    Invocation call{std::move(message.command), std::move(message.payload), std::move(responder),
                    bridge.window_label};
    if (auto window = core.windows.find(bridge.window_label); window != core.windows.end()) {
        call.page = window->second->page();
    }
    const AppHandle app = core.handle();
    const bool local = page_is_local(bridge.webview);
    if (!local) {
        call.responder.reject(Json("IPC call refused: the page is not the application's own"));
        return;
    }
    if (auto plugin_command = split_plugin_command(call.command)) {
        auto access = core.context.access->decide(call.command, bridge.window_label,
                                                  bridge.window_label, local);
        if (!access) {
            call.responder.reject(Json(AccessControl::refusal_text(call.command)));
            return;
        }
        Plugin* plugin = core.find_plugin(plugin_command->first);
        if (plugin == nullptr || !plugin->handle(app, plugin_command->second, call, *access)) {
            call.responder.reject(Json(fmt::format("Command {} not found", call.command)));
        }
        return;
    }
    if (!core.command_handler || !core.command_handler(app, call)) {
        call.responder.reject(Json(fmt::format("Command {} not found", call.command)));
    }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    const auto& bridge = *static_cast<BridgeContext*>(data);
    auto core = bridge.core.lock();
    if (!core) {
        return_text(reply, bridge_envelope(false, to_json_text(Json(kShuttingDown))));
        return TRUE;
    }
    ReplySink sink = reply_sink(*core, reply);
    auto refuse = [&sink](std::string_view reason) { sink(false, to_json_text(Json(reason))); };
    if (!jsc_value_is_string(value)) {
        refuse("Invalid IPC message: expected a JSON object");
        return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    auto message = decode_bridge_message(raw, core->bridge_key);
    g_free(raw);
    if (!message) {
        refuse(message.error());
        return TRUE;
    }
    Responder responder(message->command, std::move(sink));
    route(*core, bridge, std::move(*message), std::move(responder));
    return TRUE;
}

std::string script_with_key(std::string_view key) {
    std::string script(kBridgeScript);
    const auto at = script.find(kBridgeKeyPlaceholder);
    script.replace(at, kBridgeKeyPlaceholder.size(), key);
    return script;
}

} // namespace

std::string bridge_envelope(bool ok, std::string_view json_text) {
    return fmt::format("{{\"ok\":{},\"{}\":{}}}", ok ? "true" : "false", ok ? 'v' : 'e', json_text);
}

void install_ipc_bridge(AppCore& core, Window& window, WebKitUserContentManager* content) {
    auto* bridge = new BridgeContext{core.weak_from_this(), window.label(), window.webview()};
    const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
    g_signal_connect_data(
        content, signal.c_str(), G_CALLBACK(on_message), bridge,
        [](gpointer data, GClosure*) { delete static_cast<BridgeContext*>(data); },
        GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                           nullptr);

    const std::string allowed = std::string(kAppOrigin) + "/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    const std::string script = script_with_key(core.bridge_key);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
}

} // namespace tarn::platform::shell

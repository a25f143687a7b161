/*
 * Builds a GTK window around one web view and ties its signals to the application core. The
 * constructor connects the handlers and then loads the first page; afterwards a committed load or
 * a lost web process goes through replace_page, which ends the old Page and forgets its event
 * listeners. Closing first asks the window event handler, while destroy skips that question.
 * Either way on_destroy ends the page, reports the event and finally erases the Window from the
 * core, which deletes it.
 */
#include "platform/shell/window.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/shell/app_core.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/navigation_policy.hpp"
#include "platform/shell/pixbuf.hpp"

namespace tarn::platform::shell {

namespace {

// A limit given for one side only is completed with a neutral value for the other: a min_width of
// 400 alone gives a minimum of 400 by 0, and a max_width of 800 alone gives 800 by G_MAXINT16. The
// mask tells GTK which pairs to heed, so a pair with neither side set is ignored.
void apply_geometry(GtkWindow* window, const WindowConfig& config) {
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry hints{};
    int mask = 0;
    if (config.min_width || config.min_height) {
        hints.min_width = config.min_width.value_or(0);
        hints.min_height = config.min_height.value_or(0);
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        hints.max_width = config.max_width.value_or(G_MAXINT16);
        hints.max_height = config.max_height.value_or(G_MAXINT16);
        mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask != 0) {
        gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    }
    if (config.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
}

// Returning TRUE stops GTK's default reaction, which is to destroy the window. The handler decides
// by setting close_prevented on the event; with no handler installed the window closes.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Window*>(data);
    auto& core = self->core();
    WindowEvent event{WindowEventKind::CloseRequested};
    if (core.window_event_handler) {
        core.window_event_handler(*self, event);
    }
    return event.close_prevented ? TRUE : FALSE;
}

// The order matters: the page ends first, the handler still gets a live Window, and the listeners
// are forgotten while the label can still be read. Erasing comes last, as nothing may touch the
// window after it.
void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Window*>(data);
    self->page()->end();
    auto& core = self->core();
    WindowEvent event{WindowEventKind::Destroyed};
    if (core.window_event_handler) {
        core.window_event_handler(*self, event);
    }
    core.events.forget_window(self->label());
    core.windows.erase(self->label());  // deletes `self`
}

// The view asks to close when an automation session ends; that really closes the window.
void on_webview_close(WebKitWebView*, gpointer data) { static_cast<Window*>(data)->destroy(); }

// A committed load replaces the document, a reload included.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Earlier load stages leave the old document showing, so its Page must stay in use until the
    // commit.
    if (event == WEBKIT_LOAD_COMMITTED) {
        static_cast<Window*>(data)->replace_page();
    }
}

// The document died with its process although the window stays open, so calls that belong to it
// are ended here.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<Window*>(data)->replace_page();
}

std::shared_ptr<Page> new_page(AppCore& core) {
    return std::make_shared<Page>(core.runtime->blocking_pool().get_executor());
}

}  // namespace

Window::Window(AppCore& core, const WindowConfig& config)
    : core_(core), label_(config.label), page_(new_page(core)) {
    window_ = GTK_WINDOW(gtk_application_window_new(core.gtk_app));
    gtk_window_set_title(window_, config.title.c_str());
    gtk_window_set_resizable(window_, config.resizable);
    gtk_window_set_decorated(window_, config.decorations);
    gtk_window_set_keep_above(window_, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar);
    apply_geometry(window_, config);
    if (auto icon = decode_png(core.context.default_window_icon_png)) {
        gtk_window_set_icon(window_, icon->get());
    }

    auto* content = webkit_user_content_manager_new();
    webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core.web_context,
                                            "user-content-manager", content,
                                            "is-controlled-by-automation", core.automation,
                                            nullptr));
    // The web view holds its own reference to the content manager, so this one can go and the
    // pointer stays usable below.
    g_object_unref(content);
    install_ipc_bridge(core, *this, content);
    confine_navigation(webview_);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(webview_, "close", G_CALLBACK(on_webview_close), this);
    g_signal_connect(webview_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(webview_, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     this);

    const std::string uri = std::string(kAppOrigin) + "/" + config.url;
    webkit_web_view_load_uri(webview_, uri.c_str());

    if (config.maximized) {
        gtk_window_maximize(window_);
    }
    if (config.fullscreen) {
        gtk_window_fullscreen(window_);
    }
    // The view is shown even when the window starts hidden, because showing a GTK window does not
    // show its children; a later show() then needs to handle the window alone.
    gtk_widget_show(GTK_WIDGET(webview_));
    if (config.visible) {
        gtk_widget_show(GTK_WIDGET(window_));
        if (config.focus) {
            gtk_window_present(window_);
        }
    }
}

// Does not destroy the widgets: on_destroy deletes this object when GTK is already tearing them
// down.
Window::~Window() = default;

Status Window::show() {
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
}

Status Window::hide() {
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
}

Status Window::unminimize() {
    gtk_window_deiconify(window_);
    return {};
}

Status Window::set_focus() {
    gtk_window_present(window_);
    return {};
}

bool Window::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

void Window::evaluate_script(const std::string& script, std::function<void()> done) {
    if (!done) {
        webkit_web_view_evaluate_javascript(webview_, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
        return;
    }
    // The C callback can carry just one pointer, so done travels as a heap copy that the
    // unique_ptr takes back and frees. A null value means the script failed; done runs in both
    // cases.
    auto finished = [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view),
                                                                          result, nullptr)) {
            g_object_unref(value);
        }
        (*done)();
    };
    webkit_web_view_evaluate_javascript(webview_, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, finished,
                                        new std::function<void()>(std::move(done)));
}

// Emits "destroy" without "delete-event", so the close handler is not asked. on_destroy deletes
// this object during the call, and callers must not use it afterwards.
void Window::destroy() { gtk_widget_destroy(GTK_WIDGET(window_)); }

void Window::replace_page() {
    // Code that still shares the old Page finds it ended, while page() returns the new one from
    // here on.
    page_->end();
    page_ = new_page(core_);
    // The new document numbers its callbacks afresh: an event for a listener of the old one
    // would reach whichever new callback got the same number.
    core_.events.forget_window(label_);
}

}  // namespace tarn::platform::shell

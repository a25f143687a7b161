#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/result.hpp"
#include "platform/shell/context.hpp"

namespace tarn::platform::shell {

struct AppCore;

// A top-level window showing one web view of the application's pages. Main thread only.
class Window {
public:
    Window(AppCore& core, const WindowConfig& config);
    ~Window();

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const { return label_; }
    AppCore& core() const { return core_; }
    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* webview() const { return webview_; }

    Status show();
    Status hide();
    Status unminimize();
    Status set_focus();
    bool is_visible() const;

    void evaluate_script(const std::string& script);
    // Closes the window for good, bypassing the close handler.
    void destroy();

private:
    AppCore& core_;
    std::string label_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* webview_ = nullptr;
};

}  // namespace tarn::platform::shell

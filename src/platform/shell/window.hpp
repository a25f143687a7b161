#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/result.hpp"
#include "platform/shell/context.hpp"
#include "platform/shell/page.hpp"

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

    // `done`, when given, runs on the main thread once the page has run the script or failed to.
    void evaluate_script(const std::string& script, std::function<void()> done = {});
    // Closes the window for good, bypassing the close handler.
    void destroy();

    // The document the view shows now; calls from the page carry it.
    const std::shared_ptr<Page>& page() const { return page_; }
    // Ends the current page (a document was committed in its place, or the web process or the
    // window went) and starts the next one.
    void replace_page();

private:
    AppCore& core_;
    std::string label_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* webview_ = nullptr;
    std::shared_ptr<Page> page_;
};

}  // namespace tarn::platform::shell

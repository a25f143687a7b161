#pragma once

#include <string_view>

#include <webkit2/webkit2.h>

namespace tarn::platform::shell {

// Whether a page or a frame of the window may navigate to `uri`: the app's own pages, `about:`
// documents (a frame's inline one) and the page's own `blob:` objects (a download).
bool navigation_stays_in_app(std::string_view uri);

// Refuses every navigation of the view's pages and frames that leaves the app, so that no page
// or frame in one (an extension's view) carries data out in an address it loads.
void confine_navigation(WebKitWebView* webview);

} // namespace tarn::platform::shell

/*
 * Hooks the view's "decide-policy" signal and ignores navigation actions whose address is missing
 * or fails a prefix check.
 */
#include "platform/shell/navigation_policy.hpp"

#include <string>

#include "platform/shell/bridge.hpp"

namespace tarn::platform::shell {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    // FALSE leaves the decision to WebKit's default handling; new-window and response decisions
    // take this way too.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && navigation_stays_in_app(uri)) {
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

} // namespace

bool navigation_stays_in_app(std::string_view uri) {
    const std::string own = std::string(kAppOrigin) + "/";
    return uri == kAppOrigin || uri.starts_with(own) || uri.starts_with("about:") ||
           uri.starts_with("blob:" + own);
}

void confine_navigation(WebKitWebView* webview) {
    g_signal_connect(webview, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

} // namespace tarn::platform::shell

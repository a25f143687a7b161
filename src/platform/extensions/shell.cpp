/*
 * Opens links from the page with xdg-open, once check_openable_url has accepted them. The checks
 * run from the raw bytes to the URL's form, its scheme and finally its host, and the first that
 * fails gives the reason.
 */
#include "platform/extensions/shell.hpp"

#include <glib.h>

#include <algorithm>

#include <fmt/format.h>

#include "platform/extensions/plugin_call.hpp"
#include "platform/process/launch.hpp"
#include "platform/try.hpp"

namespace tarn::platform::extensions {

namespace {

constexpr std::string_view kOpenableSchemes[] = {"http", "https", "mailto", "tel"};

Status refuse(std::string_view url, std::string_view reason) {
    // Dumping the URL as JSON quotes it and escapes control characters in the message.
    return fail(fmt::format("Refused to open {}: {}", Json(url).dump(), reason));
}

bool has_host(std::string_view url) {
    GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    const bool found =
        uri != nullptr && g_uri_get_host(uri) != nullptr && *g_uri_get_host(uri) != '\0';
    if (uri != nullptr) {
        g_uri_unref(uri);
    }
    return found;
}

Result<Json> open_url(const Args& args) {
    TARN_TRY(url, args.required<std::string>("path"));
    TARN_TRY(with, args.optional<std::string>("with"));
    if (with) {
        // A chosen program is refused rather than ignored, so the page learns that its choice has
        // no effect.
        return fail(fmt::format("Refused to open {} with {}: links open only with the desktop's "
                                "default program",
                                Json(url).dump(), Json(*with).dump()));
    }
    TARN_CHECK(check_openable_url(url));
    TARN_CHECK(process::spawn_detached("xdg-open", {url}));
    return Json(nullptr);
}

} // namespace

Status check_openable_url(std::string_view url) {
    const bool has_control =
        std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
    if (has_control) {
        return refuse(url, "it holds spaces or control characters");
    }
    const std::string text(url);
    if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        return refuse(url, "not an absolute URL");
    }
    const char* peeked = g_uri_peek_scheme(text.c_str()); // lower case, interned
    const std::string_view scheme = peeked != nullptr ? peeked : "";
    if (std::ranges::find(kOpenableSchemes, scheme) == std::end(kOpenableSchemes)) {
        return refuse(url, "only http, https, mailto and tel links can be opened");
    }
    // mailto and tel links carry no host, so only web links are asked for one.
    if ((scheme == "http" || scheme == "https") && !has_host(url)) {
        return refuse(url, "a web link needs a host");
    }
    return {};
}

bool ShellPlugin::handle(const shell::AppHandle& app, std::string_view command,
                         shell::Invocation& call, const shell::ResolvedAccess&) {
    if (command != "open") {
        return false;
    }
    answer(call.responder, open_url(plugin_args(app, call)));
    return true;
}

} // namespace tarn::platform::extensions

/*
 * Picks links with a configured scheme out of command lines and keeps the latest set for the page
 * to ask for. Setup has to run first: until then the scheme list is empty and later arguments
 * match nothing. One mutex guards both the schemes and the current links.
 */
#include "platform/extensions/deep_link.hpp"

#include <glib.h>

#include <algorithm>

#include "platform/process/command_line.hpp"
#include "platform/text/ascii.hpp"

namespace tarn::platform::extensions {

// Settings of another shape give an empty list, not an error, and entries that are not strings are
// skipped: ["Foo", 5] gives ["foo"].
std::vector<std::string> configured_schemes(const Json& settings) {
    std::vector<std::string> schemes;
    if (!settings.is_object() || !settings.contains("desktop")) {
        return schemes;
    }
    const Json& desktop = settings["desktop"];
    if (!desktop.is_object() || !desktop.contains("schemes") || !desktop["schemes"].is_array()) {
        return schemes;
    }
    for (const auto& scheme : desktop["schemes"]) {
        if (scheme.is_string()) {
            schemes.push_back(text::ascii_lower(scheme.get_ref<const std::string&>()));
        }
    }
    return schemes;
}

std::vector<std::string> deep_link_urls(std::span<const std::string> args,
                                        std::span<const std::string> schemes) {
    std::vector<std::string> urls;
    for (const auto& arg : args) {
        if (!g_uri_is_valid(arg.c_str(), G_URI_FLAGS_NONE, nullptr)) {
            continue;
        }
        const char* scheme = g_uri_peek_scheme(arg.c_str()); // lower case, interned
        if (scheme != nullptr && std::ranges::find(schemes, scheme) != schemes.end()) {
            urls.push_back(arg);
        }
    }
    return urls;
}

void DeepLinkPlugin::setup(const shell::AppHandle& app) {
    const Json& settings = app.context().plugin_settings;
    auto schemes =
        configured_schemes(settings.contains("deep-link") ? settings["deep-link"] : Json());
    auto launch_links = deep_link_urls(process::own_command_line(), schemes);
    std::lock_guard lock(mutex_);
    schemes_ = std::move(schemes);
    current_ = std::move(launch_links);
}

bool DeepLinkPlugin::handle(const shell::AppHandle&, std::string_view command,
                            shell::Invocation& call, const shell::ResolvedAccess&) {
    if (command != "get_current") {
        return false;
    }
    std::lock_guard lock(mutex_);
    // No links are answered as null, not as an empty list.
    call.responder.resolve(current_.empty() ? Json(nullptr) : Json(current_));
    return true;
}

void DeepLinkPlugin::receive_arguments(const shell::AppHandle& app,
                                       std::span<const std::string> args) {
    std::vector<std::string> links;
    {
        // The lock covers only the update and is released before the event goes out, so code
        // reacting to the event can call get_current without blocking on it, and finds the new
        // links in place.
        std::lock_guard lock(mutex_);
        links = deep_link_urls(args, schemes_);
        if (links.empty()) {
            return;
        }
        current_ = links;
    }
    app.emit(kDeepLinkEvent, Json(links));
}

} // namespace tarn::platform::extensions

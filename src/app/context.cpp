/*
 * Collects the fixed facts the shell starts from: names and version, the main window, plugin
 * settings, the icon and the way page requests are resolved. The values come from constants and
 * compiled-in resources, so building the context takes no input. The caller receives a complete
 * object by value and passes it to the shell builder.
 */
#include "app/context.hpp"

#include "app/resources.hpp"
#include "platform/shell/access_control.hpp"
#include "platform/shell/assets.hpp"
#include "product/endpoints.hpp"
#include "product/identity.hpp"

namespace tarn::app {

namespace {

platform::shell::WindowConfig main_window() {
    platform::shell::WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    window.title = product::kProductName;
    window.width = 1440;
    window.height = 900;
    window.min_width = 800;
    window.min_height = 600;
    window.resizable = true;
    window.visible = true;
    window.focus = true;
    window.decorations = true;
    window.center = false;
    window.drag_drop_enabled = true;
    window.zoom_hotkeys_enabled = false;
    return window;
}

// Base64 of the minisign public key file of the update-signing key (key id F2F92EF07774653D).
constexpr const char* kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjJGOTJFRjA3Nzc0NjUzRApSV1E5WlhSMzhDNzU4"
    "b2lQclQwTmVQdEswS1hJUkJBQld5MTF5UE9HR1VYTlJqTTlnd1owNnBLdAo=";

Json plugin_settings() {
    // Nested braces become a JSON object when each inner list is a pair that starts with a string.
    // Json::array keeps the schemes and endpoints as arrays although each has one element.
    return {
        {"deep-link", {{"desktop", {{"schemes", Json::array({"vesktarn"})}}}}},
        {"fs", {{"requireLiteralLeadingDot", false}}},
        {"updater",
         {{"pubkey", kUpdaterPublicKey},
          {"endpoints", Json::array({std::string(product::kUpdateFeed.url)})}}},
    };
}

}  // namespace

platform::shell::Context make_context() {
    platform::shell::Context context;
    context.product_name = product::kProductName;
    context.identifier = product::kIdentifier;
    context.application_id = product::kProductId;
    context.version = product::kVersion;
    context.windows = {main_window()};
    context.plugin_settings = plugin_settings();
    context.package = {product::kProductName, product::kVersion, "Vesk Tarn developers",
                       "Vesk Tarn - Agentic Coding Desktop App", product::kIdentifier};
    // The icon is a view of bytes compiled into the program, so it stays valid as long as the
    // process runs.
    context.default_window_icon_png = window_icon_png();
    // Captures nothing, so the callback can be kept and called after this function has returned.
    context.resolve_asset = [](std::string_view path) {
        return platform::shell::resolve_page_request(path);
    };
    context.access = std::make_shared<const platform::shell::AccessControl>();
    return context;
}

} // namespace tarn::app

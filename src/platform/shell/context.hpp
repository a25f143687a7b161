#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/shell/assets.hpp"

namespace tarn::platform::shell {

class AccessControl;

struct WindowConfig {
    std::string label;
    std::string url;  // page path served from the embedded assets
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    std::optional<int> max_width;
    std::optional<int> max_height;
    bool resizable = true;
    bool visible = true;
    bool focus = true;
    bool decorations = true;
    bool center = false;
    bool maximized = false;
    bool fullscreen = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool zoom_hotkeys_enabled = false;
    bool drag_drop_enabled = true;
};

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
    std::string package_name;
};

using AssetResolver = std::function<std::optional<ResolvedAsset>(std::string_view uri_path)>;

// Everything the shell needs before it can create anything; constant for the life of the process.
struct Context {
    std::string product_name;
    std::string identifier;
    std::string application_id;  // session-bus name that keeps one instance
    std::string version;
    std::vector<WindowConfig> windows;
    Json plugin_settings = Json::object();  // settings handed to each extension, by name
    PackageInfo package;
    std::span<const std::uint8_t> default_window_icon_png;
    AssetResolver resolve_asset;
    std::shared_ptr<const AccessControl> access;
};

}  // namespace tarn::platform::shell

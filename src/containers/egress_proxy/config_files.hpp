#pragma once

#include <filesystem>
#include <optional>

#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "policies/network/proxy_rules.hpp"

// The proxy's folder tree: "vuvaviz" in the application data folder (the temporary folder
// without an application), holding "service" (3proxy.cfg, rules.json) and "logs".
namespace tarn::containers::egress_proxy {

using OptionalApp = std::optional<platform::shell::AppHandle>;

// Error: "Failed to resolve app data directory: {}".
Result<std::filesystem::path> vuvaviz_config_root(const OptionalApp& app);
Result<std::filesystem::path> vuvaviz_config_dir(const OptionalApp& app);
Result<std::filesystem::path> vuvaviz_log_dir(const OptionalApp& app);

// Creates both folders (mode 0700), writes 3proxy.cfg and rules.json in place and answers the
// service folder. The first failure ends it; what was written stays.
Result<std::filesystem::path>
write_vuvaviz_config(const OptionalApp& app,
                     const policies::network::NetworkGuardProxyRules& rules);

// Mode 0700. Errors: "Failed to inspect Vuvaviz directory: {}",
// "Failed to prepare Vuvaviz directory: {}".
Status make_vuvaviz_service_dir_private(const std::filesystem::path& dir);

// Deletes the whole tree; a missing tree is no error.
Status remove_vuvaviz_config_root(const OptionalApp& app);

} // namespace tarn::containers::egress_proxy

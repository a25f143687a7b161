#pragma once

#include <filesystem>
#include <string>

#include "platform/json/record.hpp"

namespace tarn::containers::egress_proxy {

// How an attached agent container reaches the proxy.
struct VuvavizRuntimeInfo {
    std::string proxy_container_name;
    std::string internal_network_name;
    std::string proxy_url;
    std::string config_dir;

    bool operator==(const VuvavizRuntimeInfo&) const = default;
};

// The one central proxy, its configuration in `service_dir`.
VuvavizRuntimeInfo central_vuvaviz_runtime_info(const std::filesystem::path& service_dir);

} // namespace tarn::containers::egress_proxy

TARN_JSON_RECORD(tarn::containers::egress_proxy::VuvavizRuntimeInfo, proxy_container_name,
                 internal_network_name, proxy_url, config_dir);

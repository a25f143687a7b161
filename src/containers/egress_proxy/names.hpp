#pragma once

#include <string>

#include "product/engine_names.hpp"

// The fixed names of the egress proxy's engine objects, and the names the app uses for them (the
// same unless a test run names its own, product/engine_names.hpp).
namespace tarn::containers::egress_proxy {

inline constexpr const char* kProxyImage = "docker.io/3proxy/3proxy:latest";
inline constexpr const char* kProxyContainer = "vesk-vuvaviz-proxy";
// The replacement that a managed-services update starts beside the running proxy.
inline constexpr const char* kReplacementProxyContainer = "vesk-vuvaviz-proxy-next";
inline constexpr const char* kInternalNetwork = "vesk-vuvaviz";
inline constexpr const char* kEgressNetwork = "vesk-vuvaviz-egress";
// The engine's default network, from which the proxy is detached.
inline constexpr const char* kDefaultNetwork = "bridge";
inline constexpr const char* kProxyPort = "3128";

inline std::string proxy_image() {
    return product::engine_image_name(kProxyImage);
}
inline std::string proxy_container() {
    return product::engine_object_name(kProxyContainer);
}
inline std::string replacement_proxy_container() {
    return product::engine_object_name(kReplacementProxyContainer);
}
inline std::string internal_network() {
    return product::engine_object_name(kInternalNetwork);
}
inline std::string egress_network() {
    return product::engine_object_name(kEgressNetwork);
}

} // namespace tarn::containers::egress_proxy

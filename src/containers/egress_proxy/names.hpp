#pragma once

// The fixed names of the egress proxy's engine objects.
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

} // namespace tarn::containers::egress_proxy

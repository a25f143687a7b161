#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

// Agent containers reach the proxy by its container name, which resolves between the containers
// of a network only on podman's netavark backend (names served by aardvark-dns); on the CNI
// backend an agent container cannot find the proxy.
namespace tarn::containers::egress_proxy {

// Why the proxy cannot work on the engine whose `info --format json` answer is `engine_info`;
// none when it can, or when the answer does not name a network backend (Docker's does not).
std::optional<std::string> proxy_network_issue(std::string_view engine_info);

// The same, asked of the engine; none when the engine does not answer.
std::optional<std::string> engine_proxy_network_issue(const std::string& runtime_bin);

// Fails with the issue's text when there is one.
Status require_proxy_network(const std::string& runtime_bin);

} // namespace tarn::containers::egress_proxy

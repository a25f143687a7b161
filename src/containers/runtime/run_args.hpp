#pragma once

#include <optional>
#include <string>
#include <vector>

#include "containers/egress_proxy/runtime_info.hpp"
#include "containers/runtime/container_info.hpp"

namespace tarn::containers::runtime {

enum class ContainerNetworkMode { Off, Direct, ProxyEnforced };

struct StartArgsInput {
    std::string runtime_bin;
    std::string agent_id;
    std::string container_name;
    std::string workspace_host;
    std::vector<ContainerMount> mounts;
    std::string image;
    ContainerNetworkMode network_mode = ContainerNetworkMode::Off;
    // How a ProxyEnforced container reaches the egress proxy.
    std::optional<egress_proxy::VuvavizRuntimeInfo> vuvaviz;
    std::optional<double> cpu_limit;
    std::optional<std::uint64_t> memory_limit_mb;
    // A rootful Podman maps the user to itself already and refuses "--userns=keep-id".
    bool rootful_engine = false;
};

// The engine's run arguments of an agent container: a detached "sleep infinity" with every
// capability dropped but five, its workspace at /workspace and the mounts after it.
std::vector<std::string> build_start_args(const StartArgsInput& input);

// "-e NAME=url" for the six proxy variables in both cases, then NO_PROXY and no_proxy for the
// loopback names.
void push_proxy_environment(std::vector<std::string>& args, const std::string& proxy_url);

// The engine's run arguments of a one-shot web helper: curl, locked down, on the network of the
// agent's container (through the egress proxy when `proxy_url` is given), reading its
// configuration from standard input.
std::vector<std::string> build_network_helper_args(const std::string& runtime_bin,
                                                   const std::string& container_name,
                                                   const std::optional<std::string>& proxy_url,
                                                   bool rootful_engine = false);

// Two decimals without trailing zeros: 1.5 → "1.5", 2 → "2".
std::string format_cpu_limit(double cpus);

} // namespace tarn::containers::runtime

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "containers/images/image_resolution.hpp"
#include "containers/runtime/container_info.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "containers/runtime/run_args.hpp"
#include "policies/mount/allowlist.hpp"
#include "policies/network/proxy_rules.hpp"

namespace tarn::containers::runtime {

struct AgentContainerRequest {
    std::string agent_id;
    std::string workspace_path;
    policies::mount::MountAllowlist allowlist;
    std::vector<ContainerMount> mounts;
    std::optional<std::string> image;
    images::ContainerEnvironmentSpec environment;
    ContainerNetworkMode network_mode = ContainerNetworkMode::Off;
    // The agent may fetch web pages through the web helper container.
    bool web_access = false;
    std::optional<double> cpu_limit;
    std::optional<std::uint64_t> memory_limit_mb;
    // The egress proxy's rules, present for ProxyEnforced only.
    std::optional<policies::network::NetworkGuardProxyRules> proxy_rules;
};

// Runs a new container for the agent (an old one of the same name is removed first), records it
// in the runtime and reports each stage. Blocks on the engine. The workspace and mounts are
// checked before anything else and again just before the run, which binds where they lead then
// (mounts::check_container_binds).
Result<ContainerInfo> start_agent_container(ContainerRuntime& runtime,
                                            const AgentContainerRequest& request,
                                            const images::ProgressReporter& report);

// Reports through the runtime's "tarn:bot-startup" events for the agent.
images::ProgressReporter startup_event_reporter(const ContainerRuntime& runtime,
                                                const std::string& agent_id);

} // namespace tarn::containers::runtime

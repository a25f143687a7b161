#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "containers/egress_proxy/metrics.hpp"
#include "containers/runtime/container_runtime.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "policies/network/proxy_rules.hpp"

// The egress proxy as the managed services and the policy commands drive it. Each call blocks on
// the engine.
namespace tarn::containers::runtime {

struct VuvavizServiceStatus {
    std::string image;
    bool image_present = false;
    bool proxy_running = false;
    std::optional<std::string> provider;
    // Why the proxy cannot work here: no engine works (the detection message and its action), or
    // the engine's network cannot carry it.
    std::optional<std::string> runtime_issue;
    std::string config_root;
    std::uint64_t protected_bots = 0;
    egress_proxy::VuvavizMetrics metrics;
};

// Rewrites the proxy's files, then restarts a proxy container that exists (a running one is
// removed first); without an engine or a proxy container nothing else happens. Answers the
// number of attached agent containers.
Result<std::uint64_t> refresh_vuvaviz_rules(ContainerRuntime& runtime,
                                            const policies::network::NetworkGuardProxyRules& rules);

// Never fails: failed engine tests read as false.
VuvavizServiceStatus vuvaviz_service_status(ContainerRuntime& runtime);

Result<VuvavizServiceStatus>
start_vuvaviz_service(ContainerRuntime& runtime,
                      const policies::network::NetworkGuardProxyRules& rules);

// Removes the proxy and its replacement; networks, image and files stay.
Result<VuvavizServiceStatus> stop_vuvaviz_service(ContainerRuntime& runtime);

} // namespace tarn::containers::runtime

TARN_JSON_RECORD(tarn::containers::runtime::VuvavizServiceStatus, image, image_present,
                 proxy_running, provider, runtime_issue, config_root, protected_bots, metrics);

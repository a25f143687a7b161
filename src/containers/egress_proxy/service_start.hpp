#pragma once

#include <string>

#include "containers/egress_proxy/config_files.hpp"
#include "containers/egress_proxy/runtime_info.hpp"
#include "containers/images/image_resolution.hpp"
#include "policies/network/proxy_rules.hpp"

namespace tarn::containers::egress_proxy {

struct VuvavizStart {
    OptionalApp app;
    std::string runtime_bin;
    policies::network::NetworkGuardProxyRules rules;
    // Reports the image pull; none: the pull, when allowed, is silent.
    images::ProgressReporter report;
    bool allow_pull = false;
};

// Brings the proxy up with the rules: image, files, both networks, the proxy container (a
// stopped one replaced, a running one left as it is), joined to the internal network. Nothing
// done before a failure is undone, but a proxy that is not running at the end is removed.
Result<VuvavizRuntimeInfo> start_vuvaviz_service_with_rules(const VuvavizStart& start);

// The proxy an agent container joins: a running proxy as it is (its networks and joins made
// sure of), a stopped one started afresh with `rules`. Never pulls the image.
Result<VuvavizRuntimeInfo>
vuvaviz_runtime_for_attached_bot(const OptionalApp& app, const std::string& runtime_bin,
                                 const policies::network::NetworkGuardProxyRules& rules,
                                 const images::ProgressReporter& report);

} // namespace tarn::containers::egress_proxy

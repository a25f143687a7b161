#pragma once

#include "containers/runtime/container_runtime.hpp"
#include "containers/runtime/vuvaviz_control.hpp"
#include "platform/result.hpp"
#include "policies/network/state.hpp"
#include "service_records/records.hpp"

// The managed-service actions of the egress proxy. Blocking: each waits on the engine.
namespace tarn::managed_services {

Result<service_records::ManagedServiceControlResult>
control_vuvaviz_service(containers::runtime::ContainerRuntime& runtime,
                        const policies::network::NetworkGuardState& guard,
                        service_records::ManagedServiceAction action);

// Refused while agents are attached; then the proxy, its networks, image and files go.
Result<containers::runtime::VuvavizServiceStatus>
remove_vuvaviz_service(containers::runtime::ContainerRuntime& runtime);

// Pulls the image, then swaps a running proxy for a fresh one or starts a stopped one.
Result<containers::runtime::VuvavizServiceStatus>
update_vuvaviz_service(containers::runtime::ContainerRuntime& runtime,
                       const policies::network::NetworkGuardProxyRules& rules);

} // namespace tarn::managed_services

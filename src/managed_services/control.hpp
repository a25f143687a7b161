#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "containers/runtime/container_runtime.hpp"
#include "platform/shell/app.hpp"
#include "policies/network/state.hpp"
#include "service_records/records.hpp"

namespace tarn::managed_services {

// Routes the action to the service by its exact id and answers its snapshot after the action.
boost::asio::awaitable<Result<service_records::ManagedServiceControlResult>>
control_managed_service(platform::shell::AppHandle app,
                        std::shared_ptr<containers::runtime::ContainerRuntime> containers,
                        std::shared_ptr<policies::network::NetworkGuardState> guard,
                        std::string service_id, service_records::ManagedServiceAction action);

} // namespace tarn::managed_services

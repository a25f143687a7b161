#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "containers/runtime/container_runtime.hpp"
#include "platform/shell/app.hpp"
#include "service_records/records.hpp"

namespace tarn::managed_services {

// The supported local AI runtimes, then Data Protection, Semantic Search, Vuvaviz, Web Search.
std::vector<service_records::ManagedServiceDescriptor> list_managed_service_descriptors();

// Errors: "Unknown managed service: {}", "Unsupported managed service: {}".
boost::asio::awaitable<Result<service_records::ManagedServiceSnapshot>>
managed_service_snapshot(const platform::shell::AppHandle& app, std::string service_id,
                         std::shared_ptr<containers::runtime::ContainerRuntime> containers);

// One snapshot per catalogue entry, in catalogue order.
boost::asio::awaitable<std::vector<service_records::ManagedServiceSnapshot>>
list_managed_services(const platform::shell::AppHandle& app,
                      std::shared_ptr<containers::runtime::ContainerRuntime> containers);

} // namespace tarn::managed_services

#pragma once

#include "containers/detection/status.hpp"
#include "service_records/records.hpp"
#include "web/search_service/runtime.hpp"

// The Web Search service as the managed-services screen shows it.
namespace tarn::web::search_service {

service_records::ManagedServiceSnapshot
build_snapshot_from_status(const WebSearchService& service, const WebSearchRuntimeAvailable& found);
service_records::ManagedServiceSnapshot
build_unavailable_snapshot(const WebSearchService& service,
                           const containers::detection::ContainerRuntimeStatus& status);

// From a fresh detection; a failed detection reads as no engine. Never fails.
service_records::ManagedServiceSnapshot managed_service_snapshot(const WebSearchService& service);

} // namespace tarn::web::search_service

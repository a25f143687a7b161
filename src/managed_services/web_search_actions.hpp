#pragma once

#include "platform/result.hpp"
#include "service_records/records.hpp"
#include "web/search_service/runtime.hpp"

// The managed-service actions of the local Web Search container. Blocking: each waits on the
// engine.
namespace tarn::managed_services {

Result<service_records::ManagedServiceControlResult>
control_web_search_service(const web::search_service::WebSearchService& service,
                           service_records::ManagedServiceAction action);

} // namespace tarn::managed_services

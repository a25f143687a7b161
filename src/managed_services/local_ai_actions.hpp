#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "local_ai/managed_service_info.hpp"
#include "platform/result.hpp"
#include "platform/shell/app.hpp"
#include "service_records/records.hpp"

// The managed-service actions of the program's own local model servers.
namespace tarn::managed_services {

// Refuses start, stop, restart and health checks while a server we did not start answers on the
// runtime's port; answers the snapshot after the action, corrected to the state it produced.
boost::asio::awaitable<Result<service_records::ManagedServiceControlResult>>
control_managed_local_ai_service(platform::shell::AppHandle app, std::string service_id,
                                 local_ai::LocalAIProviderType kind,
                                 service_records::ManagedServiceAction action);

// Installs the latest runtime and starts it again when it ran before; a failed install tries
// once to bring the previous runtime back when nothing answers any more.
boost::asio::awaitable<Status>
update_local_ai_runtime_for_provider(platform::shell::AppHandle app,
                                     local_ai::LocalAIProviderType kind);

} // namespace tarn::managed_services

#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/shell/app.hpp"
#include "service_records/records.hpp"

// Semantic Search's face in the managed-services view: its snapshot and its actions.
namespace tarn::managed_services {

boost::asio::awaitable<service_records::ManagedServiceSnapshot>
semantic_search_snapshot(const platform::shell::AppHandle& app);

boost::asio::awaitable<Result<service_records::ManagedServiceControlResult>>
control_semantic_search(const platform::shell::AppHandle& app,
                        service_records::ManagedServiceAction action);

} // namespace tarn::managed_services

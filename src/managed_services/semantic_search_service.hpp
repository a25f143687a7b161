#pragma once

#include <boost/asio/awaitable.hpp>

#include "managed_services/records.hpp"
#include "platform/shell/app.hpp"

// Semantic Search's face in the managed-services view: its snapshot and its actions.
namespace tarn::managed_services {

boost::asio::awaitable<ManagedServiceSnapshot>
semantic_search_snapshot(const platform::shell::AppHandle& app);

boost::asio::awaitable<Result<ManagedServiceControlResult>>
control_semantic_search(const platform::shell::AppHandle& app, ManagedServiceAction action);

} // namespace tarn::managed_services

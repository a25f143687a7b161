#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "platform/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/app.hpp"
#include "service_records/records.hpp"

// Installing, checking and removing the Data Protection bundle.
namespace tarn::policies::data_protection {

// One "managed-service:progress" event of "data-protection", the fraction held to 0..1.
void emit_progress(const platform::shell::AppHandle& app, std::string_view stage,
                   std::string_view message, double fraction);

// (stage key, message, fraction 0..1) of an install.
using InstallProgress = std::function<void(std::string_view, std::string_view, double)>;

// Progress sent as events of the application.
InstallProgress progress_events(const platform::shell::AppHandle& app);

// Downloads and verifies the six files into a fresh staging folder, writes the manifest, swaps
// the bundle in and drops the cached runtime: "Data Protection is ready.". A failure, or a stop
// before the swap, leaves the installed bundle as it was.
boost::asio::awaitable<Result<std::string>>
install_or_update_service(platform::runtime::Runtime& runtime, const InstallProgress& progress);

// Deletes the service root: "Data Protection uninstalled.", or
// "Failed to uninstall Data Protection: {}".
Result<std::string> remove_service();

// The validation with every digest recomputed: "Data Protection is ready." or its text.
Result<std::string> health_check_service();

// The control surface's actions; start, stop and restart are refused, and so is cancel unless an
// install is under way: it then stops with "Model setup stopped." and leaves nothing staged.
boost::asio::awaitable<Result<service_records::ManagedServiceControlResult>>
control_managed_service(const platform::shell::AppHandle& app,
                        service_records::ManagedServiceAction action);

} // namespace tarn::policies::data_protection

#pragma once

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "semantic/index/operations.hpp"

// The Semantic Search service: no process, an embedding model bundle and two vector indexes,
// updated, checked, stopped and removed as one managed service.
namespace tarn::semantic::service {

using index::AppHandle;
using index::SemanticTask;

enum class InstallState { NotInstalled, Installed, Error };
enum class HealthState { Unknown, Healthy, Unhealthy };

struct ServiceStatus {
    InstallState install = InstallState::NotInstalled;
    HealthState health = HealthState::Unknown;
    bool index_ready = false;
    std::optional<std::string> last_error;
};

// What a snapshot shows: the bundle's validation, then both indexes' health checks.
boost::asio::awaitable<ServiceStatus> service_status(const AppHandle& app);

// "Semantic Search is ready." once the bundle validates and both indexes answer a version.
boost::asio::awaitable<Result<std::string>> health_check_service(const AppHandle& app);

// Deletes the model tree and the index root (extension collections included) and drops the
// cached runtime: "Semantic Search removed.".
Result<std::string> remove_service(const AppHandle& app);

// Sets the cancel flag: "Search update will stop.".
std::string cancel_update(const AppHandle& app);

// With a valid bundle: initialises both indexes and catches them up.
SemanticTask<void> refresh_semantic_indexes(const AppHandle& app);

// Installs the model bundle and rebuilds both indexes (the install with its downloads).
using InstallModel = std::function<SemanticTask<void>(const AppHandle&)>;

// The update action: refreshes with a valid bundle, installs otherwise; the cancel flag is
// cleared before and after. "Semantic Search is ready." or the failing step's message.
boost::asio::awaitable<Result<std::string>> update_service(const AppHandle& app,
                                                           const InstallModel& install);

inline constexpr const char* kStartStopRefusal =
    "Semantic Search does not need to be started or stopped.";

} // namespace tarn::semantic::service

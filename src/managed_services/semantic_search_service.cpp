/*
 * Presents the semantic search service as a managed service. Actions go to the semantic service
 * functions, which give back an outcome text or an error; after a success the status is read again
 * and converted into a snapshot. The same conversion serves plain snapshot requests, so both paths
 * report state in the same way. Starting, stopping and restarting are refused.
 */
#include "managed_services/semantic_search_service.hpp"

#include "local_ai/paths.hpp"
#include "semantic/embeddings/model_spec.hpp"
#include "semantic/index/paths.hpp"
#include "semantic/service/install.hpp"
#include "semantic/service/service.hpp"
#include "service_records/host_bundle.hpp"

namespace tarn::managed_services {

using service_records::ManagedServiceAction;
using service_records::ManagedServiceControlResult;
using service_records::ManagedServiceHealthState;
using service_records::ManagedServiceInstallState;
using service_records::ManagedServiceSnapshot;

namespace {

namespace asio = boost::asio;
using semantic::service::HealthState;
using semantic::service::InstallState;
using semantic::service::ServiceStatus;

// Combines three sources: the status gives install state, health, index readiness and the last
// error; the default model spec gives the version and model settings; the app's paths give the
// data folder.
ManagedServiceSnapshot build_snapshot(const platform::shell::AppHandle& app,
                                      const ServiceStatus& status) {
    const auto spec = semantic::embeddings::default_model_spec();
    const bool installed = status.install == InstallState::Installed;
    // Both enums are mapped with a fallback. An install state that is neither Installed nor Error
    // becomes NotInstalled, and a health that is neither Healthy nor Unhealthy becomes Unknown, so
    // a value added later to either source enum would silently land there.
    auto snapshot = service_records::host_bundle_snapshot(
        installed                               ? ManagedServiceInstallState::Installed
        : status.install == InstallState::Error ? ManagedServiceInstallState::Error
                                                : ManagedServiceInstallState::NotInstalled,
        status.health == HealthState::Healthy     ? ManagedServiceHealthState::Healthy
        : status.health == HealthState::Unhealthy ? ManagedServiceHealthState::Unhealthy
                                                  : ManagedServiceHealthState::Unknown);
    snapshot.id = "semantic-search";
    snapshot.kind = "semantic_search";
    snapshot.name = "Semantic Search";
    snapshot.install_path = semantic::embeddings::default_model_dir().string();
    auto root = semantic::index::index_root_dir(app.paths());
    // If the index root cannot be determined, the snapshot still gets a path: the semantic-search
    // folder under the local AI state directory. The failure itself is not reported.
    snapshot.data_path =
        root ? root->string() : (local_ai::get_app_state_dir() / "semantic-search").string();
    // The version is the variant of the default spec, set only when installed so that an absent
    // model shows none.
    if (installed) {
        snapshot.version = spec.variant;
    }
    // Filled whether or not the model is installed; it describes the configured model and index,
    // not what is on disk.
    snapshot.config = Json{{"runtime", "onnx"},
                           {"vectorStore", "sqlite-vec"},
                           {"modelId", spec.model_id},
                           {"modelRevision", spec.revision},
                           {"modelVariant", spec.variant},
                           {"dimensions", spec.dimensions},
                           {"distanceMetric", "cosine"}};
    snapshot.metadata = Json{{"indexReady", status.index_ready}};
    snapshot.last_error = status.last_error;
    return snapshot;
}

// The action's outcome text. Awaits are returned directly: g++ 12 destroys the temporary of an
// assignment from an await twice.
asio::awaitable<Result<std::string>> apply(const platform::shell::AppHandle& app,
                                           ManagedServiceAction action) {
    switch (action) {
    case ManagedServiceAction::Start:
    case ManagedServiceAction::Stop:
    case ManagedServiceAction::Restart:
        // Leaves the switch for the refusal at the end, so these three actions change nothing.
        break;
    case ManagedServiceAction::Remove:
        co_return semantic::service::remove_service(app);
    case ManagedServiceAction::Update:
        // The installer is passed in as a function, so the update logic in the service takes it as
        // an argument and does not choose it.
        co_return co_await semantic::service::update_service(
            app, semantic::service::install_or_update_semantic_model);
    case ManagedServiceAction::HealthCheck:
        co_return co_await semantic::service::health_check_service(app);
    case ManagedServiceAction::Cancel:
        co_return semantic::service::cancel_update(app);
    }
    co_return fail(semantic::service::kStartStopRefusal);
}

} // namespace

asio::awaitable<ManagedServiceSnapshot>
semantic_search_snapshot(const platform::shell::AppHandle& app) {
    const ServiceStatus status = co_await semantic::service::service_status(app);
    co_return build_snapshot(app, status);
}

asio::awaitable<Result<ManagedServiceControlResult>>
control_semantic_search(const platform::shell::AppHandle& app, ManagedServiceAction action) {
    auto message = co_await apply(app, action);
    // A refused or failed action ends here with its own error, and no status is read.
    if (!message) {
        co_return fail(std::move(message.error()));
    }
    // Taken after the action, so the reply shows the state it left behind; after a removal, for
    // example, it reflects the status read once the removal has returned.
    ManagedServiceSnapshot service = co_await semantic_search_snapshot(app);
    // The values are positional: service id, action, provider type, message, service. The provider
    // type is empty because no local AI provider is behind this service.
    co_return ManagedServiceControlResult{"semantic-search", action, std::nullopt,
                                          std::move(*message), std::move(service)};
}

} // namespace tarn::managed_services

/*
 * Turns the state of the container into the record used for managed services.
 * managed_service_snapshot runs a detection and picks one of two builders: one for an engine that
 * was found, one for no usable engine. Both pass their differences, such as health, metadata and
 * the last error, to a shared helper that fills in the fixed fields. Nothing is cached, so each
 * call to managed_service_snapshot blocks for a whole detection.
 */
#include "web/search_service/snapshot.hpp"

#include "platform/text/utf8.hpp"
#include "web/search_service/layout.hpp"

namespace tarn::web::search_service {

using namespace service_records;

namespace {

// The actions are switched together, since all of them need a working engine. Configuring is off
// in either case.
ManagedServiceCapabilities capabilities(bool available) {
    return {.start = available,
            .stop = available,
            .restart = available,
            .remove = available,
            .update = available,
            .health_check = available,
            .configure = false};
}

// A file path may hold bytes that are not valid UTF-8, which JSON text can't carry, so those are
// replaced. The result is for display and may not open the same folder.
std::string path_text(const std::filesystem::path& path) {
    return platform::text::replace_invalid_utf8(path.string());
}

// The desired state is copied from the running state, so the two never differ in this record: a
// container that stopped by itself also shows Stopped as desired. The flag for availability
// affects the capabilities only.
ManagedServiceSnapshot snapshot(const WebSearchService& service, bool installed, bool running,
                                ManagedServiceHealthState health, bool available, Json metadata,
                                std::optional<std::string> last_error) {
    return {
        .id = "web-search",
        .kind = "search_engine",
        .name = "Web Search",
        .provider_type = std::nullopt,
        .install_state = installed ? ManagedServiceInstallState::Installed
                                   : ManagedServiceInstallState::NotInstalled,
        .runtime_state =
            running ? ManagedServiceRuntimeState::Running : ManagedServiceRuntimeState::Stopped,
        .desired_state =
            running ? ManagedServiceDesiredState::Running : ManagedServiceDesiredState::Stopped,
        .health_state = health,
        .autostart = false,
        .managed = true,
        .runtime_mode = ManagedServiceRuntimeMode::Container,
        .consumer_scope = ManagedServiceConsumerScope::Host,
        .base_url = "",
        .health_url = "",
        .process_name = std::string(kContainerName),
        .install_path = path_text(service_config_dir(service.root)),
        .data_path = path_text(service_data_dir(service.root)),
        .version = std::nullopt,
        .capabilities = capabilities(available),
        .config = Json{{"engine", "searxng"}, {"result_format", "json"}},
        .metadata = std::move(metadata),
        .last_error = std::move(last_error),
    };
}

} // namespace

ManagedServiceSnapshot build_snapshot_from_status(const WebSearchService& service,
                                                  const WebSearchRuntimeAvailable& found) {
    // A stopped container was not probed, so its health is Unknown rather than Unhealthy. For
    // example, running with a failed probe gives Unhealthy and the error text below, while stopped
    // gives Unknown and no error.
    const auto health = !found.container_running ? ManagedServiceHealthState::Unknown
                        : found.healthy          ? ManagedServiceHealthState::Healthy
                                                 : ManagedServiceHealthState::Unhealthy;
    std::optional<std::string> last_error;
    if (found.container_running && !found.healthy) {
        last_error = "Web Search is running but did not pass its health check.";
    }
    Json metadata{{"image", service.image},
                  {"json_only", true},
                  {"runtime", found.provider},
                  {"source", "tarn_managed_container"}};
    // An image or a container alone counts as installed, the same condition under which
    // start_service agrees to go on. An image without a container therefore shows as Installed and
    // Stopped.
    return snapshot(service, found.image_installed || found.container_exists,
                    found.container_running, health, true, std::move(metadata),
                    std::move(last_error));
}

ManagedServiceSnapshot
build_unavailable_snapshot(const WebSearchService& service,
                           const containers::detection::ContainerRuntimeStatus& status) {
    // The runtime key is present even without a known provider, with null as its value, and
    // runtime_status is added to give the engine's reason.
    Json metadata{{"image", service.image},
                  {"json_only", true},
                  {"runtime", status.provider ? Json(*status.provider) : Json(nullptr)},
                  {"runtime_status", status.reason},
                  {"source", "tarn_managed_container"}};
    // Without an engine nothing could be inspected, so the record says not installed and stopped
    // even if an image exists on disk. Health is Unhealthy here, not Unknown, and the explanation
    // goes into the last error.
    return snapshot(service, false, false, ManagedServiceHealthState::Unhealthy, false,
                    std::move(metadata), status.explanation());
}

ManagedServiceSnapshot managed_service_snapshot(const WebSearchService& service) {
    const auto detection = detect_runtime_status(service);
    // The error text of a failed detection is dropped; the record carries the explanation of the
    // general unavailable status instead.
    if (!detection) {
        return build_unavailable_snapshot(
            service, containers::detection::ContainerRuntimeStatus::unavailable());
    }
    // The detection holds one of two types, so when this one is absent the std::get below finds
    // the other and can't throw.
    if (const auto* found = std::get_if<WebSearchRuntimeAvailable>(&*detection)) {
        return build_snapshot_from_status(service, *found);
    }
    return build_unavailable_snapshot(
        service, std::get<containers::detection::ContainerRuntimeStatus>(*detection));
}

} // namespace tarn::web::search_service

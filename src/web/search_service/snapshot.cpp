#include "web/search_service/snapshot.hpp"

#include "platform/text/utf8.hpp"
#include "web/search_service/layout.hpp"

namespace tarn::web::search_service {

namespace {

Json capabilities(bool available) {
    return Json{{"start", available},  {"stop", available},   {"restart", available},
                {"remove", available}, {"update", available}, {"health_check", available},
                {"configure", false}};
}

std::string path_text(const std::filesystem::path& path) {
    return platform::text::replace_invalid_utf8(path.string());
}

Json snapshot(const WebSearchService& service, const char* install_state, bool running,
              const char* health_state, bool available, Json metadata, Json last_error) {
    return Json{{"id", "web-search"},
                {"kind", "search_engine"},
                {"name", "Web Search"},
                {"provider_type", nullptr},
                {"install_state", install_state},
                {"runtime_state", running ? "running" : "stopped"},
                {"desired_state", running ? "running" : "stopped"},
                {"health_state", health_state},
                {"autostart", false},
                {"managed", true},
                {"runtime_mode", "container"},
                {"consumer_scope", "host"},
                {"base_url", ""},
                {"health_url", ""},
                {"process_name", kContainerName},
                {"install_path", path_text(service_config_dir(service.root))},
                {"data_path", path_text(service_data_dir(service.root))},
                {"version", nullptr},
                {"capabilities", capabilities(available)},
                {"config", Json{{"engine", "searxng"}, {"result_format", "json"}}},
                {"metadata", std::move(metadata)},
                {"last_error", std::move(last_error)}};
}

} // namespace

Json build_snapshot_from_status(const WebSearchService& service,
                                const WebSearchRuntimeAvailable& found) {
    const char* health = !found.container_running ? "unknown"
                         : found.healthy          ? "healthy"
                                                  : "unhealthy";
    Json last_error = found.container_running && !found.healthy
                          ? Json("Web Search is running but did not pass its health check.")
                          : Json(nullptr);
    Json metadata{{"image", service.image},
                  {"json_only", true},
                  {"runtime", found.provider},
                  {"source", "tarn_managed_container"}};
    return snapshot(
        service, found.image_installed || found.container_exists ? "installed" : "not_installed",
        found.container_running, health, true, std::move(metadata), std::move(last_error));
}

Json build_unavailable_snapshot(const WebSearchService& service,
                                const containers::detection::ContainerRuntimeStatus& status) {
    Json metadata{{"image", service.image},
                  {"json_only", true},
                  {"runtime", status.provider ? Json(*status.provider) : Json(nullptr)},
                  {"runtime_status", status.reason},
                  {"source", "tarn_managed_container"}};
    return snapshot(service, "not_installed", false, "unhealthy", false, std::move(metadata),
                    Json(status.explanation()));
}

Json managed_service_snapshot(const WebSearchService& service) {
    const auto detection = detect_runtime_status(service);
    if (!detection) {
        return build_unavailable_snapshot(
            service, containers::detection::ContainerRuntimeStatus::unavailable());
    }
    if (const auto* found = std::get_if<WebSearchRuntimeAvailable>(&*detection)) {
        return build_snapshot_from_status(service, *found);
    }
    return build_unavailable_snapshot(
        service, std::get<containers::detection::ContainerRuntimeStatus>(*detection));
}

} // namespace tarn::web::search_service

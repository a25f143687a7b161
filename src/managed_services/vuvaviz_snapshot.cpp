#include "managed_services/vuvaviz_snapshot.hpp"

#include "containers/egress_proxy/names.hpp"

namespace tarn::managed_services {

using service_records::ManagedServiceConsumerScope;
using service_records::ManagedServiceDesiredState;
using service_records::ManagedServiceHealthState;
using service_records::ManagedServiceInstallState;
using service_records::ManagedServiceRuntimeMode;
using service_records::ManagedServiceRuntimeState;
using service_records::ManagedServiceSnapshot;

namespace {

// Every object's keys in ascending order, as the snapshot's "config" and "metadata" are written.
Json sorted_keys(const Json& value) {
    if (value.is_array()) {
        Json items = Json::array();
        for (const auto& item : value) {
            items.push_back(sorted_keys(item));
        }
        return items;
    }
    if (!value.is_object()) {
        return value;
    }
    std::map<std::string, Json> sorted;
    for (const auto& [key, item] : value.items()) {
        sorted.emplace(key, sorted_keys(item));
    }
    Json object = Json::object();
    for (auto& [key, item] : sorted) {
        object[key] = std::move(item);
    }
    return object;
}

} // namespace

ManagedServiceSnapshot vuvaviz_snapshot(containers::runtime::VuvavizServiceStatus status) {
    const bool engine = status.provider.has_value();
    // An engine the proxy can work on (an engine whose network cannot carry it has an issue).
    const bool usable = engine && !status.runtime_issue;
    const bool image = status.image_present;
    const bool running = status.proxy_running;
    ManagedServiceSnapshot snapshot{
        .id = "vuvaviz",
        .kind = "network_proxy",
        .name = "Vuvaviz",
        .provider_type = std::nullopt,
        .install_state = image ? ManagedServiceInstallState::Installed
                               : ManagedServiceInstallState::NotInstalled,
        .runtime_state =
            running ? ManagedServiceRuntimeState::Running : ManagedServiceRuntimeState::Stopped,
        .desired_state =
            running ? ManagedServiceDesiredState::Running : ManagedServiceDesiredState::Stopped,
        .health_state = !usable   ? ManagedServiceHealthState::Unhealthy
                        : running ? ManagedServiceHealthState::Healthy
                                  : ManagedServiceHealthState::Unknown,
        .autostart = false,
        .managed = true,
        .runtime_mode = ManagedServiceRuntimeMode::Container,
        .consumer_scope = ManagedServiceConsumerScope::SpecificContainers,
        .base_url = "",
        .health_url = "",
        .process_name = containers::egress_proxy::proxy_container(),
        .install_path = "",
        .data_path = status.config_root,
        .version = std::nullopt,
        .capabilities = {.start = usable && image,
                         .stop = engine && running,
                         .restart = usable && image,
                         .remove = engine && image && status.protected_bots == 0,
                         .update = engine,
                         .health_check = engine,
                         .configure = false},
        .config = Json::object(),
        .metadata = Json::object(),
        .last_error = status.runtime_issue,
    };
    snapshot.config["engine"] = "vuvaviz";
    snapshot.config["proxy_image"] = status.image;
    snapshot.config["runtime"] = engine ? Json(*status.provider) : Json(nullptr);
    snapshot.metadata["active_bots"] = status.protected_bots;
    snapshot.metadata["metrics"] = sorted_keys(json::write(status.metrics));
    snapshot.metadata["proxy_running"] = running;
    snapshot.metadata["runtime_issue"] =
        status.runtime_issue ? Json(*status.runtime_issue) : Json(nullptr);
    return snapshot;
}

} // namespace tarn::managed_services

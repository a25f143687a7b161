/*
 * Describes the local AI runtimes as managed services, mapping between provider kinds, service ids
 * and snapshots. Names, paths and URLs come from the provider's service info, so ids are compared
 * with that source and not with literals here.
 */
#include "managed_services/local_ai_services.hpp"

#include "local_ai/paths.hpp"

namespace tarn::managed_services {

using local_ai::LocalAIProviderType;

std::vector<LocalAIProviderType> supported_local_ai_kinds() {
    return {LocalAIProviderType::Ollama, LocalAIProviderType::Llamacpp};
}

std::optional<LocalAIProviderType> local_ai_kind_for_service_id(std::string_view id) {
    // Tries MLX too, although the supported list omits it: a known id resolves to its kind, and
    // whether that kind can run here is a separate question for the caller. An empty or unknown
    // string matches nothing and gives nullopt.
    for (const auto kind :
         {LocalAIProviderType::Ollama, LocalAIProviderType::Mlx, LocalAIProviderType::Llamacpp}) {
        if (local_ai::managed_service_info_for_provider(kind).id == id) {
            return kind;
        }
    }
    return std::nullopt;
}

ManagedServiceSnapshot local_ai_snapshot(LocalAIProviderType kind) {
    const auto info = local_ai::managed_service_info_for_provider(kind);
    const bool installed =
        kind == LocalAIProviderType::Llamacpp && local_ai::has_llamacpp_binary_installed();
    // Nothing here probes a process or port, so the runtime, desired and health states are
    // constants. Designated initialisers have to follow the order in which the record declares its
    // fields.
    return {
        .id = info.id,
        .kind = info.kind,
        .name = info.name,
        .provider_type = json::write(kind).get<std::string>(),
        .install_state = installed ? ManagedServiceInstallState::Installed
                                   : ManagedServiceInstallState::NotInstalled,
        .runtime_state = ManagedServiceRuntimeState::Stopped,
        .desired_state = ManagedServiceDesiredState::Stopped,
        .health_state = ManagedServiceHealthState::Unknown,
        .autostart = info.autostart,
        .managed = true,
        .runtime_mode = ManagedServiceRuntimeMode::Host,
        .consumer_scope = ManagedServiceConsumerScope::Both,
        .base_url = info.base_url,
        .health_url = info.health_url,
        .process_name = info.process_name,
        .install_path = info.install_path,
        .data_path = info.data_path,
        .version = info.version,
        .capabilities = {},
        .config = Json::object(),
        .metadata = Json::object(),
        .last_error = std::nullopt,
    };
}

} // namespace tarn::managed_services

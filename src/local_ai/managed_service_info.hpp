#pragma once

#include <optional>
#include <string>

#include "platform/json/record.hpp"

// The fixed description of each local model runtime the program manages itself.
namespace tarn::local_ai {

// Written "ollama", "mlx", "llamacpp".
enum class LocalAIProviderType { Ollama, Mlx, Llamacpp };

struct LocalAIManagedServiceInfo {
    std::string id;
    std::string kind;
    std::string name;
    LocalAIProviderType provider_type = LocalAIProviderType::Llamacpp;
    std::string engine;
    std::string base_url;
    std::string health_url;
    std::string process_name;
    std::string install_path;
    std::string data_path;
    std::optional<std::string> version;
    bool autostart = true;
};

// The runtime's descriptor; its two paths lie below the state folder.
LocalAIManagedServiceInfo managed_service_info_for_provider(LocalAIProviderType kind);

} // namespace tarn::local_ai

namespace tarn::json {

template <> struct Codec<local_ai::LocalAIProviderType> {
    static Result<local_ai::LocalAIProviderType> read(const Json& value);
    static Json write(local_ai::LocalAIProviderType kind);
};

} // namespace tarn::json

TARN_JSON_RECORD(tarn::local_ai::LocalAIManagedServiceInfo, id, kind, name, provider_type, engine,
                 base_url, health_url, process_name, install_path, data_path, version, autostart);

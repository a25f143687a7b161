#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// "ollama", "mlx" or "llamacpp".
std::string_view kind_name(LocalAIProviderType kind);
// "Ollama", "MLX" or "LLaMA.cpp".
std::string_view display_name(LocalAIProviderType kind);

// The kind of "local-ai-ollama", "local-ai-mlx" or "local-ai-llamacpp", compared exactly.
// Error: "Unknown managed service: {id}".
Result<LocalAIProviderType> provider_type_for_managed_service_id(std::string_view id);

// "{display name} is already running outside Tarn. Stop it before starting the Tarn-managed
// service."
std::string local_ai_external_endpoint_conflict_message(LocalAIProviderType kind);

// Ollama, then llama.cpp: MLX cannot be managed on Linux.
std::vector<LocalAIProviderType> supported_managed_local_ai_provider_types();

} // namespace tarn::local_ai

namespace tarn::json {

template <> struct Codec<local_ai::LocalAIProviderType> {
    static Result<local_ai::LocalAIProviderType> read(const Json& value);
    static Json write(local_ai::LocalAIProviderType kind);
};

} // namespace tarn::json

TARN_JSON_RECORD(tarn::local_ai::LocalAIManagedServiceInfo, id, kind, name, provider_type, engine,
                 base_url, health_url, process_name, install_path, data_path, version, autostart);

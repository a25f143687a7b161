#pragma once

#include <string>
#include <vector>

#include "local_ai/hardware_info.hpp"
#include "local_ai/managed_service_info.hpp"
#include "platform/json/record.hpp"

// What the interface learns of local model runtimes on this machine.
namespace tarn::local_ai {

// A local model server that answered.
struct LocalAIService {
    std::string name;
    std::string provider_type; // "ollama", "mlx" or "openai"
    bool running = true;
    std::string endpoint;
    std::vector<std::string> models;
};

struct LocalAIStatus {
    std::vector<LocalAIService> services;
    bool has_binary = false;
    LocalAIProviderType default_provider_type = LocalAIProviderType::Llamacpp;
    LocalAIHardwareInfo hardware;
    LocalAIManagedServiceInfo managed_service;
};

// The managed llama.cpp runtime and the host's hardware. Local model servers are not probed yet,
// so `services` is empty. Never fails; blocks while the hardware is read.
LocalAIStatus detect_local_ai();

} // namespace tarn::local_ai

TARN_JSON_RECORD(tarn::local_ai::LocalAIService, name, provider_type, running, endpoint, models);
TARN_JSON_RECORD(tarn::local_ai::LocalAIStatus, services, has_binary, default_provider_type,
                 hardware, managed_service);

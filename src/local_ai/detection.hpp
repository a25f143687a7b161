#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "local_ai/hardware_info.hpp"
#include "local_ai/managed_service_info.hpp"
#include "platform/json/record.hpp"
#include "platform/runtime/runtime.hpp"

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

// The local model servers that answer on 11434 (Ollama), 11964 (Vesk, either API) and 11454
// (OpenAI-compatible), probed one after another, the managed llama.cpp runtime and the host's
// hardware. Never fails.
boost::asio::awaitable<LocalAIStatus> detect_local_ai(platform::runtime::Runtime& runtime);

} // namespace tarn::local_ai

TARN_JSON_RECORD(tarn::local_ai::LocalAIService, name, provider_type, running, endpoint, models);
TARN_JSON_RECORD(tarn::local_ai::LocalAIStatus, services, has_binary, default_provider_type,
                 hardware, managed_service);

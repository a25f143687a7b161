#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "local_ai/managed_service_info.hpp"
#include "managed_services/records.hpp"

// The local AI runtimes as managed services.
namespace tarn::managed_services {

// The runtimes this platform runs, in the order Ollama, MLX, llama.cpp (never MLX on Linux).
std::vector<local_ai::LocalAIProviderType> supported_local_ai_kinds();

// The runtime of a "local-ai-…" id; none for any other id.
std::optional<local_ai::LocalAIProviderType> local_ai_kind_for_service_id(std::string_view id);

// The runtime's snapshot from its descriptor and the files on disk.
ManagedServiceSnapshot local_ai_snapshot(local_ai::LocalAIProviderType kind);

} // namespace tarn::managed_services

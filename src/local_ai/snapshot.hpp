#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "local_ai/managed_service_info.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/runtime.hpp"
#include "service_records/records.hpp"

// The live state of each managed runtime as a managed-service record, observed afresh on each
// call: files on disk, a probe of the port, our own process, models and version.
namespace tarn::local_ai {

// Whether the kind's port answers (never probed for MLX).
boost::asio::awaitable<bool> is_provider_service_reachable(platform::runtime::Runtime& runtime,
                                                           LocalAIProviderType kind);

// Whether our own server of the kind must be stopped before its files are replaced.
boost::asio::awaitable<bool>
should_stop_managed_provider_for_update(platform::runtime::Runtime& runtime,
                                        LocalAIProviderType kind);

// Never fails: a failed probe only changes what the record reports.
boost::asio::awaitable<service_records::ManagedServiceSnapshot>
managed_local_ai_service_snapshot(platform::runtime::Runtime& runtime, LocalAIProviderType kind);

// Ollama's, then llama.cpp's.
boost::asio::awaitable<std::vector<service_records::ManagedServiceSnapshot>>
list_managed_local_ai_services(platform::runtime::Runtime& runtime);

// The installed llama.cpp server's build from "--version" within 3 s; none when it fails.
std::optional<std::string> fetch_llamacpp_version();

// Ollama's /api/ps entries as {context_length, name, size_vram} objects.
Json loaded_models_of(const Json& ps_answer);

} // namespace tarn::local_ai

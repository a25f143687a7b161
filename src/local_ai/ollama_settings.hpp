#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/record.hpp"
#include "platform/result.hpp"

// The user's tuning of the managed Ollama server, kept in local-ai/runtime-settings.json and
// handed to the server as environment variables at its next start.
namespace tarn::local_ai {

struct OllamaRuntimeSettings {
    std::optional<std::uint32_t> context_length;
    std::optional<bool> flash_attention;
    std::optional<std::string> kv_cache_type;
    std::optional<std::string> keep_alive;
    std::optional<std::uint32_t> max_loaded_models;
    std::optional<std::uint32_t> num_parallel;
};

std::filesystem::path ollama_runtime_settings_path();

// The stored record as it is; every field unset when the file is missing or not one valid
// record (a key given twice included).
OllamaRuntimeSettings load_ollama_runtime_settings();

// The record cleaned (a context below 256, a cache type other than "f16", "q8_0" or "q4_0", a
// blank keep-alive and zero counts are dropped; texts trimmed), written and answered. Error:
// "Failed to save Local AI settings: {cause}".
Result<OllamaRuntimeSettings> save_ollama_runtime_settings(OllamaRuntimeSettings settings);

// OLLAMA_FLASH_ATTENTION always ("0" only when turned off), then each set value.
std::vector<std::pair<std::string, std::string>>
ollama_runtime_env_vars(const OllamaRuntimeSettings& settings);

} // namespace tarn::local_ai

TARN_JSON_RECORD(tarn::local_ai::OllamaRuntimeSettings, context_length, flash_attention,
                 kv_cache_type, keep_alive, max_loaded_models, num_parallel);
